// The shared-file library: scanning a tree of 100,000 files, against find(1)
// listing the size and path of every file of the same tree in the same run;
// and one local search over a library of 100,000 entries.
#include "bench_rows.h"
#include "library/shared_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>

using namespace qv;

namespace {

constexpr int Tree_Files = 100000;
constexpr int Files_Per_Folder = 100;
constexpr int Folders_Per_Parent = 10;

QString Track_Name(int k)
{
    return QStringLiteral("Artist %1 - Track %2 (live).mp3").arg(k % 997).arg(k);
}

// 100,000 small files, 100 to a folder, folders ten to a parent.
const QTemporaryDir& Tree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        for (int k = 0; k < Tree_Files; ++k) {
            const int folder = k / Files_Per_Folder;
            const QString path = dir.filePath(QStringLiteral("d%1/d%2/%3")
                                                  .arg(folder / Folders_Per_Parent)
                                                  .arg(folder % Folders_Per_Parent)
                                                  .arg(Track_Name(k)));
            if (k % Files_Per_Folder == 0)
                QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(k % 512, 'x'));
        }
    }
    return dir;
}

void BM_Scan_Files(benchmark::State& state)
{
    const QString root = Tree().path();
    Shared_Files lib;
    Shared_Files::Scan_Options o;
    o.folders = root;
    o.extensions = QStringLiteral("txt;c;mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar");
    QString label;
    o.progress = [&](const QString& l) { label = l; };
    for (auto _ : state) {
        lib.Scan_Files(o);
        benchmark::DoNotOptimize(lib.Count());
    }
    if (lib.Count() != Tree_Files)
        state.SkipWithError("the scan did not find every file");
    state.counters["files"] = lib.Count();
}
BENCHMARK(BM_Scan_Files)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

double Children_Cpu_Ms()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec)) /
           1e3;
}

// The floor: find prints the size and path of every file of the same tree.
// Its processor time is its own (a child's), counted apart.
void BM_Find_Reference(benchmark::State& state)
{
    const std::string command = "find '" + Tree().path().toStdString() + "' -type f -printf '%s %p\\n' > /dev/null";
    const double before = Children_Cpu_Ms();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    }
    state.counters["find_cpu_ms"] = (Children_Cpu_Ms() - before) / double(state.iterations());
}
BENCHMARK(BM_Find_Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// 100,000 entries and a two-word query that few names hold, so the whole
// library is walked.
void BM_Search_Files(benchmark::State& state)
{
    Shared_Files lib;
    for (int k = 0; k < Tree_Files; ++k) {
        const QString name = Track_Name(k);
        lib.Add_Shared_File(name, QStringLiteral("/home/user/Music/Artist %1/").arg(k % 997) + name, k);
    }
    const bool scan_path = state.range(0) != 0;
    for (auto _ : state) {
        lib.Search_Files(QStringLiteral("track 4242"), 64, scan_path);
        benchmark::DoNotOptimize(lib.Search_Results.size());
    }
    state.counters["results"] = double(lib.Search_Results.size());
}
BENCHMARK(BM_Search_Files)->Arg(0)->Arg(1)->ArgName("scan_path")->Unit(benchmark::kMillisecond);

// Prints the ratio of the scan to find after the runs.
class Ratio_Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const std::string key = name.substr(0, name.find('/'));
            wall_[key] = r.GetAdjustedRealTime();
            cpu_[key] = r.GetAdjustedCPUTime();
            const auto c = r.counters.find("find_cpu_ms");
            if (c != r.counters.end())
                cpu_[key] = c->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* scan = "BM_Scan_Files";
        const char* find = "BM_Find_Reference";
        if (wall_.count(scan) && wall_.count(find) && wall_[find] > 0 && cpu_[find] > 0)
            std::printf("scan / find: %.2f in elapsed time, %.2f in processor time\n", wall_[scan] / wall_[find],
                        cpu_[scan] / cpu_[find]);
    }

private:
    std::map<std::string, double> wall_, cpu_; // milliseconds
};

// ---- The table's rows (bench/run) ----

// Processor time, the scan's on this thread and find's as a child's (its shell
// included), so the machine's other load stretches neither.
void Scan_Row()
{
    const std::string name = "scan: 100,000 files (vs find DIR -type f -printf '%s %p\\n', CPU time)";
    const QString root = Tree().path();
    Shared_Files lib;
    Shared_Files::Scan_Options o;
    o.folders = root;
    o.extensions = QStringLiteral("txt;c;mp3;mp2;mp1;mpg;vqf;avi;mpeg;wav;mod;voc;it;xm;s3m;stm;wma;mov;asf;zip;rar");
    const std::string command = "find '" + root.toStdString() + "' -type f -printf '%s %p\\n' > /dev/null";
    bool find_ok = true;
    double find_best = 1e300;
    const auto best = bench::Alternate(
        5, [&] { lib.Scan_Files(o); },
        [&] {
            const double before = Children_Cpu_Ms();
            find_ok = std::system(command.c_str()) == 0 && find_ok;
            find_best = std::min(find_best, (Children_Cpu_Ms() - before) / 1e3);
        });
    if (lib.Count() != Tree_Files || !find_ok) {
        bench::Print_Failed_Row(name, lib.Count() != Tree_Files ? "the scan missed files" : "find failed", "<= 2.00x");
        return;
    }
    const double ratio = best.ours / find_best;
    bench::Print_Row({name, bench::Time_Text(best.ours), bench::Time_Text(find_best), bench::Ratio_Text(ratio),
                      "<= 2.00x", ratio <= 2.0});
}

// 100,000 entries; 64 of them, spread evenly, are named "... Bench Match ...".
// The reference is the plainest walk: both words looked for in every name,
// letter case ignored, with no upper-casing done beforehand.
void Search_Rows()
{
    constexpr int Entries = 100000;
    constexpr int Matches = 64;
    Shared_Files lib;
    QStringList names;
    for (int k = 0; k < Entries; ++k) {
        const bool match = k % (Entries / Matches) == Entries / Matches - 1 && k / (Entries / Matches) < Matches;
        const QString name =
            match ? QStringLiteral("Artist %1 - Bench Match %2.mp3").arg(k % 997).arg(k) : Track_Name(k);
        lib.Add_Shared_File(name, QStringLiteral("/home/user/Music/Artist %1/").arg(k % 997) + name, k);
        names.append(name);
    }
    struct Case {
        const char* what;
        QString query;
        int results;
    };
    const Case cases[] = {{"no match", QStringLiteral("bench nothing"), 0},
                          {"64 matches", QStringLiteral("match bench"), Matches}};
    for (const Case& c : cases) {
        const std::string name =
            std::string("local search: 100,000 entries, two words, ") + c.what + " (vs plain case-blind walk)";
        const QStringList words = c.query.split(u' ');
        int plain_found = 0;
        const auto best = bench::Alternate(
            15, [&] { lib.Search_Files(c.query, 64, false); },
            [&] {
                plain_found = 0;
                for (const QString& n : names) {
                    if (plain_found >= 64)
                        break;
                    plain_found +=
                        n.contains(words[0], Qt::CaseInsensitive) && n.contains(words[1], Qt::CaseInsensitive);
                }
            });
        if (lib.Search_Results.size() != c.results || plain_found != c.results) {
            bench::Print_Failed_Row(name, "the search found " + std::to_string(lib.Search_Results.size()), "< 10 ms");
            continue;
        }
        bench::Print_Row({name, bench::Time_Text(best.ours), bench::Time_Text(best.reference),
                          bench::Ratio_Text(best.ours / best.reference), "< 10 ms", best.ours < 0.010});
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--table") == 0) {
        Scan_Row();
        Search_Rows();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
