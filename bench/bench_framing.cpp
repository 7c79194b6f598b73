// Descriptors per second through the descriptor processor: a buffer of 10,000
// pings arriving at once on one connection, each answered with a pong and
// relayed to three other peer connections, with the event drain between two
// descriptors; against the same number of bare event drains (the processor's
// own, Servent::Do_Events, which asks about the sockets only now and then),
// the floor the processor cannot go below. The cost of framing and handling is the
// processor's time less the drains' time; the target holds it to at most the
// drains' own time.
//
// Run as the program runs headless: on the servent's own event dispatcher.
// No slot holds a socket, so the sends fail at once and the figure is the
// processor's own (the relay benchmarks measure the sends).
#include "bench_rows.h"
#include "core/epoll_dispatcher.h"
#include "engine/servent.h"
#include "protocol/descriptor.h"

#include "google_main.h"
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstring>

using namespace qv;

namespace {

constexpr int Pings_Per_Buffer = 10000;
constexpr int Further_Peers = 3;

QByteArray Pings(int n)
{
    QByteArray b;
    b.reserve(qsizetype(n) * Header_Size);
    for (int k = 0; k < n; ++k) {
        b.append(Text_To_ID(New_Message_ID()));
        b.append(char(Fn_Ping));
        b.append(char(5)); // TTL
        b.append(char(0)); // hops
        b.append(4, '\0');
    }
    return b;
}

// One servent whose slot 0 receives and whose slots 1..peers are further peer
// connections.
struct Framing_Fixture {
    explicit Framing_Fixture(int peers) : S(dir.path())
    {
        for (int i = 0; i <= peers; ++i) {
            Sockets& r = S.connections().Rec(i);
            r.Sock_Index = i;
            r.Connection_Type = Type_Incoming;
            r.Negotiated = true;
            r.Sock_State = true;
            S.connections().Add_Peer_Slot(i);
        }
        S.connections().Max_Sock = peers;
    }
    // One buffer through the processor; false when it was not consumed.
    bool Pass()
    {
        Sockets& r = S.connections().Rec(0);
        r.Byters.assign(buffer);
        r.Buffer_Contains_Bytes = true;
        r.Process_Descriptors();
        return r.Byters.empty();
    }
    QTemporaryDir dir;
    Servent S;
    // 10,000 distinct IDs outrun the routing table's 2001 entries, so every
    // pass finds every ping new again.
    const QByteArray buffer = Pings(Pings_Per_Buffer);
};

void Bare_Drains(Servent& S)
{
    for (int k = 0; k < Pings_Per_Buffer; ++k)
        S.Do_Events();
}

void BM_Process_Descriptors(benchmark::State& state)
{
    Framing_Fixture f(int(state.range(0)));
    for (auto _ : state) {
        if (!f.Pass()) {
            state.SkipWithError("the buffer was not consumed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Pings_Per_Buffer);
    state.counters["relayed_per_ping"] =
        double(f.S.Stats.Init_Out()) / double(std::max<qint64>(f.S.Stats.Init_In(), 1));
}
BENCHMARK(BM_Process_Descriptors)->Arg(0)->Arg(Further_Peers)->Unit(benchmark::kMillisecond);

void BM_Bare_Drains(benchmark::State& state)
{
    QTemporaryDir dir;
    Servent S(dir.path()); // the same objects alive as above
    for (auto _ : state)
        Bare_Drains(S);
    state.SetItemsProcessed(state.iterations() * Pings_Per_Buffer);
}
BENCHMARK(BM_Bare_Drains)->Unit(benchmark::kMillisecond);

// The table's row: alternating rounds, the best of each on this thread's CPU clock.
int Table()
{
    Framing_Fixture f(Further_Peers);
    if (!f.Pass() || f.S.Stats.Init_Out() != qint64(Further_Peers) * Pings_Per_Buffer) {
        bench::Print_Failed_Row("framing: 10,000 pings through Process_Descriptors", "the pings were not all relayed",
                                "handling <= 1x drain");
        return 1;
    }
    bool consumed = true;
    const auto best = bench::Alternate(
        15, [&] { consumed = f.Pass() && consumed; }, [&] { Bare_Drains(f.S); });
    const double processor = best.ours / Pings_Per_Buffer;
    const double drain = best.reference / Pings_Per_Buffer;
    const double handling = std::max(processor - drain, 0.0) / drain;
    bench::Print_Row({"framing: pings/s through Process_Descriptors (cost of framing+handling / drain)",
                      bench::Rate_Text(1.0 / processor, " desc/s"), bench::Rate_Text(1.0 / drain, " drains/s"),
                      bench::Ratio_Text(handling), "<= 1.00x", consumed && handling <= 1.0});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setEventDispatcher(new Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    return qv::bench::Table_Or_Benchmarks(argc, argv, Table);
}
