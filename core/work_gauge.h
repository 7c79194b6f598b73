#pragma once
// A count of the foreground's work (messages sent and received), raised by
// the event loop's thread and read by background threads that give way to it
// while it rises fast. Only one thread raises it, so a raise is a plain load
// and store: no locked instruction on the relay's path.
#include <QtGlobal>
#include <atomic>

namespace qv {

class Work_Gauge {
public:
    Work_Gauge() = default;
    Work_Gauge(const Work_Gauge& other) : count_(other.Count()) {}
    Work_Gauge& operator=(const Work_Gauge& other)
    {
        count_.store(other.Count(), std::memory_order_relaxed);
        return *this;
    }

    // From the one thread that does the work.
    void Add(qint64 n) { count_.store(count_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    // From any thread.
    qint64 Count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> count_{0};
};

} // namespace qv
