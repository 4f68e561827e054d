// Resident memory of this process, read from /proc/self/status, for the memory benchmarks.
#ifndef VANTORIX_BENCH_RESIDENTMEMORY_H
#define VANTORIX_BENCH_RESIDENTMEMORY_H

#include <cstdint>

namespace vantorix::bench {

struct ResidentMemory {
    uint64_t totalBytes = 0;      // VmRSS: everything resident
    uint64_t anonymousBytes = 0;  // RssAnon: heap, driver buffers, stacks; no mapped files
};

// The current figures; zeros when /proc is not there.
ResidentMemory residentMemory();

constexpr double mebibytes(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace vantorix::bench

#endif
