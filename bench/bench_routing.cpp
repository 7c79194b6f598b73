// The routing table at capacity: 2001 entries, so every add evicts the oldest.
// One step is an add of a new message ID and a look-up of one added a thousand
// steps before, as the processor does them for a ping and for its pong;
// nanoseconds per operation. The reference is the plainest table that keeps
// the same rule: a QHash of the ID texts and a queue of them in insertion order.
#include "bench_rows.h"
#include "protocol/descriptor.h"
#include "protocol/messages.h"

#include "google_main.h"
#include <QHash>

#include <benchmark/benchmark.h>
#include <cstring>
#include <deque>
#include <vector>

using namespace qv;

namespace {

constexpr int Steps = 100000;
constexpr int Look_Back = 1000;
constexpr int Capacity = Messages::Capacity_Before_Evict + 1; // 2001 entries
// IDs are taken in turn from a pool four times the table: every add is new,
// and the pool stays in the cache as the processor's fresh IDs would.
constexpr int Pool = 8192;

// Distinct IDs as the processor hands them on: 32 upper-case hex digits.
const std::vector<QString>& Ids()
{
    static const std::vector<QString> ids = [] {
        std::vector<QString> v;
        v.reserve(Pool);
        for (int k = 0; k < Pool; ++k)
            v.push_back(New_Message_ID());
        return v;
    }();
    return ids;
}

const QString& Id(int k)
{
    return Ids()[size_t(k % Pool)];
}

struct Ours {
    Messages m;
    Ours()
    {
        for (int k = 0; k < Capacity; ++k)
            m.Add(Id(k), int16_t(k & 7), Fn_Ping, {});
    }
    // Answers the number of look-ups that found their entry.
    int Run()
    {
        int found = 0;
        for (int k = Capacity; k < Capacity + Steps; ++k) {
            m.Add(Id(k), int16_t(k & 7), Fn_Ping, {});
            found += m.Message_Exist(Id(k - Look_Back), Fn_Ping) >= 0;
        }
        return found;
    }
};

struct Plain {
    QHash<QString, int16_t> index;
    std::deque<QString> order;
    Plain()
    {
        for (int k = 0; k < Capacity; ++k)
            Add(Id(k), int16_t(k & 7));
    }
    void Add(const QString& key, int16_t sock)
    {
        if (int(order.size()) > Messages::Capacity_Before_Evict) {
            index.remove(order.front());
            order.pop_front();
        }
        if (index.contains(key))
            return;
        index.insert(key, sock);
        order.push_back(key);
    }
    int Run()
    {
        int found = 0;
        for (int k = Capacity; k < Capacity + Steps; ++k) {
            Add(Id(k), int16_t(k & 7));
            const auto it = index.constFind(Id(k - Look_Back));
            found += it != index.constEnd();
        }
        return found;
    }
};

void BM_Routing_Table(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Ours>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->Run());
    }
    state.SetItemsProcessed(state.iterations() * Steps * 2);
}
BENCHMARK(BM_Routing_Table)->Unit(benchmark::kMillisecond);

void BM_Plain_Table(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Plain>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->Run());
    }
    state.SetItemsProcessed(state.iterations() * Steps * 2);
}
BENCHMARK(BM_Plain_Table)->Unit(benchmark::kMillisecond);

int Table()
{
    Ids();
    std::unique_ptr<Ours> ours;
    std::unique_ptr<Plain> plain;
    int found_ours = 0, found_plain = 0;
    // Each round starts from a full table made outside the timing.
    double best_ours = 1e300, best_plain = 1e300;
    for (int k = 0; k < 15; ++k) {
        ours = std::make_unique<Ours>();
        plain = std::make_unique<Plain>();
        const auto best = bench::Alternate(
            1, [&] { found_ours = ours->Run(); }, [&] { found_plain = plain->Run(); });
        best_ours = std::min(best_ours, best.ours);
        best_plain = std::min(best_plain, best.reference);
    }
    const int count = ours->m.Count(Fn_Ping);
    if (found_ours != Steps || found_plain != Steps || count != Capacity) {
        bench::Print_Failed_Row("routing table: Add + Message_Exist at 2001 entries", "look-ups missed", "< 200 ns");
        return 1;
    }
    const double per_op = best_ours / (2.0 * Steps);
    const double per_op_plain = best_plain / (2.0 * Steps);
    bench::Print_Row({"routing table: Add + Message_Exist at 2001 entries, evicting (vs QHash+queue)",
                      bench::Time_Text(per_op) + "/op", bench::Time_Text(per_op_plain) + "/op",
                      bench::Ratio_Text(per_op / per_op_plain), "< 200 ns/op", per_op < 200e-9});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return qv::bench::Table_Or_Benchmarks(argc, argv, Table);
}
