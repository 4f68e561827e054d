// Simulated camera frames stitched by the library must give back the scene they were made
// from. The simulator inverts the lens model; the library applies it through its lens meshes;
// where both agree, the stitched panorama is the scene, pixel for pixel, up to the blur of two
// resamplings and the library's piecewise-linear mesh. A calibration that is slightly wrong
// (radius 10% off, an angle 5 degrees off) must show clearly.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "LibraryPanorama.h"
#include "LensOracle.h"
#include "SceneComparison.h"
#include "Turn.h"
#include "Vantorix.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Panorama height of every case: 288 makes the lens regions of both overlap angles a whole
// number of pixels wide (regionWidth 336 and 328) and the shifts of the per-lens panoramas
// below whole pixels (24 and 20 columns).
constexpr int kPanoramaHeight = 288;
constexpr int kPanoramaWidth = 2 * kPanoramaHeight;
constexpr int kFrameWidth = 960;
constexpr int kFrameHeight = 480;

struct Lens {
    double radius, centerX, centerY, rotation1, rotation2, rotation3;
};

struct Camera {
    Lens lens0, lens1;
    int calibrationWidth, calibrationHeight, lensType;

    std::string calibration() const {
        char text[512];
        std::snprintf(text, sizeof text, "2_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%d_%d_%d",
                      lens0.radius, lens0.centerX, lens0.centerY, lens0.rotation1, lens0.rotation2,
                      lens0.rotation3, lens1.radius, lens1.centerX, lens1.centerY, lens1.rotation1,
                      lens1.rotation2, lens1.rotation3, calibrationWidth, calibrationHeight,
                      lensType);
        return text;
    }
};

vantorix::Calibration parsed(const Camera& camera) {
    vantorix::Calibration calibration;
    CapturedOutput echo;  // the parser echoes the string
    EXPECT_TRUE(vantorix::parseCalibration(camera.calibration().c_str(), calibration));
    echo.finish();
    return calibration;
}

// The library's panorama of one frame, rows as they come from render (first row first).
Image stitch(const Camera& camera, const Image& frame, Vantorix::RenderType type,
             Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    return libraryPanorama(camera.calibration(), frame, kPanoramaHeight, type, pipeline);
}

// The Blended panorama with the identity view is the scene itself: the simulator places the
// scene as the library places its lenses. Compared everywhere.
double blendedPsnr(const Camera& truth, const Camera& stitchedWith) {
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const Image frame = simulateCameraFrame(scene, parsed(truth), kFrameWidth, kFrameHeight);
    return psnr(stitch(stitchedWith, frame, Vantorix::Blended), scene);
}

// Each half of the Separate output is one lens's own 360-degree unwrap, a mesh spanning the
// whole width with azimuth 2 pi - 2 pi (c + 0.5) / W at column c (x is mirrored), polar angle
// from 0 on the half's first row. lens1's mesh frame is the scene's frame, whose column c
// shows azimuth 2 pi - 2 pi (c + 0.5) / W + g / 2: so the half of lens1 (the first rows in
// memory) is the scene moved by W g / 720 columns. lens0's frame is the scene's turned half
// round: its half is the scene moved by W g / 720 - W / 2 columns. Only what lies within 99
// degrees of a half's centre direction (-1, 0, 0) is kept by the library (it fades out from
// 100 degrees on), so only that is compared, in both halves together.
double separatePsnr(const Camera& truth, const Camera& stitchedWith) {
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const Image frame = simulateCameraFrame(scene, parsed(truth), kFrameWidth, kFrameHeight);
    const Image panorama = stitch(stitchedWith, frame, Vantorix::Separate);

    const int shift =
        static_cast<int>(kPanoramaWidth * lens_oracle::overlapDegrees(truth.lensType) / 720.0);
    const Image lens1Half = shiftedColumns(scene, shift);
    const Image lens0Half = shiftedColumns(scene, shift - kPanoramaWidth / 2);
    Image expected = makeImage(kPanoramaWidth, 2 * kPanoramaHeight);
    for (int y = 0; y < 2 * kPanoramaHeight; ++y) {
        const Image& half = y < kPanoramaHeight ? lens1Half : lens0Half;
        for (int x = 0; x < kPanoramaWidth; ++x) {
            std::copy_n(half.pixel(x, y % kPanoramaHeight), 3, expected.pixel(x, y));
        }
    }
    auto withinReach = [](int x, int y) {
        const double azimuth = 2.0 * kPi - 2.0 * kPi * (x + 0.5) / kPanoramaWidth;
        const double polar = kPi * ((y % kPanoramaHeight) + 0.5) / kPanoramaHeight;
        const double cosine = -std::sin(polar) * std::cos(azimuth);
        return std::acos(cosine) * 180.0 / kPi < 99.0;
    };
    return psnr(panorama, expected, withinReach);
}

// Calibrations: circles off the frame's centre lines, all three angles non-zero, the three
// lens models; one measured in a frame twice the size of the frames it stitches. Angles stay
// small enough that everything compared lies inside the lens's circle field of view (105
// degrees for type 2).
const Camera kType4Centred{{240, 240, 240, 0, 0, 0}, {240, 720, 240, 0, 0, 0}, 960, 480, 4};
const Camera kType2{{232, 236, 244, 2, -1.5, 3}, {228, 722, 236, -1.5, 2, -2.5}, 960, 480, 2};
const Camera kType5{{236, 244, 236, 3, -2.5, 6}, {230, 716, 242, -4, 2.5, -4}, 960, 480, 5};
const Camera kType4Scaled{{470, 484, 478, 3, -4, 8}, {476, 1444, 482, -6, 3, -7}, 1920, 960, 4};

enum class Mistake { RadiusTenPercentLarger, Rotation1FiveDegreesOff };

Camera withMistake(Camera camera, Mistake mistake) {
    for (Lens* lens : {&camera.lens0, &camera.lens1}) {
        if (mistake == Mistake::RadiusTenPercentLarger) {
            lens->radius *= 1.1;
        } else {
            lens->rotation1 += 5.0;
        }
    }
    return camera;
}

struct RoundTripCase {
    const char* name;
    const Camera* camera;
    Vantorix::RenderType type;
    double minimumPsnr;  // for the right calibration, dB
    Mistake mistake;     // the wrong calibration tried against it
};

// Thresholds. With the right calibration the panorama differs from the scene only by two
// resamplings (the simulator's bilinear read of the scene, the library's trilinear read of the
// frame) and by the library's 101 x 51 mesh, which is exact at its vertices and linear between
// them. Measured with Mesa llvmpipe (deterministic), in dB:
//
//   case                              right   radius +10%   rotation1 +5
//   Type4CentredBlended               51.0       18.7           20.3
//   Type2Blended                      50.7       12.1           20.3
//   Type5Blended                      52.2       19.5           20.3
//   Type4ScaledCalibrationBlended     50.9       16.9           20.4
//   Type2Separate                     48.3        9.8           20.9
//   Type5Separate                     52.1       17.1           20.9
//   Type4ScaledCalibrationSeparate    49.8       13.1           20.9
//
// Each threshold is the measured value less 3 dB, room for another driver's filtering
// precision; a misplacement of a third of a pixel already costs about 5 dB (46 dB measured for
// the scene moved by 0.3 pixels). A wrong calibration moves content by several pixels and must
// score at least kWrongMargin below the threshold: 15 dB, an error anyone sees.
constexpr double kWrongMargin = 15.0;

const RoundTripCase kCases[] = {
    {"Type4CentredBlended", &kType4Centred, Vantorix::Blended, 48.0,
     Mistake::RadiusTenPercentLarger},
    {"Type2Blended", &kType2, Vantorix::Blended, 47.5, Mistake::Rotation1FiveDegreesOff},
    {"Type5Blended", &kType5, Vantorix::Blended, 49.0, Mistake::RadiusTenPercentLarger},
    {"Type4ScaledCalibrationBlended", &kType4Scaled, Vantorix::Blended, 47.5,
     Mistake::Rotation1FiveDegreesOff},
    {"Type2Separate", &kType2, Vantorix::Separate, 45.0, Mistake::RadiusTenPercentLarger},
    {"Type5Separate", &kType5, Vantorix::Separate, 49.0, Mistake::Rotation1FiveDegreesOff},
    {"Type4ScaledCalibrationSeparate", &kType4Scaled, Vantorix::Separate, 46.5,
     Mistake::RadiusTenPercentLarger},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

double measure(const RoundTripCase& c, const Camera& stitchedWith) {
    return c.type == Vantorix::Separate ? separatePsnr(*c.camera, stitchedWith)
                                        : blendedPsnr(*c.camera, stitchedWith);
}

TEST_P(RoundTrip, RightCalibrationGivesBackTheScene) {
    const RoundTripCase& c = GetParam();
    EXPECT_GE(recorded("psnr", measure(c, *c.camera)), c.minimumPsnr);
}

TEST_P(RoundTrip, WrongCalibrationFallsClearlyBelow) {
    const RoundTripCase& c = GetParam();
    EXPECT_LE(recorded("psnr", measure(c, withMistake(*c.camera, c.mistake))),
              c.minimumPsnr - kWrongMargin);
}

INSTANTIATE_TEST_SUITE_P(Calibrations, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two pipelines against the scene, under view rotations. For an output pixel the library
// shows the panorama at M d, d being the pixel's own direction (azimuth 2 pi (c + 0.5) / W
// across the columns, polar angle pi (r + 0.5) / H down the rows of the whole output); the
// truth there is the unturned truth read bilinearly at that point. TwoPass reads its
// intermediate panorama nearest-neighbour at that point, Direct the camera frame itself, so
// Direct must be at least as close to the truth on every case.
struct View {
    const char* name;
    double yaw, pitch, roll;  // degrees: M = Rz(yaw) Ry(pitch) Rx(roll)
};

const View kViews[] = {
    {"Identity", 0, 0, 0}, {"Yaw30", 30, 0, 0}, {"Tilted", 17, 5, -4}, {"Steep", -60, 20, 10}};

Turn viewTurn(const View& view) {
    return product(turnAboutZ(view.yaw), product(turnAboutY(view.pitch), turnAboutX(view.roll)));
}

// Where output pixel (x, y) of a width x height output reads the unturned output under the
// turn: column and row as continuous coordinates, pixel centres at +0.5.
void turnedSource(const Turn& turn, int width, int height, int x, int y, double& column,
                  double& row) {
    const double azimuth = 2.0 * kPi * (x + 0.5) / width;
    const double polar = kPi * (y + 0.5) / height;
    const double d[3] = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                         std::cos(polar)};
    double t[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[i] += turn.m[i][j] * d[j];
        }
    }
    double turnedAzimuth = std::atan2(t[1], t[0]);
    if (turnedAzimuth < 0.0) {
        turnedAzimuth += 2.0 * kPi;
    }
    column = turnedAzimuth / (2.0 * kPi) * width;
    row = std::atan2(std::hypot(t[0], t[1]), t[2]) / kPi * height;
}

Image stitchTurned(const Camera& camera, const Image& frame, Vantorix::RenderType type,
                   Vantorix::Pipeline pipeline, const Turn& turn) {
    float matrix[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            matrix[i][j] = static_cast<float>(turn.m[j][i]);
        }
    }
    return libraryPanorama(camera.calibration(), frame, kPanoramaHeight, type, pipeline, matrix);
}

struct FidelityCase {
    const char* name;
    const Camera* camera;
    Vantorix::RenderType type;
};

const FidelityCase kFidelityCases[] = {
    {"Type4CentredBlended", &kType4Centred, Vantorix::Blended},
    {"Type2Blended", &kType2, Vantorix::Blended},
    {"Type5Blended", &kType5, Vantorix::Blended},
    {"Type2Separate", &kType2, Vantorix::Separate},
    {"Type5Separate", &kType5, Vantorix::Separate},
    {"Type4ScaledCalibrationSeparate", &kType4Scaled, Vantorix::Separate},
};

class PipelineFidelity : public ::testing::TestWithParam<std::tuple<FidelityCase, View>> {};

TEST_P(PipelineFidelity, DirectIsAtLeastAsCloseToTheSceneAsTwoPass) {
    const FidelityCase& c = std::get<0>(GetParam());
    const Turn turn = viewTurn(std::get<1>(GetParam()));
    const bool separate = c.type == Vantorix::Separate;
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const Image frame = simulateCameraFrame(scene, parsed(*c.camera), kFrameWidth, kFrameHeight);

    // The unturned truth: the scene, or in Separate the two shifted copies of it (as
    // separatePsnr lays them out), of which only what lies within 99 degrees of each half's
    // centre is compared.
    const int shift =
        static_cast<int>(kPanoramaWidth * lens_oracle::overlapDegrees(c.camera->lensType) / 720.0);
    const Image lens1Half = shiftedColumns(scene, shift);
    const Image lens0Half = shiftedColumns(scene, shift - kPanoramaWidth / 2);
    const int rows = separate ? 2 * kPanoramaHeight : kPanoramaHeight;
    Image straight = makeImage(kPanoramaWidth, rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kPanoramaWidth; ++x) {
            const Image& source = !separate ? scene : (y < kPanoramaHeight ? lens1Half : lens0Half);
            std::copy_n(source.pixel(x, y % kPanoramaHeight), 3, straight.pixel(x, y));
        }
    }
    Image truth = makeImage(kPanoramaWidth, rows);
    std::vector<char> compared(static_cast<size_t>(kPanoramaWidth) * rows, 1);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kPanoramaWidth; ++x) {
            double column = 0.0;
            double row = 0.0;
            turnedSource(turn, kPanoramaWidth, rows, x, y, column, row);
            sampleBilinear(straight, column, row, truth.pixel(x, y));
            if (separate) {
                // Clear of the seam between the halves, and within reach of the half's lens.
                const double halfRow = std::fmod(row, kPanoramaHeight);
                const double azimuth = 2.0 * kPi - 2.0 * kPi * column / kPanoramaWidth;
                const double polar = kPi * halfRow / kPanoramaHeight;
                const double cosine = -std::sin(polar) * std::cos(azimuth);
                compared[static_cast<size_t>(y) * kPanoramaWidth + x] =
                    std::abs(row - kPanoramaHeight) > 2.0 && std::acos(cosine) * 180.0 / kPi < 99.0;
            }
        }
    }
    const auto include = [&](int x, int y) {
        return compared[static_cast<size_t>(y) * kPanoramaWidth + x] != 0;
    };
    const double twoPass =
        psnr(stitchTurned(*c.camera, frame, c.type, Vantorix::TwoPass, turn), truth, include);
    const double direct =
        psnr(stitchTurned(*c.camera, frame, c.type, Vantorix::Direct, turn), truth, include);
    recorded("two_pass_psnr", twoPass);
    recorded("direct_psnr", direct);
    EXPECT_GE(direct, twoPass);
    // Both are the scene, not merely close to each other.
    EXPECT_GE(twoPass, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, PipelineFidelity,
                         ::testing::Combine(::testing::ValuesIn(kFidelityCases),
                                            ::testing::ValuesIn(kViews)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
