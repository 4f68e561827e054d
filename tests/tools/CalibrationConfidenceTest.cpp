// The confidence decision on simulated cameras, against answers known to be right or wrong:
// the true calibration is accepted; lens 1 turned 1, 3 or 10 degrees off it, the wrong fisheye
// family at the true field of view and the true family 2 or 5 degrees off its field of view
// either way (lens 1's angles refitted for the wrong model, as the search would leave them)
// are all refused, however well a coarse level of the pyramid still agrees. A field of view
// too narrow can agree at full size as well as a right answer on a poorer scene (0.50 on the
// sample, lens 1 tilted 4 degrees to line one side of the band up): only the offset across
// the band in the other sectors gives it away. Every case prints the figures the
// decision read, which are the measurements the limits were set from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "CalibrationCases.h"
#include "CalibrationConfidence.h"
#include "OverlapMatch.h"

namespace {

struct WrongAnswer {
    const char* name;
    double lens1Off[3];     // degrees added to lens 1's angles, not refitted
    int lensType;           // 0: the camera's
    double fieldOfViewOff;  // degrees added to a family's field of view
    bool confident;         // the decision expected
};

const WrongAnswer kAnswers[] = {
    {"TheTruth", {0, 0, 0}, 0, 0.0, true},
    {"Lens1Off1DegreeAboutItsAxis", {0, 0, 1}, 0, 0.0, false},
    {"Lens1Off1Degree", {1, 0, 0}, 0, 0.0, false},
    {"Lens1Off3Degrees", {0, 3, 0}, 0, 0.0, false},
    {"Lens1Off10Degrees", {10, -10, 10}, 0, 0.0, false},
    {"EquidistantForEquisolid", {0, 0, 0}, 16, 0.0, false},
    {"StereographicForEquisolid", {0, 0, 0}, 18, 0.0, false},
    {"FieldOfView5DegreesWide", {0, 0, 0}, 0, 5.0, false},
    {"FieldOfView5DegreesNarrow", {0, 0, 0}, 0, -5.0, false},
    {"FieldOfView2DegreesNarrow", {0, 0, 0}, 0, -2.0, false},
    {"FieldOfView2DegreesWide", {0, 0, 0}, 0, 2.0, false},
};

const SimulatedCamera kCameras[] = {
    {"EquisolidSample", "2_227.6_239.3_240.6_0_0_0_226.4_720.8_238.4_2.2_-3.1_1.7_960_480_17_200",
     960, 480, SceneKind::Sample, 1.0, 1.3, 0.2, 0.0, 2.0, 80},
    {"EquisolidWavesDark",
     "2_231.2_238.1_241.9_0_0_0_229.1_722.2_239.1_-3.3_4.6_-2.4_960_480_17_214", 960, 480,
     SceneKind::Waves, 0.6, 0.7, 0.3, 0.0, 1.5, 80},
};

class ConfidenceTable : public ::testing::TestWithParam<std::tuple<SimulatedCamera, WrongAnswer>> {
};

TEST_P(ConfidenceTable, AcceptsOnlyTheRightAnswer) {
    const auto& [camera, answer] = GetParam();
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    const LuminancePlane frame = luminanceOf(cameraFrame(camera));
    const FramePyramid pyramid = framePyramid({frame}, 8);
    OverlapSettings settings;
    settings.calibration = truth;
    settings.noise = 2.0;
    settings.finestLevel = 0;
    vantorix::LensParams& lens1 = settings.calibration.lens1;
    lens1.rotation1 += static_cast<float>(answer.lens1Off[0]);
    lens1.rotation2 += static_cast<float>(answer.lens1Off[1]);
    lens1.rotation3 += static_cast<float>(answer.lens1Off[2]);
    const bool wrongModel = answer.lensType != 0 || answer.fieldOfViewOff != 0.0;
    for (vantorix::LensParams* lens : {&settings.calibration.lens0, &lens1}) {
        if (answer.lensType != 0) {
            lens->lensType = answer.lensType;
        }
        lens->fieldOfView += static_cast<float>(answer.fieldOfViewOff);
    }
    OrientationFinding finding;
    if (wrongModel) {
        // The best lens 1 can do for the wrong model, from the true angles.
        settings.searchStart = false;
        finding = matchOverlap(pyramid, settings);
    } else {
        finding = measureOverlap(pyramid, settings);
    }
    const ConfidenceDecision decision = decideConfidence(finding);
    std::printf("%s, %s: %s; coarse levels up to %.3f\n", camera.name, answer.name,
                decision.figures.c_str(), finding.correlation);
    EXPECT_EQ(decision.confident, answer.confident) << decision.problem;
    if (!answer.confident) {
        EXPECT_FALSE(decision.problem.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfidenceTable,
                         ::testing::Combine(::testing::ValuesIn(kCameras),
                                            ::testing::ValuesIn(kAnswers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A finding measured on a coarse level is never confident, whatever it says.
TEST(ConfidenceDecision, NeedsTheFullSize) {
    OrientationFinding finding;
    finding.finestLevel = 2;
    finding.levelCorrelations = {kNotMeasured, kNotMeasured, 0.99};
    finding.texturedFraction = 0.9;
    EXPECT_FALSE(decideConfidence(finding).confident);
    finding.finestLevel = 0;
    finding.levelCorrelations = {0.99, 0.99, 0.99};
    EXPECT_TRUE(decideConfidence(finding).confident) << decideConfidence(finding).problem;
}

}  // namespace
