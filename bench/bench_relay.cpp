// The servent relaying between raw peers on 127.0.0.1, end to end:
//   relay      three peers send pings and queries; descriptors relayed per second,
//              against a minimal epoll forwarder of the same descriptors;
//   relay with many connections   the same with 200 further connections open that
//              never finish their handshake, against the figure with none;
//   fan-out    fifty peers; relayed copies per second, against the forwarder.
// The servent runs on this thread, on its own event dispatcher as the headless
// program does; the peers run on a second thread. Alternating rounds, the best
// of each side.
#include "bench_net.h"
#include "bench_rows.h"
#include "core/epoll_dispatcher.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace qv;
using namespace qv::bench;

namespace {

struct Figure {
    bool ok = false;
    std::string error;
    Drive_Result r;
    double Descriptors_Per_Second() const { return r.seconds > 0 ? double(r.sent) / r.seconds : 0; }
    double Copies_Per_Second() const { return r.seconds > 0 ? double(r.copies) / r.seconds : 0; }
};

Figure Through_Servent(const Drive_Plan& shape)
{
    Figure f;
    Bench_Servent b;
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
    const int want = plan.peers + plan.idle;
    const bool ready = Run_Until(
        [&] { return phase.load() == -1 || (phase.load() == 1 && b.Peers() == plan.peers && b.In_Use() == want); }, 30);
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
    if (f.error.empty() && !f.r.ok)
        f.error = f.r.error;
    f.ok = f.error.empty();
    if (!f.ok && std::getenv("QV_BENCH_DEBUG")) {
        // What each slot was doing when the run gave up.
        for (int i = 0; i <= b.s->Max_Sock; ++i) {
            Sockets& r = b.s->Rec(i);
            std::fprintf(stderr, "slot %d in use %d negotiated %d type %d buffered %lld waiting %lld: %s / %s\n", i,
                         r.In_Use, r.Negotiated, r.Connection_Type, (long long)r.Byters.size(),
                         (long long)b.s->Socks.Bytes_To_Write(i), qPrintable(r.Current), qPrintable(r.Last));
        }
        std::fprintf(stderr, "in %lld pings %lld queries, out %lld pings %lld queries, %lld dropped, %lld blocked\n",
                     (long long)b.s->Stats.Init_In(), (long long)b.s->Stats.Query_In(),
                     (long long)b.s->Stats.Init_Out(), (long long)b.s->Stats.Query_Out(),
                     (long long)b.s->Stats.Dropped_Count(), (long long)b.s->Stats.Blocked_Count());
    }
    return f;
}

Figure Through_Forwarder(const Drive_Plan& shape)
{
    Figure f;
    Epoll_Forwarder forwarder(shape.peers);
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
bool Best_Of(int rounds, const std::function<Figure()>& a, const std::function<Figure()>& b,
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

Drive_Plan Relay_Plan()
{
    Drive_Plan p;
    p.peers = 3;
    p.per_peer = 30000;
    p.window = 1500;
    return p;
}

double Relay_Rate_3 = 0; // the relay row's figure, compared with by the next row

void Relay_Row(int rounds)
{
    const std::string name = "relay: descriptors/s relayed by one servent, 3 peers (vs epoll forwarder)";
    double ours = 0, forwarder = 0;
    std::string error;
    const Drive_Plan plan = Relay_Plan();
    if (!Best_Of(
            rounds, [&] { return Through_Servent(plan); }, [&] { return Through_Forwarder(plan); },
            &Figure::Descriptors_Per_Second, ours, forwarder, error)) {
        Print_Failed_Row(name, error, ">= 100k desc/s");
        return;
    }
    Relay_Rate_3 = ours;
    Print_Row({name, Rate_Text(ours, " desc/s"), Rate_Text(forwarder, " desc/s"), Ratio_Text(ours / forwarder),
               ">= 100k desc/s", ours >= 100000});
}

void Many_Row(int rounds)
{
    const std::string name = "relay with 200 half-open connections (vs the same with none)";
    Drive_Plan many = Relay_Plan();
    many.idle = 200;
    double with_many = 0, with_none = 0;
    std::string error;
    if (!Best_Of(
            rounds, [&] { return Through_Servent(many); }, [&] { return Through_Servent(Relay_Plan()); },
            &Figure::Descriptors_Per_Second, with_many, with_none, error)) {
        Print_Failed_Row(name, error, ">= 0.50x");
        return;
    }
    const double ratio = with_many / with_none;
    Print_Row({name, Rate_Text(with_many, " desc/s"), Rate_Text(with_none, " desc/s"), Ratio_Text(ratio), ">= 0.50x",
               ratio >= 0.5});
}

void Fan_Out_Row(int rounds)
{
    const std::string name = "fan-out: relayed copies/s with 50 peers (vs epoll forwarder)";
    Drive_Plan plan;
    plan.peers = 50;
    plan.per_peer = 600;
    plan.window = 400;
    double ours = 0, forwarder = 0;
    std::string error;
    if (!Best_Of(
            rounds, [&] { return Through_Servent(plan); }, [&] { return Through_Forwarder(plan); },
            &Figure::Copies_Per_Second, ours, forwarder, error)) {
        Print_Failed_Row(name, error, ">= 1M copies/s");
        return;
    }
    Print_Row({name, Rate_Text(ours, " copies/s"), Rate_Text(forwarder, " copies/s"), Ratio_Text(ours / forwarder),
               ">= 1M copies/s", ours >= 1e6});
}

} // namespace

// Arguments: the rows to run (relay, many, fanout), all by default; --rounds N.
// QV_BENCH_SIDE=ours or reference runs one side alone (for a profiler);
// QV_BENCH_DEBUG=1 prints the servent's slots when a run fails.
int main(int argc, char** argv)
{
    QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const std::vector<std::string> rows = Rows_Asked(argc, argv, {"relay", "many", "fanout"}, rounds);
    for (const std::string& row : rows) {
        if (row == "relay")
            Relay_Row(rounds);
        else if (row == "many")
            Many_Row(rounds);
        else if (row == "fanout")
            Fan_Out_Row(rounds);
    }
    return 0;
}
