// Resident memory of engines: before construction, after initRenderer and after a few frames,
// for both render types at the three panorama heights (one engine, and one Cpu engine), and
// for 1, 2, 4 and 8 engines at height 1920 Blended, which shows what each further engine adds.
// Every case runs in a child process of its own, so that no earlier case's driver state or
// freed-but-kept heap counts; the parent never starts a context. The host's frame and panorama
// buffers are allocated and touched before the first reading, so the figures are the
// library's and the driver's alone. scripts/bench.sh runs it on both context roads
// (VANTORIX_PLATFORM).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "RendererStart.h"
#include "ResidentMemory.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using vantorix::bench::ResidentMemory;
using vantorix::bench::StitchSetup;

constexpr int kFramesPerEngine = 5;

struct MemoryReadings {
    ResidentMemory beforeConstruction;
    ResidentMemory afterInit;
    ResidentMemory afterFrames;
    bool initialised = false;
};

// The child's work: engineCount engines of one setup, initialised one after another and then
// driven in turns on this thread.
MemoryReadings measureEngines(const StitchSetup& setup, int engineCount,
                              Vantorix::Pipeline pipeline) {
    MemoryReadings readings;
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes, 1);
    std::vector<Vantorix> engines;
    engines.reserve(static_cast<size_t>(engineCount));
    readings.beforeConstruction = vantorix::bench::residentMemory();

    readings.initialised = true;
    for (int i = 0; i < engineCount; ++i) {
        engines.emplace_back(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                             setup.frameHeight, setup.renderType);
        Vantorix& engine = engines.back();
        engine.setPipeline(pipeline);
        readings.initialised = readings.initialised && vantorix::bench::startWithRetries([&] {
                                   return engine.initRenderer(0, nullptr);
                               });
    }
    readings.afterInit = vantorix::bench::residentMemory();
    if (readings.initialised) {
        for (int frameIndex = 0; frameIndex < kFramesPerEngine; ++frameIndex) {
            for (Vantorix& engine : engines) {
                engine.setData(frame.data());
                engine.render(panorama.data());
            }
        }
    }
    readings.afterFrames = vantorix::bench::residentMemory();
    if (!engines.empty()) {
        engines.front().deInitRenderer();
    }
    return readings;
}

// Runs measureEngines in a child process and brings its readings back through a pipe.
bool measureInChild(const StitchSetup& setup, int engineCount, Vantorix::Pipeline pipeline,
                    MemoryReadings& readings) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    if (child == 0) {
        ::close(channel[0]);
        const MemoryReadings childReadings = measureEngines(setup, engineCount, pipeline);
        const ssize_t written = ::write(channel[1], &childReadings, sizeof childReadings);
        ::_exit(written == static_cast<ssize_t>(sizeof childReadings) ? 0 : 1);
    }
    ::close(channel[1]);
    size_t received = 0;
    char* bytes = reinterpret_cast<char*>(&readings);
    while (received < sizeof readings) {
        const ssize_t count = ::read(channel[0], bytes + received, sizeof readings - received);
        if (count <= 0) {
            break;
        }
        received += static_cast<size_t>(count);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return received == sizeof readings && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void reportReadings(benchmark::State& state, const MemoryReadings& readings, int engineCount) {
    using vantorix::bench::mebibytes;
    const double before = mebibytes(readings.beforeConstruction.totalBytes);
    const double afterFrames = mebibytes(readings.afterFrames.totalBytes);
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_init_MiB"] = mebibytes(readings.afterInit.totalBytes);
    state.counters["rss_frames_MiB"] = afterFrames;
    state.counters["per_engine_MiB"] = (afterFrames - before) / engineCount;
    state.counters["anon_per_engine_MiB"] =
        (mebibytes(readings.afterFrames.anonymousBytes) -
         mebibytes(readings.beforeConstruction.anonymousBytes)) /
        engineCount;
}

void measure(benchmark::State& state, const StitchSetup& setup, int engineCount,
             Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    MemoryReadings readings;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!measureInChild(setup, engineCount, pipeline, readings) || !readings.initialised) {
            state.SkipWithError("child failed or initRenderer failed (no display?)");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reportReadings(state, readings, engineCount);
    state.SetLabel(setup.label());
}

void oneEngine(benchmark::State& state, Vantorix::RenderType renderType) {
    measure(state, vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0))), 1);
}

// The Cpu pipeline's engine on every usable core: its frame copy, tables, grid and threads.
void cpuEngine(benchmark::State& state, Vantorix::RenderType renderType) {
    measure(state, vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0))), 1,
            Vantorix::Cpu);
}

void severalEngines(benchmark::State& state) {
    measure(state,
            vantorix::bench::stitchSetup(Vantorix::Blended,
                                         static_cast<int>(vantorix::bench::kMediumHeight)),
            static_cast<int>(state.range(0)));
}

// The time column is the child's whole life (start, init, frames, exit), for orientation only.
void oneRun(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(oneEngine, Blended, Vantorix::Blended)
    ->ArgName("height")
    ->Arg(vantorix::bench::kSmallHeight)
    ->Arg(vantorix::bench::kMediumHeight)
    ->Arg(vantorix::bench::kLargeHeight)
    ->Apply(oneRun);
BENCHMARK_CAPTURE(oneEngine, Separate, Vantorix::Separate)
    ->ArgName("height")
    ->Arg(vantorix::bench::kSmallHeight)
    ->Arg(vantorix::bench::kMediumHeight)
    ->Arg(vantorix::bench::kLargeHeight)
    ->Apply(oneRun);
BENCHMARK_CAPTURE(cpuEngine, Cpu / Blended, Vantorix::Blended)
    ->ArgName("height")
    ->Arg(vantorix::bench::kSmallHeight)
    ->Arg(vantorix::bench::kMediumHeight)
    ->Arg(vantorix::bench::kLargeHeight)
    ->Apply(oneRun);
BENCHMARK_CAPTURE(cpuEngine, Cpu / Separate, Vantorix::Separate)
    ->ArgName("height")
    ->Arg(vantorix::bench::kMediumHeight)
    ->Apply(oneRun);
BENCHMARK(severalEngines)->ArgName("engines")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Apply(oneRun);

}  // namespace
