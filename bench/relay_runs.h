#pragma once
// One relay run end to end: a servent (or the minimal forwarder) on this
// thread, raw peers on a second one. Shared by the headless and the windowed
// relay benchmarks.
#include "bench_net.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace qv::bench {

struct Figure {
    bool ok = false;
    std::string error;
    Drive_Result r;
    double Descriptors_Per_Second() const { return r.seconds > 0 ? double(r.sent) / r.seconds : 0; }
    double Copies_Per_Second() const { return r.seconds > 0 ? double(r.copies) / r.seconds : 0; }
};

// Work a row gives the servent before the peers connect, and a look at it
// once they are done.
struct Servent_Hooks {
    std::function<void(Bench_Servent&)> before;
    std::function<void(Bench_Servent&)> after;
};

inline Figure Through_Servent(const Drive_Plan& shape, const Servent_Hooks& hooks = {})
{
    Figure f;
    Bench_Servent b;
    if (hooks.before)
        hooks.before(b);
    Drive_Plan plan = shape;
    plan.port = b.port;
    plan.handshake = true;
    Peer_Driver driver(plan);
    std::atomic<int> phase{0}; // 1 connected, 2 go, 3 done, -1 failed
    std::thread peers([&] {
        if (!driver.Connect(f.error)) {
            phase = -1;
            return;
        }
        phase = 1;
        while (phase.load() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.r = driver.Run();
        phase = 3;
    });
    const int want = plan.peers + plan.listeners + plan.idle;
    const bool ready = Run_Until(
        [&] {
            return phase.load() == -1 ||
                   (phase.load() == 1 && b.Peers() == plan.peers + plan.listeners && b.In_Use() == want);
        },
        30);
    if (phase.load() == 1 && ready) {
        phase = 2;
        Run_Until([&] { return phase.load() == 3; }, plan.limit_s + 5);
    } else if (phase.load() == 1) {
        f.error = "the servent did not take every connection";
        phase = 2; // the peers run anyway and end by their time limit
        Run_Until([&] { return phase.load() == 3; }, plan.limit_s + 5);
        peers.join();
        return f;
    }
    peers.join();
    if (hooks.after)
        hooks.after(b);
    if (f.error.empty() && !f.r.ok)
        f.error = f.r.error;
    f.ok = f.error.empty();
    if (!f.ok && std::getenv("QV_BENCH_DEBUG")) {
        // What each slot was doing when the run gave up.
        for (int i = 0; i <= b.s->connections().Max_Sock; ++i) {
            Sockets& r = b.s->connections().Rec(i);
            std::fprintf(stderr, "slot %d in use %d negotiated %d type %d buffered %lld waiting %lld: %s / %s\n", i,
                         r.In_Use, r.Negotiated, r.Connection_Type, (long long)r.Byters.size(),
                         (long long)b.s->Socks.Bytes_To_Write(i), qPrintable(r.Current), qPrintable(r.Last()));
        }
        std::fprintf(stderr, "in %lld pings %lld queries, out %lld pings %lld queries, %lld dropped, %lld blocked\n",
                     (long long)b.s->Stats.Init_In(), (long long)b.s->Stats.Query_In(),
                     (long long)b.s->Stats.Init_Out(), (long long)b.s->Stats.Query_Out(),
                     (long long)b.s->Stats.Dropped_Count(), (long long)b.s->Stats.Blocked_Count());
    }
    return f;
}

inline Figure Through_Forwarder(const Drive_Plan& shape)
{
    Figure f;
    Epoll_Forwarder forwarder(shape.peers + shape.listeners);
    Drive_Plan plan = shape;
    plan.port = forwarder.Port();
    plan.handshake = false;
    plan.idle = 0;
    Peer_Driver driver(plan);
    std::atomic<bool> stop{false};
    std::thread peers([&] {
        if (driver.Connect(f.error))
            f.r = driver.Run();
        stop = true;
    });
    forwarder.Serve(stop);
    peers.join();
    if (f.error.empty() && !f.r.ok)
        f.error = f.r.error;
    f.ok = f.error.empty();
    return f;
}

// Best of rounds for each side, alternating; answers false with the first error.
inline bool Best_Of(int rounds, const std::function<Figure()>& a, const std::function<Figure()>& b,
                    double (Figure::*rate)() const, double& best_a, double& best_b, std::string& error)
{
    best_a = best_b = 0;
    for (int k = 0; k < rounds; ++k) {
        for (int side = 0; side < 2; ++side) {
            const bool first = (side == 0) == (k % 2 == 0);
            if (const char* only = std::getenv("QV_BENCH_SIDE"))
                if ((std::strcmp(only, "ours") == 0) != first)
                    continue;
            const Figure f = first ? a() : b();
            if (!f.ok) {
                error = f.error;
                return false;
            }
            double& best = first ? best_a : best_b;
            best = std::max(best, (f.*rate)());
        }
    }
    return true;
}

inline Drive_Plan Relay_Plan()
{
    Drive_Plan p;
    p.peers = 3;
    p.per_peer = 30000;
    p.window = 1500;
    return p;
}

// Three peers and, each getting every relayed descriptor, 200 more that only read.
inline Drive_Plan Busy_Plan()
{
    Drive_Plan p;
    p.peers = 3;
    p.listeners = 200;
    p.per_peer = 10000;
    p.window = 600;
    return p;
}

} // namespace qv::bench
