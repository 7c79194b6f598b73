#pragma once
// Where start-up spends its time: with QV_STARTUP_TRACE set, each mark prints
// the milliseconds since the first mark and since the one before on stderr.
// Unset, a mark is one test of a cached flag, so the marks stay in the code.
// A value of nanoseconds since the epoch (QV_STARTUP_TRACE=$(date +%s%N))
// also gives the time from then to the first mark: the loading of the
// libraries before main runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qv {

inline void Startup_Mark(const char* phase)
{
    using Clock = std::chrono::steady_clock;
    static const bool on = std::getenv("QV_STARTUP_TRACE") != nullptr;
    if (!on)
        return;
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    static const Clock::time_point first = [&ms] {
        const long long spawned = std::atoll(std::getenv("QV_STARTUP_TRACE"));
        if (spawned > 0) {
            const auto age = std::chrono::system_clock::now().time_since_epoch() - std::chrono::nanoseconds(spawned);
            std::fprintf(stderr, "startup %8.2f ms before main, since QV_STARTUP_TRACE's time\n", ms(age));
        }
        return Clock::now();
    }();
    static Clock::time_point last = first;
    const Clock::time_point now = Clock::now();
    std::fprintf(stderr, "startup %8.2f ms %+8.2f ms  %s\n", ms(now - first), ms(now - last), phase);
    last = now;
}

} // namespace qv
