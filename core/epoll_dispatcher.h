#pragma once
// An event dispatcher for the servent's thread over Linux epoll. Qt's own
// dispatchers poll every socket on every pass, so one pass costs more with
// every open connection; the servent lets pending events run between two
// descriptors, and with hundreds of idle connections that pass dominated the
// relay. Here a pass costs the same whatever number of sockets is idle.
//
// Install it before the application object is made:
//   QCoreApplication::setEventDispatcher(new qv::Epoll_Dispatcher);
#include <QAbstractEventDispatcher>
#include <QHash>
#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace qv {

class Epoll_Dispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit Epoll_Dispatcher(QObject* parent = nullptr);
    ~Epoll_Dispatcher() override;

    // Runs after the posted events on every pass (a GUI application flushes
    // its window-system events here). Answers whether it delivered any.
    std::function<bool(QEventLoop::ProcessEventsFlags)> after_posted;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        uint32_t mask() const;
    };
    struct Timer {
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        qint64 due;
        bool in_event = false;
    };
    void Update_Watch(int fd);
    bool Activate_Timers();
    qint64 Wait_Time() const; // ms until the next timer, -1 when none
    void Drain_Wake();

    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    QHash<int, Watch> watches_;
    std::map<int, Timer> timers_;
    std::set<std::pair<qint64, int>> due_; // (due, id)
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> wake_pending_{false}; // written to wake_fd_, not yet read
};

} // namespace qv
