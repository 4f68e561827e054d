// The exposure code on the CPU: the gain tables against codes worked out by hand from the sRGB
// transfer, the range of gains, which lens a frame pixel belongs to, the robust reduction of
// bin statistics (the mean of the bins near their median), the follower's smoothing, cut and
// outlier rules, and the sample points of a layout lying in both lenses' circles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "DualVantorixNew.h"
#include "ExposureGains.h"
#include "ExposureMatch.h"
#include "ExposureStage.h"

namespace {

using vantorix::LensGains;

// code, gain, result: decoded, multiplied, clipped at 1, encoded, rounded (worked out with
// the transfer's formula: 128 is 0.21586 linear, twice that encodes to 175.56).
struct TableCase {
    int code;
    float gain;
    int expected;
};
const TableCase kTableCases[] = {
    {128, 2.0f, 176}, {200, 0.5f, 146}, {10, 8.0f, 43}, {5, 0.125f, 1},
    {255, 1.5f, 255}, {64, 1.25f, 72},  {1, 0.125f, 0}, {0, 8.0f, 0},
};

TEST(GainTables, CodesAreThoseOfTheTransferByHand) {
    for (const TableCase& c : kTableCases) {
        LensGains gains;
        gains.values[4] = c.gain;  // lens 1 green
        const vantorix::GainTables tables = vantorix::gainTables(gains);
        EXPECT_EQ(tables[4][static_cast<size_t>(c.code)], c.expected) << c.code << " x " << c.gain;
        EXPECT_EQ(tables[1][static_cast<size_t>(c.code)], c.code);  // lens 0 green: gain 1
    }
}

TEST(LensGainRange, FiniteValuesWithinAnEighthAndEightAreAccepted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float gains[6];
        int refused;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1, 1}, -1},    {{0.125f, 8, 1, 1, 1, 1}, -1},   {{1, 1, 1, 1, 1, nan}, 5},
        {{1, -1, 1, 1, 1, 1}, 1},    {{1, 1, 1, infinity, 1, 1}, 3},  {{0.124f, 1, 1, 1, 1, 1}, 0},
        {{1, 1, 8.01f, 1, 1, 1}, 2}, {{1, 1, 1, 1, -infinity, 1}, 4}, {{0, 1, 1, 1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantorix::firstRefusedGain(c.gains), c.refused);
    }
}

TEST(LensCircles, EachPixelBelongsToTheNearerCircleRelativeToItsRadius) {
    vantorix::Calibration calibration;
    CapturedOutput echo;
    // A small circle on the left, a large one on the right, in a frame twice the size.
    ASSERT_TRUE(
        vantorix::parseCalibration("2_100_200_200_0_0_0_300_600_200_0_0_0_800_400_4", calibration));
    echo.finish();
    const vantorix::LensCircles circles = vantorix::lensCircles(calibration, 400, 200);
    EXPECT_EQ(circles.lensAt(100, 100), 0);  // lens 0's centre (200, 200)
    EXPECT_EQ(circles.lensAt(300, 100), 1);  // lens 1's centre
    // Frame column 125 is calibration x 250.5: 50.5 / 100 from lens 0, 349.5 / 300 from lens 1.
    EXPECT_EQ(circles.lensAt(125, 100), 0);
    // Column 150 is x 300.5: 1.005 radii from lens 0, 0.998 from lens 1.
    EXPECT_EQ(circles.lensAt(150, 100), 1);
}

// The runs along rows give the bytes of the rule applied pixel by pixel: a small circle inside
// a large one's side (rows of three runs) and two equal circles (rows of two), in frames of
// odd widths whose row filler must stay as it was.
TEST(LensRuns, GainsByRunsAreThoseOfThePixelRule) {
    const char* calibrations[] = {"2_100_200_200_0_0_0_300_600_200_0_0_0_800_400_4",
                                  "2_200_210_190_0_0_0_200_590_205_0_0_0_800_400_4"};
    vantorix::LensGains gains;
    gains.values = {0.5f, 1.5f, 2.0f, 3.0f, 0.25f, 1.25f};
    const vantorix::GainTables tables = vantorix::gainTables(gains);
    for (const char* text : calibrations) {
        for (const int width : {401, 400}) {
            SCOPED_TRACE(std::string(text) + " width " + std::to_string(width));
            vantorix::Calibration calibration;
            CapturedOutput echo;
            ASSERT_TRUE(vantorix::parseCalibration(text, calibration));
            echo.finish();
            const int height = 203;
            const vantorix::LensCircles circles = vantorix::lensCircles(calibration, width, height);
            const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
            std::vector<uint8_t> byRule(stride * static_cast<size_t>(height));
            for (size_t i = 0; i < byRule.size(); ++i) {
                byRule[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
            }
            const std::vector<uint8_t> original = byRule;
            std::vector<uint8_t> byRuns = byRule;
            // Into another buffer: its filler stays as it was, here zero.
            std::vector<uint8_t> copied(byRule.size(), 0);
            std::vector<uint8_t> expectedCopy(byRule.size(), 0);
            vantorix::applyLensGains(tables, circles, byRule.data(), width, height);
            for (int row = 0; row < height; ++row) {
                const size_t start = static_cast<size_t>(row) * stride;
                std::copy_n(byRule.begin() + static_cast<ptrdiff_t>(start), 3 * width,
                            expectedCopy.begin() + static_cast<ptrdiff_t>(start));
            }
            vantorix::LensRuns runs = vantorix::emptyLensRuns(width, height);
            vantorix::makeLensRuns(circles, runs, 0, 100);
            vantorix::makeLensRuns(circles, runs, 100, height);
            vantorix::applyLensGains(tables, runs, byRuns.data(), byRuns.data(), 0, 50);
            vantorix::applyLensGains(tables, runs, byRuns.data(), byRuns.data(), 50, height);
            EXPECT_EQ(byRuns, byRule);
            vantorix::applyLensGains(tables, runs, original.data(), copied.data(), 0, height);
            EXPECT_EQ(copied, expectedCopy);
            size_t mostChanges = 0;
            for (const std::vector<int32_t>& changes : runs.changes) {
                mostChanges = std::max(mostChanges, changes.size());
            }
            EXPECT_GE(mostChanges, 1u);
        }
    }
}

vantorix::OverlapStatistics binsWithRatio(int bins, float ratio) {
    vantorix::OverlapStatistics statistics;
    for (int b = 0; b < bins; ++b) {
        vantorix::OverlapBin bin;
        const float level = 0.1f + 0.02f * static_cast<float>(b);
        for (int channel = 0; channel < 3; ++channel) {
            bin.level[0][channel] = level;
            bin.level[1][channel] = level * ratio * (channel == 2 ? 1.1f : 1.0f);
        }
        bin.count = vantorix::kOverlapSamplesPerBin;
        statistics.bins.push_back(bin);
    }
    return statistics;
}

TEST(OverlapRatios, TheMedianIgnoresBinsSpoiledByWhatMoves) {
    vantorix::OverlapStatistics statistics = binsWithRatio(32, 0.8f);
    // A finger in front of lens 1 over 10 bins, a bright reflection in 4 more.
    for (int b = 0; b < 10; ++b) {
        for (float& level : statistics.bins[static_cast<size_t>(b)].level[1]) {
            level *= 0.3f;
        }
    }
    for (int b = 20; b < 24; ++b) {
        for (float& level : statistics.bins[static_cast<size_t>(b)].level[0]) {
            level *= 2.5f;
        }
    }
    // Bins with too few usable samples do not count at all.
    statistics.bins[30].count = 10;
    double logRatio[3];
    ASSERT_TRUE(vantorix::overlapLogRatios(statistics, logRatio));
    EXPECT_NEAR(std::exp(logRatio[0]), 0.8, 1e-5);
    EXPECT_NEAR(std::exp(logRatio[2]), 0.88, 1e-5);
    const LensGains gains = vantorix::gainsForLogRatios(logRatio);
    EXPECT_NEAR(gains.of(1, 0) / gains.of(0, 0), 1.25, 1e-5);
    EXPECT_NEAR(gains.of(0, 0) * gains.of(1, 0), 1.0, 1e-5);
}

// Bins that spread widely, an even count of them: the two middle ones are far apart and none
// lies near their mean, which is then the answer (the median itself).
TEST(OverlapRatios, WidelySpreadBinsGiveTheirMedian) {
    vantorix::OverlapStatistics statistics = binsWithRatio(4, 1.0f);
    const float ratios[4] = {0.5f, 0.7f, 1.4f, 2.0f};
    for (int b = 0; b < 4; ++b) {
        for (int channel = 0; channel < 3; ++channel) {
            statistics.bins[static_cast<size_t>(b)].level[1][channel] =
                statistics.bins[static_cast<size_t>(b)].level[0][channel] * ratios[b];
        }
    }
    double logRatio[3];
    ASSERT_TRUE(vantorix::overlapLogRatios(statistics, logRatio));
    EXPECT_NEAR(logRatio[0], 0.5 * (std::log(0.7) + std::log(1.4)), 1e-6);
}

TEST(OverlapRatios, TooFewUsableBinsLeaveTheRatioUnknown) {
    vantorix::OverlapStatistics statistics = binsWithRatio(4, 0.8f);
    statistics.bins[0].count = 0;
    statistics.bins[1].count = 0;
    double logRatio[3];
    EXPECT_FALSE(vantorix::overlapLogRatios(statistics, logRatio));
}

double followed(vantorix::ExposureFollower& follower, double ratio) {
    const double logRatio[3] = {std::log(ratio), std::log(ratio), std::log(ratio)};
    follower.follow(logRatio);
    return std::exp(follower.state()[0]);
}

TEST(ExposureFollower, SmallChangesAreSmoothedLargeOnesTakenOnceConfirmed) {
    vantorix::ExposureFollower follower;
    EXPECT_DOUBLE_EQ(followed(follower, 0.8), 0.8);  // the first is taken as it is
    // 5 % is below the cut: half of the way in log units each frame.
    EXPECT_NEAR(followed(follower, 0.84), std::sqrt(0.8 * 0.84), 1e-12);
    // A single frame 40 % off (a flash) is held back, and the next normal one smooths on.
    const double before = follower.state()[0];
    EXPECT_NEAR(followed(follower, 1.2), std::exp(before), 1e-12);
    EXPECT_NEAR(followed(follower, 0.84), std::exp(0.5 * (before + std::log(0.84))), 1e-12);
    // A cut: two frames running far from the state; the second is taken whole.
    followed(follower, 0.5);
    EXPECT_DOUBLE_EQ(followed(follower, 0.52), 0.52);
    follower.reset();
    EXPECT_FALSE(follower.started());
}

TEST(ExposureControl, MatchingReplacesTheSetGainsUntilTurnedOff) {
    vantorix::ExposureControl control;
    EXPECT_FALSE(control.active());
    const float set[6] = {1.1f, 1, 1, 1, 1, 0.9f};
    EXPECT_TRUE(control.setLensGains(set));
    EXPECT_TRUE(control.active());
    control.setMatching(true);
    EXPECT_TRUE(control.gains().isIdentity());  // nothing measured yet
    control.feed(binsWithRatio(32, 0.64f));
    EXPECT_NEAR(control.gains().of(1, 1), 1.25f, 1e-5f);
    EXPECT_NEAR(control.gains().of(0, 1), 0.8f, 1e-5f);
    control.setMatching(false);
    EXPECT_EQ(control.gains().values[0], 1.1f);
    EXPECT_EQ(control.gains().values[5], 0.9f);
}

// Every sample point of the overlap lies inside both lenses' circles, most of them well inside:
// the band is where both lenses see.
TEST(OverlapSamples, AllLieInBothCircles) {
    CapturedOutput echo;
    const char* calibrations[] = {"2_240_240_240_0_0_90_240_720_240_0_0_90_960_480_4",
                                  "2_232_236_244_2_-1.5_3_228_722_236_-1.5_2_-2.5_960_480_2",
                                  "2_323_320_320_0_0_0_320_961_320_0.3_6.8_179.6_1280_640_17_190"};
    for (const char* text : calibrations) {
        DualVantorixNew engine(text, 256, 960, 480, 1);  // Separate: samples all the same
        const vantorix::OverlapSamples samples = vantorix::engineOverlapSamples(engine);
        EXPECT_EQ(samples.bins, 2 * vantorix::kOverlapPolarBins) << text;
        const vantorix::LensParams* lenses[2] = {&engine.calibration.lens0,
                                                 &engine.calibration.lens1};
        int used = 0;
        for (size_t s = 0; s < samples.coordinates.size(); s += 4) {
            if (samples.coordinates[s] < 0.0f) {
                continue;
            }
            ++used;
            for (int lens = 0; lens < 2; ++lens) {
                const double x = samples.coordinates[s + 2 * lens] * lenses[lens]->frameWidth;
                const double y = samples.coordinates[s + 2 * lens + 1] * lenses[lens]->frameHeight;
                const double distance =
                    std::hypot(x - lenses[lens]->centerX, y - lenses[lens]->centerY);
                EXPECT_LT(distance, lenses[lens]->radius) << text;
            }
        }
        EXPECT_GT(used, samples.bins * vantorix::kOverlapSamplesPerBin * 9 / 10) << text;
    }
    echo.finish();
}

}  // namespace
