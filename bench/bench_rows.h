#pragma once
// The rows of the benchmark table. Every benchmark program prints its figures
// as tab-separated lines beginning with "ROW"; bench/run gathers them into one
// table. A row holds what was measured, our figure, the reference measured in
// the same run, their ratio and the target, and whether the target was met.
//
// Absolute times drift on a shared machine, so every figure is taken next to
// its reference: the two are measured in alternating rounds and the best round
// of each is kept.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qv::bench {

struct Row {
    std::string figure;    // what was measured
    std::string ours;      // our figure, with its unit
    std::string reference; // the figure it is compared with, with its unit
    std::string ratio;     // the ratio the target speaks of
    std::string target;
    bool met = false;
};

inline void Print_Row(const Row& r)
{
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", r.figure.c_str(), r.ours.c_str(), r.reference.c_str(), r.ratio.c_str(),
                r.target.c_str(), r.met ? "met" : "MISSED");
    std::fflush(stdout);
}

// A row that could not be measured, with the reason in place of the figures.
inline void Print_Failed_Row(const std::string& figure, const std::string& why, const std::string& target)
{
    Print_Row({figure, "failed: " + why, "-", "-", target, false});
}

inline std::string Format(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// 1234567 -> "1.23 M/s"; the unit follows the number.
inline std::string Rate_Text(double per_second, const std::string& unit = "/s")
{
    if (per_second >= 1e6)
        return Format("%.2f M", per_second / 1e6) + unit;
    if (per_second >= 1e3)
        return Format("%.1f k", per_second / 1e3) + unit;
    return Format("%.0f ", per_second) + unit;
}

inline std::string Time_Text(double seconds)
{
    if (seconds < 1e-6)
        return Format("%.0f ns", seconds * 1e9);
    if (seconds < 1e-3)
        return Format("%.2f us", seconds * 1e6);
    if (seconds < 1)
        return Format("%.2f ms", seconds * 1e3);
    return Format("%.2f s", seconds);
}

inline std::string Bytes_Text(double bytes)
{
    if (bytes >= 1024.0 * 1024.0)
        return Format("%.1f MB", bytes / (1024.0 * 1024.0));
    if (bytes >= 1024.0)
        return Format("%.1f KB", bytes / 1024.0);
    return Format("%.0f B", bytes);
}

inline std::string Ratio_Text(double r)
{
    return Format("%.2fx", r);
}

// Clocks, in seconds. The CPU clock of the calling thread suits work done on
// one thread: other processes on the machine do not stretch it.
inline double Thread_Cpu_Seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double Wall_Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs ours and reference alternately, rounds times each; each call does one
// round's work. Answers the least time a round of each took on the clock.
struct Best_Pair {
    double ours = 0;
    double reference = 0;
};

inline Best_Pair Alternate(int rounds, const std::function<void()>& ours, const std::function<void()>& reference,
                           double (*clock)() = Thread_Cpu_Seconds)
{
    Best_Pair best{1e300, 1e300};
    for (int k = 0; k < rounds; ++k) {
        // Half the rounds start with the reference, so neither side always
        // runs on a warmer cache.
        for (int side = 0; side < 2; ++side) {
            const bool run_ours = (side == 0) == (k % 2 == 0);
            const double t0 = clock();
            (run_ours ? ours : reference)();
            const double t = clock() - t0;
            double& slot = run_ours ? best.ours : best.reference;
            slot = std::min(slot, t);
        }
    }
    return best;
}

// The rows a benchmark program is asked for (all of defaults when none is
// named) and --rounds N; --table, which every program takes, is ignored.
inline std::vector<std::string> Rows_Asked(int argc, char** argv, const std::vector<std::string>& defaults, int& rounds)
{
    std::vector<std::string> rows;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rounds") == 0 && k + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--table") != 0)
            rows.push_back(argv[k]);
    }
    return rows.empty() ? defaults : rows;
}

} // namespace qv::bench
