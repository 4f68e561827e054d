// Lens 1's angles found from the overlap of simulated cameras, against the angles the
// simulator used; the turn of the fitting code against the lens model's own mapping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "CalibrationCases.h"
#include "CalibrationConfidence.h"
#include "CircleFit.h"
#include "FisheyeMapping.h"
#include "OverlapMatch.h"

namespace {

// Checks the fit of lens 1's orientation at two levels. The first test compares two descriptions
// of the same lens geometry directly, with no picture involved. The second runs the whole chain
// once per simulated camera: render a frame, find both image circles in it, feed those measured
// circles to the overlap match, then pass the finding to the confidence decision. The simulator's
// own calibration supplies what the match is not asked to find, and serves as the truth its angles
// are held against.
constexpr double kPi = 3.14159265358979323846;

// A lens-frame direction turned back to the world by the fitting code's turn must land where
// the lens model puts it: at the polar position of its angles round the centre.
TEST(OverlapMatchTest, TurnAgreesWithTheLensModel) {
    const struct {
        double rotation1, rotation2, rotation3;
    } kAngles[] = {{0, 0, 0}, {4, -3, 2}, {-5, 5, 91}, {30, -20, -170}};
    // The angles are whole numbers, so the casts to float lose nothing and both sides start from
    // exactly the same rotation; the 1e-6 pixel tolerance relies on that.
    for (const auto& a : kAngles) {
        vantorix::LensParams lens;
        lens.centerX = 700.0f;
        lens.centerY = 480.0f;
        lens.radius = 450.0f;
        lens.rotation1 = static_cast<float>(a.rotation1);
        lens.rotation2 = static_cast<float>(a.rotation2);
        lens.rotation3 = static_cast<float>(a.rotation3);
        lens.lensType = 4;
        const FisheyeMapping model(lens);
        const Turn turn = lensOrientation({a.rotation1, a.rotation2, a.rotation3});
        // 100 degrees lies behind the lens plane: cos(100°) is about -0.17, so the lens-frame z
        // turns negative there.
        for (const double offAxis : {20.0, 75.0, 100.0}) {
            for (const double around : {10.0, 135.0, 250.0}) {
                const double t = offAxis * kPi / 180.0;
                const double p = around * kPi / 180.0;
                // Unit vector with z along the optical axis; `around` is counted from the lens's x
                // towards its y.
                const double l[3] = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p),
                                     std::cos(t)};
                Direction world;
                // Multiplies by the transpose of turn.m, which for a rotation is its inverse:
                // turn.m itself takes world to lens.
                world.x = turn.m[0][0] * l[0] + turn.m[1][0] * l[1] + turn.m[2][0] * l[2];
                world.y = turn.m[0][1] * l[0] + turn.m[1][1] * l[1] + turn.m[2][1] * l[2];
                world.z = turn.m[0][2] * l[0] + turn.m[1][2] * l[1] + turn.m[2][2] * l[2];
                const FramePoint point = model.toFrame(world);
                // Scaled so that 118 degrees off the axis falls on the circle's edge, r = 450.
                const double r =
                    450.0 * model.radialPolynomial(offAxis) / model.radialPolynomial(118.0);
                EXPECT_NEAR(point.x, 700.0 + r * std::cos(p), 1e-6) << offAxis << " " << around;
                EXPECT_NEAR(point.y, 480.0 + r * std::sin(p), 1e-6) << offAxis << " " << around;
            }
        }
    }
}

// In each camera lens 1 is turned from the starting guess by less than 5 degrees about each angle;
// SampleType4, for example, by 4.2, -3.1 and 93.7 - 90 = 3.7.
const SimulatedCamera kOrientationCameras[] = {
    {"SampleType4", "2_455.3_478.6_481.2_0_0_90_452.8_1441.7_476.9_4.2_-3.1_93.7_1920_960_4", 1920,
     960, SceneKind::Sample, 1.0, 1.3, 0.2, 0.0, 2.0, 80},
    {"WavesType5", "2_470.2_484.5_470.3_1_-2_0.5_469.6_1437.2_492.8_2.5_-4.8_4.9_1920_960_5", 1920,
     960, SceneKind::Waves, 1.0, 1.0, 0.2, 0.0, 2.0, 80},
    {"LowTextureType4", "2_230.6_241.3_238.2_0_0_0_226.9_718.4_242.7_-4.9_2.2_-3.6_960_480_4", 960,
     480, SceneKind::LowTexture, 0.8, 1.2, 0.3, 35.0, 2.0, 80},
};

class OrientationCameraTest : public ::testing::TestWithParam<SimulatedCamera> {};

TEST_P(OrientationCameraTest, FindsLens1Angles) {
    const SimulatedCamera& camera = GetParam();
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const LuminancePlane frame = luminanceOf(cameraFrame(camera));
    const CirclePair pair = findImageCircles(frame);
    // Must stop here on failure, since both circles are read below.
    ASSERT_TRUE(pair.found());
    OverlapSettings settings;
    settings.calibration = truth;
    // Circles come from the picture, not from the truth, so the match has to cope with the circle
    // finder's errors too.
    settings.calibration.lens0.centerX = static_cast<float>(pair.lens[0].circle.centerX);
    settings.calibration.lens0.centerY = static_cast<float>(pair.lens[0].circle.centerY);
    settings.calibration.lens0.radius = static_cast<float>(pair.lens[0].circle.radius);
    settings.calibration.lens1.centerX = static_cast<float>(pair.lens[1].circle.centerX);
    settings.calibration.lens1.centerY = static_cast<float>(pair.lens[1].circle.centerY);
    settings.calibration.lens1.radius = static_cast<float>(pair.lens[1].circle.radius);
    // Overwrites the true angles copied above, so the answer is not handed to the match; rotation3
    // starts at lens 0's.
    settings.calibration.lens1.rotation1 = 0.0f;
    settings.calibration.lens1.rotation2 = 0.0f;
    settings.calibration.lens1.rotation3 = truth.lens0.rotation3;
    settings.noise = pair.surround.noise;
    // The time is only printed, never checked.
    const auto begin = std::chrono::steady_clock::now();
    const OrientationFinding finding = matchOverlap({frame}, settings);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf(
        "%s: error %.3f %.3f %.3f deg, +/- %.3f %.3f %.3f, correlation %.3f, "
        "mismatch %.3f, textured %.2f, %.2f s %s\n",
        camera.name, finding.lens1.rotation1 - truth.lens1.rotation1,
        finding.lens1.rotation2 - truth.lens1.rotation2,
        std::remainder(finding.lens1.rotation3 - truth.lens1.rotation3, 360.0),
        finding.uncertainty[0], finding.uncertainty[1], finding.uncertainty[2], finding.correlation,
        finding.mismatch, finding.texturedFraction, seconds, "");
    const ConfidenceDecision decision = decideConfidence(finding);
    EXPECT_TRUE(decision.confident) << decision.problem;
    EXPECT_NEAR(finding.lens1.rotation1, truth.lens1.rotation1, 0.15);
    EXPECT_NEAR(finding.lens1.rotation2, truth.lens1.rotation2, 0.15);
    // Wraps the difference into -180 to 180: -179.95 found against 179.95 gives -359.9, which
    // counts as 0.1.
    EXPECT_NEAR(std::remainder(finding.lens1.rotation3 - truth.lens1.rotation3, 360.0), 0.0, 0.15);
}

// The camera's name becomes the test's suffix, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cameras, OrientationCameraTest, ::testing::ValuesIn(kOrientationCameras),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
