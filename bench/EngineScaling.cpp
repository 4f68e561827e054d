// Throughput of N independent engines, each driven by a thread of its own (N = 1, 2, 4, 8),
// at 3840x1920 Blended, for both pipelines: how many engines a host should run side by side. The
// engines are initialised one after another on the main thread, where GLFW wants its windows made;
// the main thread then releases the last context (on either road), and each worker's first
// setData makes its own engine's context current; a worker whose engine cannot draw there stops
// the benchmark with an error rather than counting frames that were never drawn. After a warm-up
// every worker stitches frames for a fixed window of wall time; deInitRenderer runs on the main
// thread after the workers have joined.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "RendererStart.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantorix::bench::StitchSetup;

constexpr std::chrono::milliseconds kMeasuringWindow{4000};

// What one worker did inside the window.
struct WorkerResult {
    int64_t frames = 0;
    double seconds = 0.0;  // from the common start to the end of its last frame
    bool drew = false;     // whether its warm-up frames came out as panoramas
};

void workerLoop(Vantorix& engine, const StitchSetup& setup, std::atomic<int>& readyWorkers,
                const std::atomic<bool>& started, const std::atomic<bool>& stopped,
                const Clock::time_point& start, WorkerResult& result) {
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    // The first frame makes this engine's context current here.
    vantorix::bench::warmUp(engine, frame, panorama);
    result.drew = vantorix::bench::hasDrawn(panorama);
    readyWorkers.fetch_add(1);
    while (!started.load()) {
        std::this_thread::yield();
    }
    // A frame under way when the window closes still counts, and so does its time: each
    // worker's rate is its frames over its own busy time.
    while (!stopped.load()) {
        engine.setData(frame.data());
        engine.render(panorama.data());
        ++result.frames;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Lets the main thread's deInitRenderer destroy a context that no live thread holds.
    vantorix::bench::releaseCurrentContext();
}

void independentEngines(benchmark::State& state, Vantorix::Pipeline pipeline) {
    const int engineCount = static_cast<int>(state.range(0));
    const StitchSetup setup = vantorix::bench::stitchSetup(
        Vantorix::Blended, static_cast<int>(vantorix::bench::kMediumHeight));

    std::vector<Vantorix> engines;
    engines.reserve(static_cast<size_t>(engineCount));
    for (int i = 0; i < engineCount; ++i) {
        engines.emplace_back(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                             setup.frameHeight, setup.renderType);
        Vantorix& engine = engines.back();
        engine.setPipeline(pipeline);
        if (!vantorix::bench::startWithRetries([&] { return engine.initRenderer(0, nullptr); })) {
            state.SkipWithError("initRenderer failed (no display?)");
            engines.front().deInitRenderer();
            return;
        }
    }
    vantorix::bench::releaseCurrentContext();

    std::vector<WorkerResult> results(static_cast<size_t>(engineCount));
    for (auto _ : state) {
        std::atomic<int> readyWorkers{0};
        std::atomic<bool> started{false};
        std::atomic<bool> stopped{false};
        Clock::time_point start;
        std::vector<std::thread> workers;
        for (int i = 0; i < engineCount; ++i) {
            workers.emplace_back(workerLoop, std::ref(engines[static_cast<size_t>(i)]),
                                 std::cref(setup), std::ref(readyWorkers), std::cref(started),
                                 std::cref(stopped), std::cref(start),
                                 std::ref(results[static_cast<size_t>(i)]));
        }
        while (readyWorkers.load() < engineCount) {
            std::this_thread::yield();
        }
        start = Clock::now();
        started.store(true);  // publishes start to the workers
        std::this_thread::sleep_for(kMeasuringWindow);
        stopped.store(true);
        for (std::thread& worker : workers) {
            worker.join();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    engines.front().deInitRenderer();
    for (const WorkerResult& result : results) {
        if (!result.drew) {
            state.SkipWithError("an engine drew nothing on its worker thread");
            return;
        }
    }

    double totalFps = 0.0;
    double slowestFps = 0.0;
    for (size_t i = 0; i < results.size(); ++i) {
        const double fps = static_cast<double>(results[i].frames) / results[i].seconds;
        totalFps += fps;
        slowestFps = i == 0 ? fps : std::min(slowestFps, fps);
    }
    state.counters["engines"] = engineCount;
    state.counters["fps_total"] = totalFps;
    state.counters["fps_per_engine"] = totalFps / engineCount;
    state.counters["fps_slowest"] = slowestFps;
    state.counters["Mpx/s"] = totalFps * setup.outputMegapixels();
    state.SetLabel(setup.label());
}

void engineCounts(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("engines")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->Iterations(1)
        ->UseManualTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(independentEngines, TwoPass, Vantorix::TwoPass)->Apply(engineCounts);
BENCHMARK_CAPTURE(independentEngines, Direct, Vantorix::Direct)->Apply(engineCounts);

}  // namespace
