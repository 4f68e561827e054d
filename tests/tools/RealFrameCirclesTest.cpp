// The image circles of real cameras' frames (../shared/real-frames beside the source tree, or
// the folder VANTORIX_REAL_FRAMES names), read in place: found at the frame's own size, and
// the same circles, in proportion, once the frame is scaled up to 7680 pixels across or down
// to half. There is no ground truth; the radii are checked against what the folder's notes
// say of each camera, and every size against the own size. Skipped, with a message, where the
// folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>

#include "CircleFit.h"
#include "ImageFile.h"
#include "RealFramesFolder.h"

namespace {

struct RealFrame {
    const char* name;
    const char* file;
    double smallestRadius;  // what the folder's notes give, with a margin
    double largestRadius;
    double scales[2];  // sizes tried against the own size
};

std::ostream& operator<<(std::ostream& stream, const RealFrame& frame) {
    return stream << frame.name;
}

const RealFrame kRealFrames[] = {
    {"City", "city-1280x640.png", 305.0, 335.0, {6.0, 0.5}},  // 7680 x 3840 and 640 x 320
    {"KitchenBarrelRingAndHalo", "theta-s-kitchen-1920x1080.jpg", 440.0, 490.0, {4.0, 0.5}},
    // Circles of some 100 pixels at half this size are too small to tell the rim from the
    // finger over it; twice and nine times the size are tried instead.
    {"GardenFingerSmallFrame", "theta-v-garden-838x545.png", 195.0, 215.0, {2.0, 9.0}},
};

LuminancePlane scaled(const LuminancePlane& plane, double factor) {
    LuminancePlane result;
    result.width = static_cast<int>(std::lround(plane.width * factor));
    result.height = static_cast<int>(std::lround(plane.height * factor));
    result.values.resize(static_cast<size_t>(result.width) * result.height);
    const cv::Mat source(plane.height, plane.width, CV_32F,
                         const_cast<float*>(plane.values.data()));
    cv::Mat target(result.height, result.width, CV_32F, result.values.data());
    cv::resize(source, target, target.size(), 0.0, 0.0,
               factor > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);
    return result;
}

class RealFrameCirclesTest : public RealFramesTest<RealFrame> {};

TEST_P(RealFrameCirclesTest, FindsBothCirclesAtEverySize) {
    const RealFrame& real = GetParam();
    const LuminancePlane own = luminanceOf(readImage(folder + "/" + real.file));
    const CirclePair atOwnSize = findImageCircles(own);
    for (int lens = 0; lens < 2; ++lens) {
        const CircleFinding& finding = atOwnSize.lens[lens];
        ASSERT_TRUE(finding.found) << "lens " << lens << ": " << finding.problem;
        EXPECT_GE(finding.circle.radius, real.smallestRadius) << "lens " << lens;
        EXPECT_LE(finding.circle.radius, real.largestRadius) << "lens " << lens;
        EXPECT_EQ(finding.circle.centerX < own.width / 2.0, lens == 0);
        std::printf(
            "%s lens %d at %d x %d: centre %.2f %.2f, radius %.2f, %.0f %% of %d rays "
            "agree, residual %.2f px (%.2f allowed)\n",
            real.name, lens, own.width, own.height, finding.circle.centerX, finding.circle.centerY,
            finding.circle.radius, 100.0 * finding.agreeingShare, finding.raysCast,
            finding.residual, finding.residualLimit);
    }
    for (const double factor : real.scales) {
        const LuminancePlane plane = scaled(own, factor);
        const CirclePair pair = findImageCircles(plane);
        // The scaled frame's pixels are the own frame's times the factor.
        const double k = static_cast<double>(plane.width) / own.width;
        for (int lens = 0; lens < 2; ++lens) {
            const CircleFinding& finding = pair.lens[lens];
            ASSERT_TRUE(finding.found) << plane.width << " x " << plane.height << ", lens " << lens
                                       << ": " << finding.problem;
            const Circle& mine = atOwnSize.lens[lens].circle;
            const double allowed = 0.003 * mine.radius;
            EXPECT_NEAR(finding.circle.centerX / k, mine.centerX, allowed) << factor;
            EXPECT_NEAR(finding.circle.centerY / k, mine.centerY, allowed) << factor;
            EXPECT_NEAR(finding.circle.radius / k, mine.radius, allowed) << factor;
            std::printf(
                "%s lens %d at %d x %d: off the own size by %.2f %.2f %.2f px of the "
                "own frame, %.0f %% agree, residual %.2f px (%.2f allowed)\n",
                real.name, lens, plane.width, plane.height,
                finding.circle.centerX / k - mine.centerX,
                finding.circle.centerY / k - mine.centerY, finding.circle.radius / k - mine.radius,
                100.0 * finding.agreeingShare, finding.residual, finding.residualLimit);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RealFrameCirclesTest, ::testing::ValuesIn(kRealFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
