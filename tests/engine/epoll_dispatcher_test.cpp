#include "core/epoll_dispatcher.h"

#include "support/servent_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qv;
using qv::test::Wait_Until;

TEST(EpollDispatcher, IsTheApplicationsDispatcher)
{
    EXPECT_NE(qobject_cast<Epoll_Dispatcher*>(QAbstractEventDispatcher::instance()), nullptr);
}

TEST(EpollDispatcher, RepeatingAndSingleShotTimersFire)
{
    int repeats = 0, single = 0;
    QTimer t;
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] { ++repeats; });
    t.start();
    QTimer::singleShot(20, [&] { ++single; });
    ASSERT_TRUE(Wait_Until([&] { return repeats >= 5 && single == 1; }, 3000));
    t.stop();
    const int stopped_at = repeats;
    qv::test::Pump(30);
    EXPECT_EQ(repeats, stopped_at);
    EXPECT_EQ(single, 1);
}

TEST(EpollDispatcher, NestedEventLoopQuitsAndQueuedCallsRun)
{
    QEventLoop loop;
    bool queued = false;
    QMetaObject::invokeMethod(
        &loop, [&] { queued = true; }, Qt::QueuedConnection);
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(queued);
}

TEST(EpollDispatcher, SocketsConnectExchangeAndClose)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(Wait_Until([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_TRUE(Wait_Until([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    QByteArray got;
    QObject::connect(peer, &QTcpSocket::readyRead, [&] { got += peer->readAll(); });
    const QByteArray big(300000, 'x');
    client.write(big);
    ASSERT_TRUE(Wait_Until([&] { return got.size() == big.size(); }));
    bool closed = false;
    QObject::connect(peer, &QTcpSocket::disconnected, [&] { closed = true; });
    client.disconnectFromHost();
    EXPECT_TRUE(Wait_Until([&] { return closed; }));
}

TEST(EpollDispatcher, ManyIdleSocketsDoNotStopTheOnesThatTalk)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (server.hasPendingConnections())
            accepted.push_back(server.nextPendingConnection());
    });
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int k = 0; k < 100; ++k) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
    }
    ASSERT_TRUE(Wait_Until([&] {
        for (auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState)
                return false;
        return accepted.size() == 100;
    }));
    ASSERT_EQ(accepted.size(), 100);
    QByteArray got;
    for (QTcpSocket* a : accepted)
        QObject::connect(a, &QTcpSocket::readyRead, [&got, a] { got += a->readAll(); });
    idle[57]->write("ping");
    EXPECT_TRUE(Wait_Until([&] { return got == "ping"; }));
}

// The drain between two descriptors may leave the sockets out of a pass: their
// readiness is held, not lost, and the next pass that takes sockets delivers
// it. Posted calls and due timers run in either pass.
TEST(EpollDispatcher, APassWithoutSocketsKeepsTheirEventsForTheNext)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    int activations = 0;
    {
        QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            ++activations;
            char buf[16];
            while (::read(fds[0], buf, sizeof buf) > 0) {
            }
        });
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        bool queued = false, timed = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { queued = true; }, Qt::QueuedConnection);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] { timed = true; });
        timer.start(1);
        QThread::msleep(5);

        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        EXPECT_TRUE(queued);
        EXPECT_TRUE(timed);
        EXPECT_EQ(activations, 0);

        QCoreApplication::processEvents();
        EXPECT_EQ(activations, 1);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
