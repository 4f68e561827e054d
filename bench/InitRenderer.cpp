// initRenderer time for the pipelines and render types at the three panorama heights: once as the
// first engine of the process (GLFW starts, the driver loads) and once as a further engine while
// another one keeps GLFW running, which is what each extra engine of a multi-engine host pays;
// and start-up to the first frame drawn, Cpu beside Direct.
// Only the successful initRenderer call is timed (manual time); retried starts are not.
// scripts/bench.sh runs it on both context roads. On the EGL road the display stays
// initialised for the life of the process, so after the first round a "first" engine pays
// for its context and objects alone, as a further one does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "RendererStart.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using vantorix::bench::StitchSetup;

StitchSetup setupOf(const benchmark::State& state, Vantorix::RenderType renderType) {
    return vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0)));
}

Vantorix makeStitcher(const StitchSetup& setup, Vantorix::Pipeline pipeline) {
    Vantorix stitcher(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                      setup.frameHeight, setup.renderType);
    stitcher.setPipeline(pipeline);
    return stitcher;
}

// Starts the stitcher and returns the seconds of the initRenderer call that succeeded, or a
// negative value when none did.
double timedInit(Vantorix& stitcher) {
    using Clock = std::chrono::steady_clock;
    double seconds = 0.0;
    const bool initialised = vantorix::bench::startWithRetries([&] {
        const Clock::time_point start = Clock::now();
        const bool success = stitcher.initRenderer(0, nullptr);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return success;
    });
    return initialised ? seconds : -1.0;
}

void initFirstEngine(benchmark::State& state, Vantorix::RenderType renderType,
                     Vantorix::Pipeline pipeline) {
    const StitchSetup setup = setupOf(state, renderType);
    for (auto _ : state) {
        Vantorix stitcher = makeStitcher(setup, pipeline);
        const double seconds = timedInit(stitcher);
        stitcher.deInitRenderer();  // GLFW ends, so the next round starts from nothing again
        if (seconds < 0.0) {
            state.SkipWithError("initRenderer failed (no display?)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(setup.label());
}

void initFurtherEngine(benchmark::State& state, Vantorix::RenderType renderType,
                       Vantorix::Pipeline pipeline) {
    const StitchSetup setup = setupOf(state, renderType);
    for (auto _ : state) {
        Vantorix running = makeStitcher(setup, pipeline);
        const double runningSeconds = timedInit(running);
        Vantorix stitcher = makeStitcher(setup, pipeline);
        const double seconds = runningSeconds < 0.0 ? -1.0 : timedInit(stitcher);
        stitcher.deInitRenderer();  // ends both engines' contexts
        if (seconds < 0.0) {
            state.SkipWithError("initRenderer failed (no display?)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(setup.label());
}

// Start-up to the first frame, as a tool meets it: initRenderer, then the first setData and
// render (the Cpu pipeline makes its grid there), each in a fresh engine.
void startToFirstFrame(benchmark::State& state, Vantorix::RenderType renderType,
                       Vantorix::Pipeline pipeline) {
    using Clock = std::chrono::steady_clock;
    const StitchSetup setup = setupOf(state, renderType);
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    for (auto _ : state) {
        Vantorix stitcher = makeStitcher(setup, pipeline);
        const double initSeconds = timedInit(stitcher);
        if (initSeconds < 0.0) {
            state.SkipWithError("initRenderer failed (no display?)");
            break;
        }
        const Clock::time_point started = Clock::now();
        stitcher.setData(frame.data());
        stitcher.render(panorama.data());
        const Clock::time_point drawn = Clock::now();
        stitcher.deInitRenderer();
        // The init as timedInit measured it (not its retries), then the first frame.
        state.SetIterationTime(initSeconds +
                               std::chrono::duration<double>(drawn - started).count());
    }
    state.SetLabel(setup.label());
}

void initSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("height")
        ->Arg(vantorix::bench::kSmallHeight)
        ->Arg(vantorix::bench::kMediumHeight)
        ->Arg(vantorix::bench::kLargeHeight)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseManualTime();
}

BENCHMARK_CAPTURE(initFirstEngine, TwoPass / Blended, Vantorix::Blended, Vantorix::TwoPass)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFirstEngine, Direct / Blended, Vantorix::Blended, Vantorix::Direct)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFirstEngine, TwoPass / Separate, Vantorix::Separate, Vantorix::TwoPass)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFirstEngine, Direct / Separate, Vantorix::Separate, Vantorix::Direct)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFurtherEngine, TwoPass / Blended, Vantorix::Blended, Vantorix::TwoPass)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFurtherEngine, Direct / Blended, Vantorix::Blended, Vantorix::Direct)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFirstEngine, Cpu / Blended, Vantorix::Blended, Vantorix::Cpu)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(initFirstEngine, Cpu / Separate, Vantorix::Separate, Vantorix::Cpu)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(startToFirstFrame, Cpu / Blended, Vantorix::Blended, Vantorix::Cpu)
    ->Apply(initSizes);
BENCHMARK_CAPTURE(startToFirstFrame, Direct / Blended, Vantorix::Blended, Vantorix::Direct)
    ->Apply(initSizes);

}  // namespace
