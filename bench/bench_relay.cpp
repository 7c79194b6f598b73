// The servent relaying between raw peers on 127.0.0.1, end to end:
//   relay      three peers send pings and queries; descriptors relayed per second,
//              against a minimal epoll forwarder of the same descriptors;
//   relay with many connections   the same with 200 further connections open that
//              never finish their handshake, against the figure with none;
//   fan-out    fifty peers; relayed copies per second, against the forwarder;
//   busy       three peers sending and 200 that each get every relay;
//              descriptors relayed per second, against the forwarder;
//   hashing    the relay row while the hashing thread reads 3 GB of shared
//              files, against the same without.
// The servent runs on this thread, on its own event dispatcher as the headless
// program does; the peers run on a second thread. Alternating rounds, the best
// of each side.
#include "bench_rows.h"
#include "core/epoll_dispatcher.h"
#include "relay_runs.h"

#include <QFile>

using namespace qv;
using namespace qv::bench;

namespace {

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
        Print_Failed_Row(name, error, ">= 0.90x");
        return;
    }
    const double ratio = with_many / with_none;
    Print_Row({name, Rate_Text(with_many, " desc/s"), Rate_Text(with_none, " desc/s"), Ratio_Text(ratio), ">= 0.90x",
               ratio >= 0.9});
}

void Busy_Row(int rounds)
{
    const std::string name = "busy: descriptors/s relayed, 3 peers + 200 that get every relay (vs epoll forwarder)";
    double ours = 0, forwarder = 0;
    std::string error;
    const Drive_Plan plan = Busy_Plan();
    if (!Best_Of(
            rounds, [&] { return Through_Servent(plan); }, [&] { return Through_Forwarder(plan); },
            &Figure::Descriptors_Per_Second, ours, forwarder, error)) {
        Print_Failed_Row(name, error, ">= 0.50x");
        return;
    }
    const double ratio = ours / forwarder;
    Print_Row({name, Rate_Text(ours, " desc/s"), Rate_Text(forwarder, " desc/s"), Ratio_Text(ratio), ">= 0.50x",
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

// The relay while the hashing thread reads a large library: holes in sparse
// files read as zeros at memory speed, so the hashing is pure processor work
// beside the relay, as with a library already in the page cache.
void Hashing_Row(int rounds)
{
    const std::string name = "relay while the shared files are hashed, 3 peers (vs the same without)";
    constexpr int Files = 6;
    constexpr qint64 File_Size = qint64(512) << 20;
    bool overlapped = true;
    Servent_Hooks hashing;
    hashing.before = [&](Bench_Servent& b) {
        for (int k = 0; k < Files; ++k) {
            QFile f(b.dir.filePath(QStringLiteral("share/library %1.mp3").arg(k)));
            if (!f.open(QIODevice::WriteOnly) || !f.resize(File_Size))
                overlapped = false;
        }
        b.s->options().cmd_Rescan_Click();
    };
    // A run that outlasted the hashing did not measure what the row says.
    hashing.after = [&](Bench_Servent& b) { overlapped = overlapped && b.s->Hashes.Busy(); };
    double with_hashing = 0, without = 0;
    std::string error;
    if (!Best_Of(
            rounds, [&] { return Through_Servent(Relay_Plan(), hashing); },
            [&] { return Through_Servent(Relay_Plan()); }, &Figure::Descriptors_Per_Second, with_hashing, without,
            error)) {
        Print_Failed_Row(name, error, ">= 0.80x");
        return;
    }
    if (!overlapped) {
        Print_Failed_Row(name, "the hashing ended before the relay did", ">= 0.80x");
        return;
    }
    const double ratio = with_hashing / without;
    Print_Row({name, Rate_Text(with_hashing, " desc/s"), Rate_Text(without, " desc/s"), Ratio_Text(ratio), ">= 0.80x",
               ratio >= 0.8});
}

} // namespace

// Arguments: the rows to run (relay, many, fanout, busy, hashing), all by default; --rounds N.
// QV_BENCH_SIDE=ours or reference runs one side alone (for a profiler);
// QV_BENCH_DEBUG=1 prints the servent's slots when a run fails.
int main(int argc, char** argv)
{
    QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const std::vector<std::string> rows =
        Rows_Asked(argc, argv, {"relay", "many", "fanout", "busy", "hashing"}, rounds);
    for (const std::string& row : rows) {
        if (row == "relay")
            Relay_Row(rounds);
        else if (row == "many")
            Many_Row(rounds);
        else if (row == "fanout")
            Fan_Out_Row(rounds);
        else if (row == "busy")
            Busy_Row(rounds);
        else if (row == "hashing")
            Hashing_Row(rounds);
    }
    return 0;
}
