// The servent's event dispatcher and its wake-ups: a pass that may wait must
// not sleep through a wake-up that came before it began, nor one from another
// thread while it waits, and events posted meanwhile are delivered.
#include "core/epoll_dispatcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs one pass that may wait, with no timer and no socket to end it; a helper
// thread wakes it after a while should nothing else do so. Answers whether the
// helper had to.
bool Pass_Needed_The_Helper(const std::function<void()>& before)
{
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    QCoreApplication::processEvents(); // a wake-up left by an earlier pass is taken here
    std::atomic<bool> done{false}, helped{false};
    std::thread helper([&] {
        for (int k = 0; k < 200 && !done.load(); ++k)
            QThread::msleep(10);
        if (!done.load()) {
            helped = true;
            d->wakeUp();
        }
    });
    before();
    d->processEvents(QEventLoop::WaitForMoreEvents);
    done = true;
    helper.join();
    return helped.load();
}

} // namespace

TEST(DispatcherWake, AWakeUpBeforeThePassEndsItsWait)
{
    ASSERT_NE(qobject_cast<qv::Epoll_Dispatcher*>(QAbstractEventDispatcher::instance()), nullptr);
    EXPECT_FALSE(Pass_Needed_The_Helper([] { QAbstractEventDispatcher::instance()->wakeUp(); }));
    EXPECT_FALSE(Pass_Needed_The_Helper([] { QAbstractEventDispatcher::instance()->interrupt(); }));
    // The wake-up was used up: the next pass that may wait does wait.
    EXPECT_TRUE(Pass_Needed_The_Helper([] {}));
}

TEST(DispatcherWake, AnEventPostedFromAnotherThreadIsDeliveredWithoutAnotherWakeUp)
{
    QCoreApplication::processEvents(); // a wake-up left by an earlier test is taken here
    QObject receiver;
    bool delivered = false;
    int passes = 0;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        QThread::msleep(20);
        QMetaObject::invokeMethod(
            &receiver, [&] { delivered = true; }, Qt::QueuedConnection);
        // Should a pass sleep on after delivering it, this ends the wait; the
        // count of passes then shows it.
        for (int k = 0; k < 200 && !done.load(); ++k)
            QThread::msleep(10);
        QAbstractEventDispatcher::instance(qApp->thread())->wakeUp();
    });
    while (!delivered && passes < 10) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++passes;
    }
    done = true;
    poster.join();
    EXPECT_TRUE(delivered);
    EXPECT_LE(passes, 2);
}
