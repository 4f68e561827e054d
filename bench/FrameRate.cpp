// Steady-state frame rate: setData + render of one engine, frame after frame, for the three
// pipelines (Cpu on every usable core) and both render types at panorama heights 960, 1920 and
// 2880, with the identity view and with a new view rotation before every frame (as a stabiliser
// sends them). Reports frames and output megapixels per second of wall time; the CPU column is the
// whole process's CPU time (the software rasteriser works on threads of its own).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "RendererStart.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using vantorix::bench::StitchSetup;

// Frames drawn before timing starts: the first frames compile shader variants and fault in
// the driver's buffers.

void steadyStateFrame(benchmark::State& state, Vantorix::RenderType renderType,
                      Vantorix::Pipeline pipeline, bool rotateEveryFrame) {
    const StitchSetup setup =
        vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0)));
    Vantorix stitcher(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                      setup.frameHeight, setup.renderType);
    stitcher.setPipeline(pipeline);
    if (!vantorix::bench::startWithRetries([&] { return stitcher.initRenderer(0, nullptr); })) {
        state.SkipWithError("initRenderer failed (no display?)");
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
        stitcher.setData(frame.data());
        stitcher.render(panorama.data());
        benchmark::ClobberMemory();
    }

    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["Mpx/s"] =
        benchmark::Counter(frames * setup.outputMegapixels(), benchmark::Counter::kIsRate);
    state.SetLabel(setup.label());
    stitcher.deInitRenderer();
}

void frameSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("height")
        ->Arg(vantorix::bench::kSmallHeight)
        ->Arg(vantorix::bench::kMediumHeight)
        ->Arg(vantorix::bench::kLargeHeight)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(steadyStateFrame, TwoPass / Blended, Vantorix::Blended, Vantorix::TwoPass, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Direct / Blended, Vantorix::Blended, Vantorix::Direct, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, TwoPass / Blended / Rotating, Vantorix::Blended,
                  Vantorix::TwoPass, true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Direct / Blended / Rotating, Vantorix::Blended,
                  Vantorix::Direct, true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Cpu / Blended, Vantorix::Blended, Vantorix::Cpu, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Cpu / Blended / Rotating, Vantorix::Blended, Vantorix::Cpu,
                  true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, TwoPass / Separate, Vantorix::Separate, Vantorix::TwoPass,
                  false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Direct / Separate, Vantorix::Separate, Vantorix::Direct, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, TwoPass / Separate / Rotating, Vantorix::Separate,
                  Vantorix::TwoPass, true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Direct / Separate / Rotating, Vantorix::Separate,
                  Vantorix::Direct, true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Cpu / Separate, Vantorix::Separate, Vantorix::Cpu, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(steadyStateFrame, Cpu / Separate / Rotating, Vantorix::Separate, Vantorix::Cpu,
                  true)
    ->Apply(frameSizes);

}  // namespace
