// Standing the camera upright, against the simulator's lens model: the whole-camera turn moves
// every direction with the world, the angles read back from a lens orientation are its own,
// and cameras of the sample scene tilted up to 30 degrees and turned by any quarter about
// lens 0's axis are found upright within a degree, whatever frame their fit left them in; a
// scene with no straight lines keeps the quarter-turn convention and says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "CalibrationCases.h"
#include "CameraLevel.h"
#include "CameraSimulator.h"
#include "FisheyeMapping.h"
#include "PanoramaPlacement.h"
#include "SampleScene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

Turn worldTurn(double aboutX, double aboutY, double aboutZ) {
    return product(turnAboutZ(aboutZ), product(turnAboutY(aboutY), turnAboutX(aboutX)));
}

Direction turned(const Turn& turn, const Direction& d) {
    return {turn.m[0][0] * d.x + turn.m[0][1] * d.y + turn.m[0][2] * d.z,
            turn.m[1][0] * d.x + turn.m[1][1] * d.y + turn.m[1][2] * d.z,
            turn.m[2][0] * d.x + turn.m[2][1] * d.y + turn.m[2][2] * d.z};
}

// A world direction seen through the old calibration lands where the turned direction lands
// through the turned one, in both lenses.
TEST(CameraLevel, TurnedCameraMovesEveryDirectionWithTheWorld) {
    const vantorix::Calibration camera =
        parsedCalibration("2_455_478_481_3_-2_85_452_1441_477_-1.5_4_93_1920_960_4");
    const Turn turn = worldTurn(20.0, -12.0, 35.0);
    const vantorix::Calibration moved = turnedCamera(camera, turn);
    const vantorix::LensParams* before[2] = {&camera.lens0, &camera.lens1};
    const vantorix::LensParams* after[2] = {&moved.lens0, &moved.lens1};
    for (int lens = 0; lens < 2; ++lens) {
        const FisheyeMapping old(*before[lens]);
        const FisheyeMapping now(*after[lens]);
        for (const Direction& w : {Direction{0.3, 0.5, 0.81}, Direction{-0.9, 0.1, -0.42},
                                   Direction{0.05, -0.99, 0.1}}) {
            const FramePoint a = old.toFrame(PanoramaPlacement::toLensFrame(w, lens));
            const FramePoint b = now.toFrame(PanoramaPlacement::toLensFrame(turned(turn, w), lens));
            EXPECT_NEAR(a.x, b.x, 1e-3) << "lens " << lens;
            EXPECT_NEAR(a.y, b.y, 1e-3) << "lens " << lens;
        }
    }
}

TEST(CameraLevel, AnglesOfALensOrientationAreItsOwn) {
    for (const LensAngles& angles : {LensAngles{0, 0, 90}, LensAngles{12.5, -33, -170},
                                     LensAngles{-80, 60, 5}, LensAngles{3, 150, 45}}) {
        const LensAngles back = anglesOf(lensOrientation(angles));
        const Turn a = lensOrientation(angles);
        const Turn b = lensOrientation(back);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-9);
            }
        }
    }
}

// Degrees between the zenith as the truth shows it and as the found calibration shows it:
// the frame point where the found calibration puts the zenith, read back through the truth.
double zenithError(const vantorix::Calibration& found, const vantorix::Calibration& truth) {
    const Direction up{0.0, 0.0, 1.0};
    const FramePoint point =
        FisheyeMapping(found.lens0).toFrame(PanoramaPlacement::toLensFrame(up, 0));
    Direction seen;
    EXPECT_TRUE(FisheyeMapping(truth.lens0).toDirection(point, seen));
    const Direction world = PanoramaPlacement::fromLensFrame(seen, 0);
    const double norm = std::sqrt(world.x * world.x + world.y * world.y + world.z * world.z);
    return std::acos(std::clamp(world.z / norm, -1.0, 1.0)) * 180.0 / kPi;
}

struct TiltedCamera {
    const char* name;
    double tiltX;  // degrees about the world's x axis (lens 0's axis: a roll)
    double tiltY;  // about y: lens 0 looking up or down
    int quarters;  // quarter turns about lens 0's axis
};

const TiltedCamera kTilted[] = {
    {"Upright", 0, 0, 0},           {"Rolled30", 30, 0, 0},
    {"LookingUp25", 0, 25, 0},      {"QuarterTurnTilted", 12, -18, 1},
    {"HalfTurnTilted", -20, 15, 2}, {"ThreeQuartersTilted", 8, 28, 3},
};

class TiltedCameraLevel : public ::testing::TestWithParam<TiltedCamera> {};

TEST_P(TiltedCameraLevel, FoundUprightWithinADegree) {
    const TiltedCamera& tilted = GetParam();
    const vantorix::Calibration sample =
        parsedCalibration("2_240_240_240_0_0_90_240_720_240_0_0_90_960_480_4");
    const Turn body =
        product(turnAboutY(tilted.tiltY),
                product(turnAboutX(tilted.tiltX), turnAboutX(90.0 * tilted.quarters)));
    const vantorix::Calibration truth = turnedCamera(sample, body);
    const Image scene = renderSampleScene(1024, 512);
    const LuminancePlane frame = luminanceOf(simulateCameraFrame(scene, truth, 960, 480));
    // The frame the fit leaves the camera in: lens 1 right relative to lens 0, the whole
    // anywhere.
    const vantorix::Calibration fitted = turnedCamera(truth, worldTurn(-7.0, 11.0, 23.0));
    const LevelFinding level = levelCamera(frame, fitted);
    const double error = zenithError(level.calibration, truth);
    std::printf("%s: %s; zenith off by %.3f deg\n", tilted.name, level.note.c_str(), error);
    ASSERT_TRUE(level.found) << level.note;
    EXPECT_LT(error, 1.0);
    // Lens 1 stays where the fit put it relative to lens 0.
    const vantorix::Calibration back = turnedCamera(level.calibration, worldTurn(0, 0, 0));
    EXPECT_NEAR(zenithError(back, truth), error, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TiltedCameraLevel, ::testing::ValuesIn(kTilted),
                         [](const auto& info) { return std::string(info.param.name); });

// Smooth waves hold no straight line: the convention stands, lens 0 at 0 0 90 with lens 1
// turned alongside, and the note says why.
TEST(CameraLevel, NoVerticalStructureKeepsTheConvention) {
    const vantorix::Calibration truth =
        parsedCalibration("2_240_240_240_0_0_0_240_720_240_0_0_0_960_480_4");
    const Image scene = renderScene(SceneKind::Waves, 1024, 512);
    const LuminancePlane frame = luminanceOf(simulateCameraFrame(scene, truth, 960, 480));
    const LevelFinding level = levelCamera(frame, truth);
    std::printf("%s\n", level.note.c_str());
    EXPECT_FALSE(level.found);
    EXPECT_NE(level.note.find("not levelled"), std::string::npos);
    EXPECT_NEAR(level.calibration.lens0.rotation1, 0.0, 1e-3);
    EXPECT_NEAR(level.calibration.lens0.rotation2, 0.0, 1e-3);
    EXPECT_NEAR(level.calibration.lens0.rotation3, 90.0, 1e-3);
    // Lens 1 looks the other way, so the same turn of the camera rolls it the other way.
    EXPECT_NEAR(level.calibration.lens1.rotation1, 0.0, 1e-3);
    EXPECT_NEAR(level.calibration.lens1.rotation2, 0.0, 1e-3);
    EXPECT_NEAR(level.calibration.lens1.rotation3, -90.0, 1e-3);
}

}  // namespace
