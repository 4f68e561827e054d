// The circles of several frames combined into one pair: frames of one camera, whose circles
// differ by what the circle finder's accuracy allows (a share of the radius), are combined,
// at 7680 x 3840 as at 960 x 480; frames whose circles lie further apart are refused, and so
// are frames in which a circle was not found. The circles are given by hand, so the limits are
// checked on their own, against combined centres worked out here.
#include <gtest/gtest.h>

#include <string>

#include "CalibrationSearch.h"

namespace {

CirclePair pairAt(double x0, double x1, double y, double radius) {
    CirclePair pair;
    pair.lens[0].circle = {x0, y, radius};
    pair.lens[1].circle = {x1, y, radius};
    for (CircleFinding& finding : pair.lens) {
        finding.found = true;
        finding.centreUncertainty = 0.05;
    }
    return pair;
}

struct FramesCase {
    const char* name;
    double radius;
    double lens0x;     // of the first frame's lens 0; lens 1 is half a frame further
    double secondOff;  // pixels the second frame's circles lie right of the first's
    double y;
    bool combined;
};

// 0.25 % of the radius from the combined circle, at least a pixel: 4.55 px for 1821, 1 px for
// 230. Two frames of equal weight lie half their difference from it.
const FramesCase kCases[] = {
    {"Frames7680Apart2Point5Pixels", 1821.0, 1920.0, 2.5, 1920.0, true},
    {"Frames7680Apart8Pixels", 1821.0, 1920.0, 8.0, 1920.0, true},
    {"Frames7680Apart10Pixels", 1821.0, 1920.0, 10.0, 1920.0, false},
    {"Frames960Apart1Point6Pixels", 230.0, 240.0, 1.6, 240.0, true},
    {"Frames960Apart3Pixels", 230.0, 240.0, 3.0, 240.0, false},
};

class CombinedCircles : public ::testing::TestWithParam<FramesCase> {};

TEST_P(CombinedCircles, AgreeWithinAShareOfTheRadius) {
    const FramesCase& c = GetParam();
    const double width = 4.0 * c.lens0x;
    CalibrationResult result;
    result.circlesPerFrame = {
        pairAt(c.lens0x, c.lens0x + width / 2.0, c.y, c.radius),
        pairAt(c.lens0x + c.secondOff, c.lens0x + width / 2.0 + c.secondOff, c.y, c.radius)};
    EXPECT_EQ(combineCircles(result), c.combined) << result.problem;
    if (c.combined) {
        EXPECT_NEAR(result.circles[0].centerX, c.lens0x + c.secondOff / 2.0, 1e-9);
        EXPECT_NEAR(result.circles[1].centerX, c.lens0x + width / 2.0 + c.secondOff / 2.0, 1e-9);
        EXPECT_NEAR(result.circles[1].radius, c.radius, 1e-9);
        EXPECT_NEAR(result.circleSpread[0], c.secondOff / 2.0, 1e-9);
        EXPECT_TRUE(result.problem.empty());
    } else {
        EXPECT_NE(result.problem.find("the frames disagree: the left image circle of frame 1"),
                  std::string::npos)
            << result.problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CombinedCircles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame without a circle stops the combination with its own problem, naming the frame.
TEST(CombinedCirclesMissing, NamesTheFrame) {
    CalibrationResult result;
    result.circlesPerFrame = {pairAt(480, 1440, 480, 450), pairAt(480, 1440, 480, 450)};
    result.circlesPerFrame[1].lens[1].found = false;
    result.circlesPerFrame[1].lens[1].problem = "no image circle in the right half";
    EXPECT_FALSE(combineCircles(result));
    EXPECT_EQ(result.problem, "no image circle in the right half (frame 2)");
}

}  // namespace
