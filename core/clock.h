#pragma once
// The millisecond tick: time since an arbitrary fixed point, never going back.
#include <QtGlobal>
#include <chrono>

namespace qv {

struct Clock {
    virtual ~Clock() = default;
    virtual qint64 Tick() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace qv
