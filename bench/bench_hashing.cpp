// Hashing shared files: the SHA-1 of 200 MB in 40 files, by Hash_File (the
// code path the hashing worker runs) and through the worker itself, against
// sha1sum(1) hashing the same files in the same run. Processor time is
// compared, as the machine's other load stretches elapsed times unevenly.
#include "bench_rows.h"
#include "library/hasher.h"

#include "google_main.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

using namespace qv;

namespace {

constexpr int Files = 40;
constexpr qint64 File_Size = 5 * 1024 * 1024;
constexpr double Total_Bytes = double(Files) * double(File_Size);

// 40 files of 5 MB of varied bytes, made once.
const QList<Hash_Job>& Set()
{
    static QTemporaryDir dir;
    static QList<Hash_Job> jobs;
    if (jobs.isEmpty()) {
        QByteArray block(File_Size, Qt::Uninitialized);
        quint64 x = 88172645463325252ull;
        for (int k = 0; k < Files; ++k) {
            for (qint64 i = 0; i < File_Size; i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(block.data() + i, &x, 8);
            }
            const QString path = dir.filePath(QStringLiteral("track %1.mp3").arg(k));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(block) != File_Size)
                return jobs;
            f.close();
            jobs.append({path, *Stamp_Of(path)});
        }
    }
    return jobs;
}

bool Hash_All()
{
    bool ok = true;
    for (const Hash_Job& job : Set())
        ok = Hash_File(job.path, job.stamp).outcome == Hash_Outcome::Hashed && ok;
    return ok;
}

// sha1sum over the same files, its output thrown away.
std::string Sha1sum_Command()
{
    std::string command = "sha1sum";
    for (const Hash_Job& job : Set())
        command += " '" + job.path.toStdString() + "'";
    return command + " > /dev/null";
}

double Children_Cpu_Seconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_Hash_File(benchmark::State& state)
{
    if (Set().size() != Files) {
        state.SkipWithError("the files could not be written");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Hash_All());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Total_Bytes));
}
BENCHMARK(BM_Hash_File)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole list through the hashing worker, waited for on the event loop.
bool Hash_Through_Worker(Hasher& hasher)
{
    int hashed = -1;
    const auto c = QObject::connect(&hasher, &Hasher::Finished, [&](int h, int) { hashed = h; });
    hasher.Start(Set());
    while (hashed < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
    return hashed == Files;
}

// ---- The table's rows (bench/run) ----

const std::string Target = ">= 0.80x";
// Best of many rounds: a round of either side costs under half a second, and
// the machine's other load slows single rounds by a fifth and more.
constexpr int Rounds = 9;

double Process_Cpu_Seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One row: our hashing (hash_all) against sha1sum over the same files, both in
// processor time, sha1sum's as a child's (the files sit in the page cache after
// the first round).
void Hashing_Row(const std::string& name, const std::function<bool()>& hash_all, double (*clock)())
{
    if (Set().size() != Files) {
        bench::Print_Failed_Row(name, "the files could not be written", Target);
        return;
    }
    const std::string command = Sha1sum_Command();
    bool ok = true;
    double sha1sum_best = 1e300;
    const auto best = bench::Alternate(
        Rounds, [&] { ok = hash_all() && ok; },
        [&] {
            const double before = Children_Cpu_Seconds();
            ok = std::system(command.c_str()) == 0 && ok;
            sha1sum_best = std::min(sha1sum_best, Children_Cpu_Seconds() - before);
        },
        clock);
    if (!ok) {
        bench::Print_Failed_Row(name, "a file was not hashed", Target);
        return;
    }
    const double ratio = sha1sum_best / best.ours;
    bench::Print_Row({name, bench::Rate_Text(Total_Bytes / best.ours, "B/s"),
                      bench::Rate_Text(Total_Bytes / sha1sum_best, "B/s"), bench::Ratio_Text(ratio), Target,
                      ratio >= 0.8});
}

// The file hasher on this thread, in this thread's processor time.
void File_Row()
{
    Hashing_Row("hashing: SHA-1 of 200 MB in 40 files (vs sha1sum, same files, CPU time; speed ratio)", Hash_All,
                bench::Thread_Cpu_Seconds);
}

// The worker thread with its signals and the event loop that takes them, in
// the processor time of the whole process (every thread).
void Worker_Row()
{
    Hasher hasher;
    Hashing_Row(
        "hashing: 200 MB in 40 files through the worker thread (vs sha1sum, CPU time; speed ratio)",
        [&] { return Hash_Through_Worker(hasher); }, Process_Cpu_Seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qv::bench::Table_Or_Benchmarks(argc, argv, [] {
        File_Row();
        Worker_Row();
        return 0;
    });
}
