#pragma once
// The common main of the Google Benchmark programs: `--table` prints the
// program's rows for bench/run, anything else runs its benchmarks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

namespace qv::bench {

inline int Table_Or_Benchmarks(int argc, char** argv, const std::function<int()>& table)
{
    if (argc > 1 && std::strcmp(argv[1], "--table") == 0)
        return table();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qv::bench
