// Image circles inside what real lenses show round them (barrel rings, flare halos, a finger
// over the rim, a streak across it), cut by the frame's edges, under heavy JPEG, at several
// sizes, found against the circles the simulator drew; a rim that is not round refused with
// its figures and still drawn in the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "CalibrationCases.h"
#include "CalibrationReport.h"
#include "CircleFit.h"
#include "LensSurround.h"

namespace {

struct RimCase {
    const char* name;
    SimulatedCamera camera;  // its JPEG quality is applied after the surround is painted
    LensSurround look;
    int scaleUp;  // the frame scaled up in memory by this factor before the search
};

std::ostream& operator<<(std::ostream& stream, const RimCase& rim) { return stream << rim.name; }

// The luminance of a case's frame as the camera would deliver it.
LuminancePlane rimFrame(const RimCase& rim) {
    SimulatedCamera clean = rim.camera;
    clean.jpegQuality = 0;
    Image frame =
        withLensSurround(cameraFrame(clean), parsedCalibration(clean.calibration), rim.look);
    if (rim.camera.jpegQuality > 0) {
        frame = jpegRoundTrip(frame, rim.camera.jpegQuality);
    }
    LuminancePlane plane = luminanceOf(frame);
    if (rim.scaleUp == 1) {
        return plane;
    }
    LuminancePlane large;
    large.width = plane.width * rim.scaleUp;
    large.height = plane.height * rim.scaleUp;
    large.values.resize(static_cast<size_t>(large.width) * large.height);
    const cv::Mat source(plane.height, plane.width, CV_32F, plane.values.data());
    cv::Mat target(large.height, large.width, CV_32F, large.values.data());
    cv::resize(source, target, target.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return large;
}

// Surround, ring gap, width, level, halo level, width, sector, finger sector, depth, streak.
constexpr LensSurround kGreyRingAndHalo{4, 0.01, 0.04, 120, 90, 0.05, 200, 300, 0, 0, 0, 0, false};
constexpr LensSurround kDarkBarrel{3, 0.0, 0.09, 26, 0, 0, 0, 0, 0, 0, 0, 0, false};
constexpr LensSurround kFingerAndStreak{5,   0.0, 0.03, 45,  60,  0.03, 160,
                                        230, 330, 20,   0.2, 110, true};
constexpr LensSurround kNothing{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false};

const RimCase kRimCases[] = {
    {"GreyRingAndHalo",
     {"", "2_452.6_478.3_481.6_0_0_90_449.8_1441.2_476.4_1_-2_91_1920_960_4", 1920, 960,
      SceneKind::Sample, 1.0, 1.2, 0.3, 4.0, 1.5, 85},
     kGreyRingAndHalo,
     1},
    {"DarkBarrelCutTopAndBottom",
     {"", "2_331.4_322.8_318.2_0_0_0_328.7_957.6_321.9_0_0_180_1280_640_17_190", 1280, 640,
      SceneKind::Waves, 0.8, 1.0, 0.35, 3.0, 1.5, 80},
     kDarkBarrel,
     1},
    {"FingerAndStreakOverTheRim",
     {"", "2_226.3_239.2_241.7_0_0_0_223.9_720.8_238.6_0_0_0_960_480_2", 960, 480,
      SceneKind::Sample, 1.0, 1.0, 0.2, 5.0, 1.5, 80},
     kFingerAndStreak,
     1},
    // A type 4 camera under JPEG quality 3, whose 8 x 8 blocks make the rim a staircase.
    {"Type4Jpeg3",
     {"", "2_440_478.5_481.2_0_0_0_446_1441.7_477.9_-1.5_-2.5_4_1920_960_4", 1920, 960,
      SceneKind::Sample, 1.0, 1.0, 0.0, 0.0, 1.0, 3},
     kNothing,
     1},
    {"DarkBarrelJpeg3",
     {"", "2_224.2_241.5_238.8_0_0_90_227.1_717.9_240.4_1_-2_91_960_480_4", 960, 480,
      SceneKind::Waves, 1.0, 1.1, 0.3, 3.0, 1.5, 3},
     kDarkBarrel,
     1},
    {"SmallFrameDarkBarrel",
     {"", "2_150.4_161.2_158.9_0_0_0_151.8_478.6_161.7_0_0_0_640_320_4", 640, 320,
      SceneKind::Sample, 0.7, 1.0, 0.3, 3.0, 1.5, 80},
     kDarkBarrel,
     1},
    // A 960 x 480 camera's frame scaled to 3840 x 1920: its rims blurred over 4 pixels.
    {"FingerAndStreakScaledUpFourTimes",
     {"", "2_226.3_239.2_241.7_0_0_0_223.9_720.8_238.6_0_0_0_960_480_2", 960, 480,
      SceneKind::Sample, 1.0, 1.0, 0.2, 5.0, 1.5, 80},
     kFingerAndStreak,
     4},
};

class CircleRimTest : public ::testing::TestWithParam<RimCase> {};

// Within a quarter of a percent of the radius, at least half a pixel: a hundredth of a degree
// of the lens's field for every 4 pixels of a 1920 x 960 frame.
TEST_P(CircleRimTest, FindsBothCirclesWithinAQuarterPercentOfTheRadius) {
    const RimCase& rim = GetParam();
    const vantorix::Calibration truth = parsedCalibration(rim.camera.calibration);
    const CirclePair pair = findImageCircles(rimFrame(rim));
    const vantorix::LensParams* lenses[2] = {&truth.lens0, &truth.lens1};
    const double k =
        rim.scaleUp * static_cast<double>(rim.camera.frameWidth) / truth.lens0.frameWidth;
    for (int lens = 0; lens < 2; ++lens) {
        const CircleFinding& finding = pair.lens[lens];
        ASSERT_TRUE(finding.found) << "lens " << lens << ": " << finding.problem;
        const double allowed = std::max(0.5, 0.0025 * k * lenses[lens]->radius);
        const double dx = finding.circle.centerX - k * lenses[lens]->centerX;
        const double dy = finding.circle.centerY - k * lenses[lens]->centerY;
        const double dr = finding.circle.radius - k * lenses[lens]->radius;
        EXPECT_NEAR(dx, 0.0, allowed) << "lens " << lens;
        EXPECT_NEAR(dy, 0.0, allowed) << "lens " << lens;
        EXPECT_NEAR(dr, 0.0, allowed) << "lens " << lens;
        std::printf(
            "%s lens %d: error %.3f %.3f %.3f px (radius %.1f), %.0f %% of %d rays, "
            "residual %.3f px\n",
            rim.name, lens, dx, dy, dr, finding.circle.radius, 100.0 * finding.agreeingShare,
            finding.raysCast, finding.residual);
    }
}

INSTANTIATE_TEST_SUITE_P(Rims, CircleRimTest, ::testing::ValuesIn(kRimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lit area with the outline of a hexagon: no circle agrees with its edge, and the refusal
// gives the residual and the share of the rim that agreed, while the best candidate and its
// rim points are kept for the report.
LuminancePlane hexagons(int width, int height, double radius) {
    LuminancePlane plane;
    plane.width = width;
    plane.height = height;
    plane.values.assign(static_cast<size_t>(width) * height, 2.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double cx = x < width / 2 ? width / 4.0 : 3.0 * width / 4.0;
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - height / 2.0;
            const double angle = std::atan2(dy, dx);
            const double sector = std::remainder(angle, 3.14159265358979323846 / 3.0);
            const double edge = radius * std::cos(3.14159265358979323846 / 6.0) / std::cos(sector);
            if (std::hypot(dx, dy) < edge) {
                plane.at(x, y) = static_cast<float>(150.0 + 30.0 * std::sin(0.05 * x));
            }
        }
    }
    return plane;
}

TEST(CircleRimTest, HexagonalRimIsRefusedWithItsFigures) {
    const CirclePair pair = findImageCircles(hexagons(960, 480, 220.0));
    for (const CircleFinding& finding : pair.lens) {
        std::printf("%s\n", finding.problem.c_str());
        EXPECT_FALSE(finding.found);
        ASSERT_TRUE(finding.haveCandidate) << finding.problem;
        EXPECT_FALSE(finding.rimPoints.empty());
        EXPECT_NE(finding.problem.find("residual of"), std::string::npos) << finding.problem;
        EXPECT_NE(finding.problem.find("rays that show a rim"), std::string::npos)
            << finding.problem;
        EXPECT_NE(finding.problem.find("of its rim in the frame"), std::string::npos)
            << finding.problem;
        EXPECT_NE(finding.problem.find("--report"), std::string::npos) << finding.problem;
        EXPECT_GT(finding.circle.radius, 180.0);
        EXPECT_LT(finding.circle.radius, 230.0);
    }
}

// The report draws a refused candidate in magenta and its rim points, kept in yellow, set
// aside in red, on the frame.
TEST(CircleRimTest, ReportDrawsTheRefusedCandidateAndItsRimPoints) {
    CalibrationResult result;
    CirclePair pair;
    pair.lens[0].haveCandidate = true;
    pair.lens[0].circle = {100.0, 80.0, 50.0};
    pair.lens[0].rimPoints = {{150.5, 80.5, true}, {100.5, 20.5, false}};
    result.circlesPerFrame.push_back(pair);
    Image frame = makeImage(320, 160);
    std::fill(frame.pixels.begin(), frame.pixels.end(), uint8_t{0});
    const Image picture = reportPicture(frame, result);
    const auto colour = [&](int x, int y) {
        const uint8_t* p = picture.pixel(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(colour(100, 129), (std::vector<int>{255, 0, 255}));  // (100, 130) on the circle
    EXPECT_EQ(colour(50, 80), (std::vector<int>{255, 0, 255}));
    EXPECT_EQ(colour(150, 80), (std::vector<int>{0, 255, 255}));  // kept: yellow
    EXPECT_EQ(colour(100, 20), (std::vector<int>{0, 0, 255}));    // set aside: red
    EXPECT_EQ(colour(100, 80), (std::vector<int>{0, 0, 0}));      // the centre stays
}

}  // namespace
