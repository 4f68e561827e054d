// What the exposure follower shared by several engines costs a frame: the stitch tool's lead
// handle (the Cpu pipeline with matching on, its own two threads, a panorama it never draws)
// measuring a 3840 x 1920 camera frame, as the reader's side does for every frame of a stream
// before any engine takes it. One follow after another, since the reader runs them so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ExposureLead.h"
#include "Image.h"
#include "StitchSetup.h"

namespace {

// The patterned frame as it is, and with lens 1 a third darker, so that the gains are far
// from 1 and the lead copies the frame through its gain tables (as it does for most frames
// of a real camera) instead of a plain copy.
void exposureLead(benchmark::State& state, bool darkerLens) {
    const vantorix::bench::StitchSetup setup =
        vantorix::bench::stitchSetup(Vantorix::Blended, vantorix::bench::kMediumHeight);
    ExposureLead lead(vantorix::bench::kCalibration, setup.frameWidth, setup.frameHeight,
                      setup.renderType);
    if (!lead.started()) {
        state.SkipWithError("the lead handle did not start");
        return;
    }
    Image frame = makeImage(setup.frameWidth, setup.frameHeight);
    const std::vector<uint8_t> pattern = vantorix::bench::patternedCameraFrame(setup);
    std::copy(pattern.begin(), pattern.end(), frame.pixels.begin());
    if (darkerLens) {
        // Lens 1's circle is centred on the right half.
        for (int y = 0; y < frame.height; ++y) {
            uint8_t* row = frame.row(y);
            for (int x = frame.width / 2; x < frame.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    row[3 * x + c] = static_cast<uint8_t>(row[3 * x + c] * 2 / 3);
                }
            }
        }
    }
    FrameExposure exposure;
    for (auto _ : state) {
        exposure = lead.follow(frame);
        benchmark::DoNotOptimize(exposure);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lens1_green_gain"] = exposure.gains[4];
    state.SetLabel(setup.label());
}

void timing(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(exposureLead, Pattern, false)->Apply(timing);
BENCHMARK_CAPTURE(exposureLead, DarkerLens1, true)->Apply(timing);

}  // namespace
