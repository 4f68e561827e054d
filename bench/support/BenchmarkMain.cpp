// The main of every benchmark program: the library's log is diverted for the whole run, then
// Google Benchmark parses its --benchmark_* options and runs what they select.
#include <benchmark/benchmark.h>

#include "LibraryLogDiversion.h"

int main(int argc, char** argv) {
    const vantorix::bench::LibraryLogDiversion diversion;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
