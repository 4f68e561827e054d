// The calibration tool's search on the sample camera's frame at 1920 x 960 and 3840 x 1920:
// with the lens type given (--lens-type 4), with the three fixed types ranked first, and with
// every lens type ranked as the tool does without --lens-type. Circles and overlap together, from
// the frame's luminance; reading and decoding the picture are not counted. No display is needed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CalibrationSearch.h"
#include "CameraSimulator.h"
#include "SampleScene.h"

namespace {

LuminancePlane sampleFrame(int width, int height) {
    vantorix::Calibration calibration;
    vantorix::parseCalibration(kSampleCalibration, calibration);  // its echo is diverted
    const Image scene = renderSampleScene(height, height / 2);
    return luminanceOf(simulateCameraFrame(scene, calibration, width, height));
}

void calibrate(benchmark::State& state, std::vector<int> lensTypes) {
    const int width = static_cast<int>(state.range(0));
    const std::vector<LuminancePlane> frames = {sampleFrame(width, width / 2)};
    SearchSettings settings;
    settings.lensTypes = lensTypes;
    settings.lens0 = {0.0, 0.0, 90.0};
    bool confident = true;
    for (auto _ : state) {
        const CalibrationResult result = searchCalibration(frames, settings);
        confident = confident && result.confident;
        benchmark::DoNotOptimize(result.calibration.lens1.rotation1);
    }
    if (!confident) {
        state.SkipWithError("not confident on the sample");
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(width / 2));
}

BENCHMARK_CAPTURE(calibrate, LensType4, std::vector<int>{4})
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(calibrate, TypesRanked, std::vector<int>{2, 4, 5})
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);
// The tool's default: every lens type of the library, each family with its field of view.
BENCHMARK_CAPTURE(calibrate, EveryLensType, std::vector<int>{2, 4, 5, 16, 17, 18})
    ->Arg(1920)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
