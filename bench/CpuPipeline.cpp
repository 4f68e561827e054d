// The Cpu pipeline on the processor's cores: setData + render frame after frame at panorama
// heights 960 and 1920, Blended and Separate, identity view and a new rotation every frame,
// on 2, 4, 8 and 15 threads (setThreads; hold the process to as many cores with taskset for
// figures that other work on the machine does not disturb). Beside it, what bounds a frame:
// the same thread count copying a frame-sized buffer (the memory bandwidth those threads
// reach), and setData and render timed apart. The GB/s column of a frame counts the bytes a
// frame has to move at the least: setData reads the host's frame and writes the engine's copy,
// render reads the copy and writes the host's panorama. The CPU column is the whole process's
// CPU time per frame, the work a frame costs whatever else the machine runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "CpuThreads.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using vantorix::bench::StitchSetup;

double leastBytesMoved(const StitchSetup& setup) {
    return 3.0 * static_cast<double>(setup.frameBytes) + static_cast<double>(setup.outputBytes);
}

enum class Part { frame, setDataOnly, renderOnly };

void cpuFrame(benchmark::State& state, Vantorix::RenderType renderType, bool rotateEveryFrame,
              Part part) {
    const StitchSetup setup =
        vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0)));
    Vantorix stitcher(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                      setup.frameHeight, setup.renderType);
    stitcher.setPipeline(Vantorix::Cpu);
    stitcher.setThreads(static_cast<int>(state.range(1)));
    if (!stitcher.initRenderer(0, nullptr)) {
        state.SkipWithError("initRenderer failed");
        return;
    }
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    vantorix::bench::warmUp(stitcher, frame, panorama);
    int64_t frameNumber = 0;
    for (auto _ : state) {
        if (rotateEveryFrame) {
            vantorix::bench::turnForFrame(stitcher, frameNumber++);
        }
        if (part != Part::renderOnly) {
            stitcher.setData(frame.data());
        }
        if (part != Part::setDataOnly) {
            stitcher.render(panorama.data());
        }
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (part == Part::frame) {
        state.counters["Mpx/s"] =
            benchmark::Counter(frames * setup.outputMegapixels(), benchmark::Counter::kIsRate);
        state.counters["GB/s"] =
            benchmark::Counter(frames * leastBytesMoved(setup) / 1e9, benchmark::Counter::kIsRate);
    }
    state.SetLabel(setup.label());
    stitcher.deInitRenderer();
}

// The bandwidth the same number of threads reach copying a camera frame's bytes from one
// buffer into another in bands, as setData does: GB/s of bytes read plus bytes written.
void frameCopy(benchmark::State& state) {
    const StitchSetup setup =
        vantorix::bench::stitchSetup(Vantorix::Blended, static_cast<int>(state.range(0)));
    vantorix::CpuThreads threads(static_cast<int>(state.range(1)));
    std::vector<uint8_t> from = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> to(from.size(), 0);
    const int bands = threads.count() * 16;
    auto copy = [&](int band, int) {
        const size_t first = from.size() * static_cast<size_t>(band) / bands;
        const size_t last = from.size() * static_cast<size_t>(band + 1) / bands;
        std::memcpy(to.data() + first, from.data() + first, last - first);
    };
    threads.run(bands, copy);
    for (auto _ : state) {
        threads.run(bands, copy);
        benchmark::ClobberMemory();
    }
    state.counters["GB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2.0 * static_cast<double>(from.size()) / 1e9,
        benchmark::Counter::kIsRate);
    state.SetLabel(setup.label());
}

void sizesAndThreads(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"height", "threads"});
    for (const int64_t height : {vantorix::bench::kSmallHeight, vantorix::bench::kMediumHeight}) {
        for (const int64_t threads : {2, 4, 8, 15}) {
            benchmark->Args({height, threads});
        }
    }
    benchmark->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(cpuFrame, Blended, Vantorix::Blended, false, Part::frame)->Apply(sizesAndThreads);
BENCHMARK_CAPTURE(cpuFrame, Blended / Rotating, Vantorix::Blended, true, Part::frame)
    ->Apply(sizesAndThreads);
BENCHMARK_CAPTURE(cpuFrame, Separate, Vantorix::Separate, false, Part::frame)
    ->Apply(sizesAndThreads);
BENCHMARK_CAPTURE(cpuFrame, Separate / Rotating, Vantorix::Separate, true, Part::frame)
    ->Apply(sizesAndThreads);
BENCHMARK_CAPTURE(cpuFrame, Blended / SetDataOnly, Vantorix::Blended, false, Part::setDataOnly)
    ->Apply(sizesAndThreads);
BENCHMARK_CAPTURE(cpuFrame, Blended / RenderOnly, Vantorix::Blended, false, Part::renderOnly)
    ->Apply(sizesAndThreads);
BENCHMARK(frameCopy)->Apply(sizesAndThreads);

}  // namespace
