// The image circles of simulated cameras, found from the frame alone, against the circles the
// simulator drew; and frames without two circles, refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CalibrationCases.h"
#include "CircleFit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The points of a circle with a few far-off strays: the fit keeps the circle and marks the
// strays.
TEST(CircleFitTest, RobustFitSetsStraysAside) {
    std::vector<RimPoint> points;
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0.0, 0.2);
    for (int k = 0; k < 300; ++k) {
        const double angle = 2.0 * kPi * k / 300.0;
        const double r = k % 10 == 0 ? 380.0 + 3.0 * (k % 7) : 412.5 + jitter(random);
        points.push_back({700.25 + r * std::cos(angle), 455.75 + r * std::sin(angle), false});
    }
    Circle circle;
    double residual = 0.0;
    double centreSpread = 0.0;
    double radiusSpread = 0.0;
    ASSERT_TRUE(fitCircle(points, circle, residual, centreSpread, radiusSpread));
    EXPECT_NEAR(circle.centerX, 700.25, 0.05);
    EXPECT_NEAR(circle.centerY, 455.75, 0.05);
    EXPECT_NEAR(circle.radius, 412.5, 0.05);
    EXPECT_NEAR(residual, 0.2, 0.05);
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_EQ(points[k].inlier, k % 10 != 0) << k;
    }
}

}  // namespace

namespace {

// Cameras whose circles the tests find, from the simulator's truth. Radii 0.4 to 0.5 of the
// frame height, centres off the middle of their halves, circles cut by the frame's edge and
// touching each other, in daylight and dark, with vignetting, a grey surround, noise and JPEG.
const SimulatedCamera kCircleCameras[] = {
    {"SampleDaylight", "2_455.3_478.6_481.2_0_0_90_452.8_1441.7_476.9_1_-2_91_1920_960_4", 1920,
     960, SceneKind::Sample, 1.0, 1.3, 0.0, 0.0, 2.0, 80},
    {"WavesDarkVignetted", "2_402.4_470.2_488.9_0_0_0_398.1_1450.5_472.3_-3_4_2_1920_960_2", 1920,
     960, SceneKind::Waves, 0.25, 0.7, 0.4, 0.0, 1.5, 80},
    {"CutByTheEdgeAndTouching", "2_480.2_484.5_470.3_0_0_0_479.6_1437.2_492.8_2_2_2_1920_960_5",
     1920, 960, SceneKind::Waves, 1.0, 1.0, 0.2, 0.0, 2.0, 80},
    {"GreySurroundLowTexture", "2_230.6_241.3_238.2_0_0_0_226.9_718.4_242.7_0_0_0_960_480_4", 960,
     480, SceneKind::LowTexture, 0.8, 1.2, 0.3, 35.0, 2.0, 80},
};

class CircleCameraTest : public ::testing::TestWithParam<SimulatedCamera> {};

TEST_P(CircleCameraTest, FindsBothCirclesWithinHalfAPixel) {
    const SimulatedCamera& camera = GetParam();
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const CirclePair pair = findImageCircles(luminanceOf(cameraFrame(camera)));
    const vantorix::LensParams* lenses[2] = {&truth.lens0, &truth.lens1};
    for (int lens = 0; lens < 2; ++lens) {
        const CircleFinding& finding = pair.lens[lens];
        ASSERT_TRUE(finding.found) << "lens " << lens << ": " << finding.problem;
        EXPECT_NEAR(finding.circle.centerX, lenses[lens]->centerX, 0.5) << "lens " << lens;
        EXPECT_NEAR(finding.circle.centerY, lenses[lens]->centerY, 0.5) << "lens " << lens;
        EXPECT_NEAR(finding.circle.radius, lenses[lens]->radius, 0.5) << "lens " << lens;
        std::printf("%s lens %d: error %.3f %.3f %.3f px, %d of %d rays, residual %.3f\n",
                    camera.name, lens, finding.circle.centerX - lenses[lens]->centerX,
                    finding.circle.centerY - lenses[lens]->centerY,
                    finding.circle.radius - lenses[lens]->radius, finding.inliers, finding.raysCast,
                    finding.residual);
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, CircleCameraTest, ::testing::ValuesIn(kCircleCameras),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
