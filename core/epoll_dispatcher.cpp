#include "core/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <chrono>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qv {

namespace {

qint64 Now_Ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int Max_Events = 256;

} // namespace

uint32_t Epoll_Dispatcher::Watch::mask() const
{
    uint32_t m = 0;
    if (read)
        m |= EPOLLIN;
    if (write)
        m |= EPOLLOUT;
    if (exception)
        m |= EPOLLPRI;
    return m;
}

Epoll_Dispatcher::Epoll_Dispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.fd = -1; // the wake-up descriptor
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
}

Epoll_Dispatcher::~Epoll_Dispatcher()
{
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    if (epoll_fd_ >= 0)
        ::close(epoll_fd_);
}

void Epoll_Dispatcher::Update_Watch(int fd)
{
    const auto it = watches_.find(fd);
    const uint32_t m = it == watches_.end() ? 0 : it->mask();
    epoll_event ev = {};
    ev.events = m;
    ev.data.fd = fd;
    if (m == 0) {
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
        if (it != watches_.end())
            watches_.erase(it);
        return;
    }
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) != 0)
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
}

void Epoll_Dispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    Watch& w = watches_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read: w.read = notifier; break;
    case QSocketNotifier::Write: w.write = notifier; break;
    case QSocketNotifier::Exception: w.exception = notifier; break;
    }
    Update_Watch(fd);
}

void Epoll_Dispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    if (it->read == notifier)
        it->read = nullptr;
    if (it->write == notifier)
        it->write = nullptr;
    if (it->exception == notifier)
        it->exception = nullptr;
    Update_Watch(fd);
}

void Epoll_Dispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    unregisterTimer(timerId);
    const qint64 due = Now_Ms() + interval;
    timers_[timerId] = Timer{interval, timerType, object, due};
    due_.insert({due, timerId});
}

bool Epoll_Dispatcher::unregisterTimer(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return false;
    due_.erase({it->second.due, timerId});
    timers_.erase(it);
    return true;
}

bool Epoll_Dispatcher::unregisterTimers(QObject* object)
{
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            due_.erase({it->second.due, it->first});
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> Epoll_Dispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const auto& [id, t] : timers_)
        if (t.object == object)
            list.push_back(TimerInfo(id, int(t.interval), t.type));
    return list;
}

int Epoll_Dispatcher::remainingTime(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return -1;
    return int(std::max<qint64>(0, it->second.due - Now_Ms()));
}

void Epoll_Dispatcher::wakeUp()
{
    // One write per wake-up still pending, however many events are posted.
    if (wake_pending_.exchange(true))
        return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void Epoll_Dispatcher::interrupt()
{
    interrupted_ = true;
    wakeUp();
}

void Epoll_Dispatcher::Drain_Wake()
{
    uint64_t v;
    [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
}

qint64 Epoll_Dispatcher::Wait_Time() const
{
    if (due_.empty())
        return -1;
    return std::max<qint64>(0, due_.begin()->first - Now_Ms());
}

bool Epoll_Dispatcher::Activate_Timers()
{
    if (due_.empty())
        return false;
    const qint64 now = Now_Ms();
    // Collect first: a timer event may register or remove timers.
    std::vector<int> ready;
    for (auto it = due_.begin(); it != due_.end() && it->first <= now; ++it)
        ready.push_back(it->second);
    bool any = false;
    for (int id : ready) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.in_event || it->second.due > now)
            continue;
        Timer& t = it->second;
        due_.erase({t.due, id});
        // The next due time is counted from the last one, not from now, unless
        // the timer has fallen more than an interval behind.
        t.due = (t.interval > 0 && t.due + t.interval > now) ? t.due + t.interval : now + t.interval;
        due_.insert({t.due, id});
        t.in_event = true;
        QObject* object = t.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        any = true;
        it = timers_.find(id);
        if (it != timers_.end())
            it->second.in_event = false;
    }
    return any;
}

bool Epoll_Dispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted_ = false;
    Q_EMIT awake();
    // A wake-up pending when the pass begins (an event was posted) is taken
    // now, and the pass then does not wait: what it announced is delivered
    // just below. One that comes later stays pending for the next pass, and
    // its descriptor ends this pass's wait. A pass with no wake-up reads
    // nothing: it costs the wait alone.
    const bool woken = wake_pending_.exchange(false);
    if (woken)
        Drain_Wake();
    QCoreApplication::sendPostedEvents();
    bool any = false;
    if (after_posted)
        any = after_posted(flags) || any;

    const bool may_wait = (flags & QEventLoop::WaitForMoreEvents) && !interrupted_ && !woken;
    int timeout = 0;
    if (may_wait) {
        const qint64 t = (flags & QEventLoop::X11ExcludeTimers) ? -1 : Wait_Time();
        timeout = t < 0 ? -1 : int(std::min<qint64>(t, 1 << 30));
    }
    if (timeout != 0)
        Q_EMIT aboutToBlock();
    // A pass that neither waits nor delivers socket events has nothing to ask
    // the system: a posted event's wake-up was taken above.
    const bool sockets = !(flags & QEventLoop::ExcludeSocketNotifiers);
    epoll_event events[Max_Events];
    int n = (sockets || timeout != 0) ? epoll_wait(epoll_fd_, events, Max_Events, timeout) : 0;
    if (timeout != 0)
        Q_EMIT awake();
    if (n < 0)
        n = 0;
    if (sockets) {
        for (int k = 0; k < n; ++k) {
            const int fd = events[k].data.fd;
            if (fd < 0)
                continue;
            const uint32_t got = events[k].events;
            const bool error = got & (EPOLLERR | EPOLLHUP);
            // Look the notifier up again before each activation: the one
            // before may have removed it.
            auto activate = [&](QSocketNotifier* Watch::*which) {
                const auto it = watches_.constFind(fd);
                if (it == watches_.constEnd())
                    return;
                QSocketNotifier* notifier = (*it).*which;
                if (!notifier)
                    return;
                QEvent event(QEvent::SockAct);
                QCoreApplication::sendEvent(notifier, &event);
                any = true;
            };
            if (got & (EPOLLIN | EPOLLRDHUP) || error)
                activate(&Watch::read);
            if (got & EPOLLOUT || error)
                activate(&Watch::write);
            if (got & EPOLLPRI)
                activate(&Watch::exception);
        }
    }
    if (!(flags & QEventLoop::X11ExcludeTimers))
        any = Activate_Timers() || any;
    return any;
}

} // namespace qv
