// What exposure costs a frame: setData + render of one engine at a 3840 x 1920 camera frame and
// panorama, for the three pipelines, with exposure off (the default path), with gains set by
// hand (OpenGL: the gain pass alone), with gains and a fall-off towards the rims set by hand
// (the gain pass finding each texel's rim step, and larger tables) and with matching on
// (OpenGL: the measurement pass, its read a frame late and the gain pass; Cpu: the measurement
// on the processor and the gained copy). The difference to "Off" is the cost per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "RendererStart.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

enum class Exposure { Off, Gains, FallOff, Matching };

void exposureFrame(benchmark::State& state, Vantorix::Pipeline pipeline, Exposure exposure) {
    const vantorix::bench::StitchSetup setup =
        vantorix::bench::stitchSetup(Vantorix::Blended, vantorix::bench::kMediumHeight);
    Vantorix stitcher(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                      setup.frameHeight, setup.renderType);
    stitcher.setPipeline(pipeline);
    if (!vantorix::bench::startWithRetries([&] { return stitcher.initRenderer(0, nullptr); })) {
        state.SkipWithError("initRenderer failed (no display?)");
        return;
    }
    const float gains[6] = {1.05f, 1.0f, 0.97f, 0.9f, 1.0f, 1.1f};
    const float fallOff[6] = {0.4f, 0.3f, 0.25f, 0.4f, 0.3f, 0.25f};
    if (exposure == Exposure::Gains || exposure == Exposure::FallOff) {
        stitcher.setLensGains(gains);
    }
    if (exposure == Exposure::FallOff) {
        stitcher.setLensFallOff(fallOff);
    }
    stitcher.setExposureMatching(exposure == Exposure::Matching);
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    // The first frames build the exposure programs and textures.
    vantorix::bench::warmUp(stitcher, frame, panorama);
    for (auto _ : state) {
        stitcher.setData(frame.data());
        stitcher.render(panorama.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(setup.label());
    stitcher.deInitRenderer();
}

void timing(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(exposureFrame, TwoPass / Off, Vantorix::TwoPass, Exposure::Off)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, TwoPass / Gains, Vantorix::TwoPass, Exposure::Gains)
    ->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, TwoPass / FallOff, Vantorix::TwoPass, Exposure::FallOff)
    ->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, TwoPass / Matching, Vantorix::TwoPass, Exposure::Matching)
    ->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Direct / Off, Vantorix::Direct, Exposure::Off)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Direct / Gains, Vantorix::Direct, Exposure::Gains)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Direct / FallOff, Vantorix::Direct, Exposure::FallOff)
    ->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Direct / Matching, Vantorix::Direct, Exposure::Matching)
    ->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Cpu / Off, Vantorix::Cpu, Exposure::Off)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Cpu / Gains, Vantorix::Cpu, Exposure::Gains)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Cpu / FallOff, Vantorix::Cpu, Exposure::FallOff)->Apply(timing);
BENCHMARK_CAPTURE(exposureFrame, Cpu / Matching, Vantorix::Cpu, Exposure::Matching)->Apply(timing);

}  // namespace
