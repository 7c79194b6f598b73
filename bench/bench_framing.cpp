// Descriptors per second through the descriptor processor: a buffer of 10,000
// pings arriving at once on one connection, each answered with a pong and
// relayed to the other peer connections, with the event drain between two
// descriptors; against the same number of bare event drains, the floor the
// processor cannot go below.
#include "core/process_state.h"
#include "protocol/descriptor.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qv;

namespace {

constexpr int Pings_Per_Buffer = 10000;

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

// Slot 0 receives; slots 1..peers are further peer connections. No slot holds a
// socket, so the sends fail at once and the figure is the processor's own.
void BM_Process_Descriptors(benchmark::State& state)
{
    QTemporaryDir dir;
    Servent S(dir.path());
    const int peers = int(state.range(0));
    for (int i = 0; i <= peers; ++i) {
        Sockets& r = S.Rec(i);
        r.Sock_Index = i;
        r.Connection_Type = Type_Incoming;
        r.Negotiated = true;
        r.Sock_State = true;
    }
    S.Max_Sock = peers;
    Sockets& r = S.Rec(0);
    // 10,000 distinct IDs outrun the routing table's 2001 entries, so every
    // pass finds every ping new again.
    const QByteArray buffer = Pings(Pings_Per_Buffer);
    for (auto _ : state) {
        r.Byters.assign(buffer);
        r.Buffer_Contains_Bytes = true;
        r.Process_Descriptors();
        if (!r.Byters.empty()) {
            state.SkipWithError("the buffer was not consumed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Pings_Per_Buffer);
    state.counters["relayed_per_ping"] = double(S.Init_Out) / double(std::max<qint64>(S.Init_In, 1));
}
BENCHMARK(BM_Process_Descriptors)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Bare_Drains(benchmark::State& state)
{
    QTemporaryDir dir;
    Servent S(dir.path()); // the same objects alive as above
    for (auto _ : state) {
        for (int k = 0; k < Pings_Per_Buffer; ++k)
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * Pings_Per_Buffer);
}
BENCHMARK(BM_Bare_Drains)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
