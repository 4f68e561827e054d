// vantorix-calibrate on the frames of real cameras (RealFramesFolder.h), read in place, with
// no option: the city frame is calibrated, confidently, with the equisolid family near 190
// degrees and stood upright (20 degrees from the zenith, through the string found, the frame
// shows clear sky all round, and paving 20 degrees from the nadir); on every frame an answer given
// with exit 0 has both lenses agreeing where they overlap, measured here on a ring of directions
// square to both axes, read through the simulator's lens model from the frame itself (the city's
// agrees by 0.5, and by -0.26 with lens 1 turned a degree off). Skipped, with a message, where the
// folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "CalibrationCases.h"
#include "ExitCode.h"
#include "FisheyeMapping.h"
#include "ImageFile.h"
#include "PanoramaPlacement.h"
#include "ProgramRun.h"
#include "RealFramesFolder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double greyAt(const Image& frame, const FramePoint& point) {
    const int x = std::clamp(static_cast<int>(point.x), 0, frame.width - 1);
    const int y = std::clamp(static_cast<int>(point.y), 0, frame.height - 1);
    const uint8_t* p = frame.pixel(x, y);
    return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// The correlation of both lenses' readings of a ring of directions 90 degrees off lens 1's
// axis, as the detail along the ring (each reading less the mean of its neighbours four
// steps either way), so that the lenses' exposures do not count.
double ringAgreement(const Image& frame, const vantorix::Calibration& calibration) {
    const FisheyeMapping lens0(calibration.lens0);
    const FisheyeMapping lens1(calibration.lens1);
    const double r = calibration.lens1.radius * lens1.radialPolynomial(90.0) /
                     lens1.radialPolynomial(lens1.halfFieldOfView());
    const int steps = static_cast<int>(2.0 * kPi * r);
    std::vector<double> readings[2];
    for (int k = 0; k < steps; ++k) {
        const double around = 2.0 * kPi * k / steps;
        const FramePoint point1{calibration.lens1.centerX + r * std::cos(around),
                                calibration.lens1.centerY + r * std::sin(around)};
        Direction direction;
        if (!lens1.toDirection(point1, direction)) {
            continue;
        }
        const FramePoint point0 = lens0.toFrame(
            PanoramaPlacement::toLensFrame(PanoramaPlacement::fromLensFrame(direction, 1), 0));
        readings[0].push_back(greyAt(frame, point0));
        readings[1].push_back(greyAt(frame, point1));
    }
    const size_t n = readings[0].size();
    double both = 0.0, first = 0.0, second = 0.0;
    for (size_t k = 4; k + 4 < n; ++k) {
        double detail[2];
        for (int lens = 0; lens < 2; ++lens) {
            const std::vector<double>& v = readings[lens];
            detail[lens] = v[k] - (v[k - 4] + v[k + 4]) / 2.0;
        }
        both += detail[0] * detail[1];
        first += detail[0] * detail[0];
        second += detail[1] * detail[1];
    }
    return first > 0.0 && second > 0.0 ? both / std::sqrt(first * second) : 0.0;
}

// How blue the frame is (blue less red) where it sees the world direction at `elevation`
// degrees and `azimuth`, through the lens that sees it furthest from its rim.
double blueness(const Image& frame, const vantorix::Calibration& calibration, double elevation,
                double azimuth) {
    const double e = elevation * kPi / 180.0;
    const double a = azimuth * kPi / 180.0;
    const Direction world{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    FramePoint best;
    double nearest = 2.0;
    for (int lens = 0; lens < 2; ++lens) {
        const FramePoint point =
            FisheyeMapping(*lenses[lens]).toFrame(PanoramaPlacement::toLensFrame(world, lens));
        const double out =
            std::hypot(point.x - lenses[lens]->centerX, point.y - lenses[lens]->centerY) /
            lenses[lens]->radius;
        if (out < nearest) {
            nearest = out;
            best = point;
        }
    }
    const uint8_t* p = frame.pixel(static_cast<int>(best.x), static_cast<int>(best.y));
    return static_cast<double>(p[0]) - p[2];
}

struct RealCase {
    const char* name;
    const char* file;
};

std::ostream& operator<<(std::ostream& stream, const RealCase& frame) {
    return stream << frame.name;
}

const RealCase kFrames[] = {
    {"City", "city-1280x640.png"},
    {"Kitchen", "theta-s-kitchen-1920x1080.jpg"},
    {"GardenWithAFinger", "theta-v-garden-838x545.png"},
};

class RealFrameCalibration : public RealFramesTest<RealCase> {};

TEST_P(RealFrameCalibration, ConfidentOnlyWhereTheLensesAgree) {
    const std::string path = folder + "/" + GetParam().file;
    const RunResult run = runProgram({VANTORIX_CALIBRATE_PROGRAM, "-i", path});
    std::printf("%s: exit %d\n%s%s", GetParam().name, run.exitCode, run.standardError.c_str(),
                run.standardOutput.c_str());
    if (std::string(GetParam().name) == "City") {
        ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
    }
    if (run.exitCode != kExitSuccess) {
        EXPECT_EQ(run.exitCode, kExitNotConfident) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        return;
    }
    std::string text = run.standardOutput;
    text.pop_back();
    const vantorix::Calibration found = parsedCalibration(text);
    const Image frame = readImage(path);
    const double agreement = ringAgreement(frame, found);
    vantorix::Calibration off = found;
    off.lens1.rotation3 += 1.0f;
    std::printf("ring agreement %.3f (%.3f with lens 1 turned a degree off)\n", agreement,
                ringAgreement(frame, off));
    EXPECT_GT(agreement, 0.3);
    if (std::string(GetParam().name) == "City") {
        EXPECT_EQ(found.lens0.lensType, 17);
        EXPECT_GE(found.lens0.fieldOfView, 185.0f);
        EXPECT_LE(found.lens0.fieldOfView, 200.0f);
        // Clear blue sky all round high up, far bluer than the paving all round low down.
        for (const double azimuth : {0.0, 90.0, 180.0, 270.0}) {
            const double sky = blueness(frame, found, 70.0, azimuth);
            const double ground = blueness(frame, found, -70.0, azimuth);
            std::printf("azimuth %.0f: blue less red %.0f up, %.0f down\n", azimuth, sky, ground);
            EXPECT_GT(sky, 35.0) << azimuth;
            EXPECT_GT(sky - ground, 25.0) << azimuth;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RealFrameCalibration, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
