// The whole calibration of simulated cameras at 1920 x 960, against the simulator's truth: both
// image circles within half a pixel, lens 1's angles within 0.15 degrees, and the panorama the
// library stitches with the string found within 1 dB of the one stitched with the true string,
// both measured against the scene the frame was made from. The cameras mix a scene with detail,
// a smooth one (waves) and one with little (a smooth sky and a few soft blobs), daylight and
// dark (a quarter and a third of the light), the three lens types, circles off the middle of
// their halves with radii from 0.4 to 0.5 of the frame height (one cut by the frame's edge),
// lens 1 turned up to 5 degrees about each axis, lens 1 exposed 30 % brighter or darker,
// vignetting, noise and JPEG quality 80. The scene with little detail, dark as well, is
// refused for its texture: the second table.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "CalibrationCases.h"
#include "CalibrationSearch.h"
#include "LibraryPanorama.h"
#include "SceneComparison.h"
#include "Vantorix.h"

namespace {

constexpr int kPanoramaHeight = 480;

// The library's Blended panorama of one frame.
Image stitched(const std::string& calibration, const Image& frame) {
    return libraryPanorama(calibration, frame, kPanoramaHeight);
}

// Lens 1's three angles within 0.15 degrees of the truth (the third read round the circle).
void expectLens1Angles(const vantorix::LensParams& found, const vantorix::LensParams& real) {
    EXPECT_NEAR(found.rotation1, real.rotation1, 0.15);
    EXPECT_NEAR(found.rotation2, real.rotation2, 0.15);
    EXPECT_NEAR(std::remainder(found.rotation3 - real.rotation3, 360.0), 0.0, 0.15);
}

// The panorama stitched with the string found within 1 dB of the true string's, both measured
// against the scene the frame was made from.
void expectPanoramaAsGoodAsTheTruth(const SimulatedCamera& camera, const Image& frame,
                                    const vantorix::Calibration& found) {
    const Image scene = renderScene(camera.scene, 2 * kPanoramaHeight, kPanoramaHeight);
    const double withTruth = psnr(stitched(camera.calibration, frame), scene);
    const std::string text = calibrationText(found);
    const double withFound = psnr(stitched(text, frame), scene);
    std::printf("%s: %s\n  panorama %.2f dB with the true string, %.2f dB with the string found\n",
                camera.name, text.c_str(), withTruth, withFound);
    EXPECT_GT(withFound, withTruth - 1.0);
}

const SimulatedCamera kCameras[] = {
    // name, truth, frame size, scene, brightness, lens 1's exposure, vignetting, surround,
    // noise, JPEG quality
    {"SampleDaylightType4",
     "2_455.3_478.6_481.2_0_0_90_452.8_1441.7_476.9_4.2_-3.1_93.7_1920_960_4", 1920, 960,
     SceneKind::Sample, 1.0, 1.3, 0.2, 0.0, 2.0, 80},
    {"SampleDarkType2", "2_402.4_470.2_488.9_0_0_0_398.1_1450.5_472.3_-3.3_4.6_-2.4_1920_960_2",
     1920, 960, SceneKind::Sample, 0.25, 0.7, 0.4, 0.0, 1.5, 80},
    {"WavesDaylightType5CutByTheEdge",
     "2_470.2_484.5_470.3_1_-2_0.5_469.6_1437.2_492.8_2.5_-4.8_4.9_1920_960_5", 1920, 960,
     SceneKind::Waves, 1.0, 0.7, 0.2, 0.0, 2.0, 80},
    {"LowTextureDaylightType4",
     "2_461.2_482.6_476.4_0_0_0_453.8_1436.8_485.4_-4.9_2.2_-3.6_1920_960_4", 1920, 960,
     SceneKind::LowTexture, 0.8, 1.3, 0.3, 35.0, 2.0, 80},
    {"LowTextureOvercastType5",
     "2_438.7_476.1_479.8_0_0_0_444.2_1445.3_474.6_3.8_4.7_-4.2_1920_960_5", 1920, 960,
     SceneKind::LowTexture, 0.8, 0.7, 0.3, 0.0, 1.5, 80},
    {"WavesDarkType4", "2_428.4_481.7_470.5_0_0_0_432.6_1440.2_486.1_-2.7_-4.4_4.6_1920_960_4",
     1920, 960, SceneKind::Waves, 0.35, 1.3, 0.3, 0.0, 1.5, 80},
};

class CalibrationTable : public ::testing::TestWithParam<SimulatedCamera> {};

TEST_P(CalibrationTable, RecoversTheCameraAndItsPanorama) {
    const SimulatedCamera& camera = GetParam();
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const Image frame = cameraFrame(camera);
    SearchSettings settings;
    settings.lensTypes = {truth.lens0.lensType};
    settings.lens0 = {truth.lens0.rotation1, truth.lens0.rotation2, truth.lens0.rotation3};
    const CalibrationResult result = searchCalibration({luminanceOf(frame)}, settings);
    std::printf("%s\n", result.confidence.figures.c_str());
    ASSERT_TRUE(result.confident) << result.problem;

    const vantorix::LensParams* found[2] = {&result.calibration.lens0, &result.calibration.lens1};
    const vantorix::LensParams* real[2] = {&truth.lens0, &truth.lens1};
    for (int lens = 0; lens < 2; ++lens) {
        EXPECT_NEAR(found[lens]->centerX, real[lens]->centerX, 0.5) << "lens " << lens;
        EXPECT_NEAR(found[lens]->centerY, real[lens]->centerY, 0.5) << "lens " << lens;
        EXPECT_NEAR(found[lens]->radius, real[lens]->radius, 0.5) << "lens " << lens;
    }
    expectLens1Angles(result.calibration.lens1, truth.lens1);
    expectPanoramaAsGoodAsTheTruth(camera, frame, result.calibration);
}

INSTANTIATE_TEST_SUITE_P(Cameras, CalibrationTable, ::testing::ValuesIn(kCameras),
                         [](const auto& info) { return std::string(info.param.name); });

// Cameras with lenses of the fisheye families, whose field of view the calibration names: with
// the family given, the field of view is found, with everything else as above. The smooth,
// dark waves agree at the frame's own size too little to be trusted (a correlation of 0.25:
// their detail there is mostly noise), so that answer, though right, is refused.
struct FamilyCamera {
    SimulatedCamera camera;
    bool confident;
};

const FamilyCamera kFamilyCameras[] = {
    {{"EquisolidSample",
      "2_455.3_478.6_481.2_0_0_0_452.8_1441.7_476.9_2.2_-3.1_1.7_1920_960_17_200", 1920, 960,
      SceneKind::Sample, 1.0, 1.3, 0.2, 0.0, 2.0, 80},
     true},
    {{"EquidistantWaves",
      "2_462.4_476.2_481.9_0_0_0_458.1_1444.5_478.3_-3.3_4.6_-2.4_1920_960_16_228", 1920, 960,
      SceneKind::Waves, 0.6, 0.7, 0.3, 0.0, 1.5, 80},
     false},
    {{"StereographicSample",
      "2_446.7_478.1_476.8_0_0_0_451.2_1442.3_480.6_3.8_4.7_-4.2_1920_960_18_214", 1920, 960,
      SceneKind::Sample, 0.5, 1.3, 0.3, 0.0, 1.5, 80},
     true},
};

class FamilyTable : public ::testing::TestWithParam<FamilyCamera> {};

TEST_P(FamilyTable, FindsTheFieldOfView) {
    const SimulatedCamera& camera = GetParam().camera;
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const Image frame = cameraFrame(camera);
    SearchSettings settings;
    settings.lensTypes = {truth.lens0.lensType};
    const auto begin = std::chrono::steady_clock::now();
    const CalibrationResult result = searchCalibration({luminanceOf(frame)}, settings);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (const TypeTrial& trial : result.trials) {
        std::printf("type %d, field of view %.2f: correlation %.4f\n", trial.lensType,
                    trial.fieldOfView, trial.orientation.fitCorrelation);
    }
    std::printf("%.1f s; %s\n", seconds, result.confidence.figures.c_str());
    ASSERT_TRUE(result.circlesFound);
    EXPECT_EQ(result.confident, GetParam().confident) << result.problem;
    EXPECT_EQ(result.calibration.lens0.lensType, truth.lens0.lensType);
    EXPECT_NEAR(result.calibration.lens0.fieldOfView, truth.lens0.fieldOfView, 0.5);
    expectLens1Angles(result.calibration.lens1, truth.lens1);
    expectPanoramaAsGoodAsTheTruth(camera, frame, result.calibration);
}

INSTANTIATE_TEST_SUITE_P(Cameras, FamilyTable, ::testing::ValuesIn(kFamilyCameras),
                         [](const auto& info) { return std::string(info.param.camera.name); });

// With a start whose field of view is 6 degrees off, the field of view is searched near it and
// found within half a degree, with lens 1's angles; kept as given, it stays the start's and the
// answer is refused.
TEST(FamilyStart, FieldOfViewSearchedNearTheStartOrKept) {
    const SimulatedCamera& camera = kFamilyCameras[0].camera;
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const Image frame = cameraFrame(camera);
    SearchSettings settings;
    settings.lensTypes = {truth.lens0.lensType};
    settings.haveStart = true;
    settings.lens1Start = {truth.lens1.rotation1 + 2.0, truth.lens1.rotation2 - 2.0,
                           truth.lens1.rotation3 + 3.0};
    settings.startFieldOfView = truth.lens0.fieldOfView - 6.0;
    const CalibrationResult searched = searchCalibration({luminanceOf(frame)}, settings);
    std::printf("searched from %.2f: %.2f; %s\n", settings.startFieldOfView,
                searched.calibration.lens0.fieldOfView, searched.confidence.figures.c_str());
    ASSERT_TRUE(searched.confident) << searched.problem;
    EXPECT_NEAR(searched.calibration.lens0.fieldOfView, truth.lens0.fieldOfView, 0.5);
    expectLens1Angles(searched.calibration.lens1, truth.lens1);

    settings.keepFieldOfView = true;
    const CalibrationResult kept = searchCalibration({luminanceOf(frame)}, settings);
    EXPECT_FLOAT_EQ(kept.calibration.lens0.fieldOfView, truth.lens0.fieldOfView - 6.0f);
    EXPECT_FALSE(kept.confident) << "6 degrees off is not the camera";
}

// Dark and smooth: so little of the overlap shows detail above the noise that the few
// features left could turn lens 1 by tenths of a degree unseen. Such frames are refused, with
// the reason, rather than calibrated wrongly.
const SimulatedCamera kTooDark[] = {
    {"LowTextureDarkType5", "2_438.7_476.1_479.8_0_0_0_444.2_1445.3_474.6_3.8_4.7_-4.2_1920_960_5",
     1920, 960, SceneKind::LowTexture, 0.3, 0.7, 0.3, 0.0, 1.5, 80},
    {"WavesDarkType2", "2_402.4_470.2_488.9_0_0_0_398.1_1450.5_472.3_-3.3_4.6_-2.4_1920_960_2",
     1920, 960, SceneKind::Waves, 0.25, 0.7, 0.4, 0.0, 1.5, 80},
};

class TooDarkToCalibrate : public ::testing::TestWithParam<SimulatedCamera> {};

TEST_P(TooDarkToCalibrate, IsRefusedForItsTexture) {
    const SimulatedCamera& camera = GetParam();
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    SearchSettings settings;
    settings.lensTypes = {truth.lens0.lensType};
    const CalibrationResult result =
        searchCalibration({luminanceOf(cameraFrame(camera))}, settings);
    EXPECT_TRUE(result.circlesFound);
    EXPECT_FALSE(result.confident);
    EXPECT_NE(result.problem.find("too little texture"), std::string::npos) << result.problem;
}

INSTANTIATE_TEST_SUITE_P(Cameras, TooDarkToCalibrate, ::testing::ValuesIn(kTooDark),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
