// The exposure code on the CPU: the gain tables against codes worked out by hand from the sRGB
// transfer, the range of gains and fall-offs, which lens and rim step a frame pixel has, the
// fit of exposure ratio and fall-off to bin statistics (robust to bins spoiled by what moves),
// the follower's smoothing, cut and outlier rules, and the sample points of a layout lying in
// both lenses' circles.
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
        EXPECT_EQ(tables.steps, 1);
        EXPECT_EQ(tables.of(1, 0, 1)[static_cast<size_t>(c.code)], c.expected)
            << c.code << " x " << c.gain;
        EXPECT_EQ(tables.of(0, 0, 1)[static_cast<size_t>(c.code)], c.code);  // lens 0: gain 1
    }
}

// With a fall-off, step k of the rim multiplies by gain (1 - fallOff)^-(k / 128)^2: 128 is
// 0.21586 linear, over 0.64 that is 0.33728, which encodes to 157.03; a quarter of the loss
// (half way across) gives 0.24134, 134.76. Step 0 is the gain alone.
TEST(GainTables, RimStepsUndoTheFallOffByHand) {
    struct Case {
        int code;
        float gain;
        float fallOff;
        int step;
        int expected;
    };
    const Case cases[] = {{128, 1.0f, 0.36f, 128, 157}, {128, 1.0f, 0.36f, 64, 135},
                          {128, 1.0f, 0.36f, 0, 128},   {200, 1.2f, 0.5f, 128, 255},
                          {30, 0.9f, 0.75f, 96, 44},    {0, 8.0f, 0.75f, 128, 0}};
    for (const Case& c : cases) {
        LensGains gains;
        gains.values[2] = c.gain;  // lens 0 blue
        gains.fallOff[2] = c.fallOff;
        const vantorix::GainTables tables = vantorix::gainTables(gains);
        EXPECT_EQ(tables.steps, vantorix::kRimSteps + 1);
        EXPECT_EQ(tables.of(0, c.step, 2)[static_cast<size_t>(c.code)], c.expected)
            << c.code << " step " << c.step;
        EXPECT_EQ(tables.of(1, c.step, 2)[static_cast<size_t>(c.code)], c.code);  // no fall-off
    }
}

// The rim steps' tables are made by walking the transfer's steps instead of by powers: every
// code of every step is the nearest code to the exact product, as the transfer's formula gives it.
TEST(GainTables, RimStepsAreTheNearestCodesOfTheExactProduct) {
    LensGains gains;
    gains.values = {0.7f, 1.0f, 1.9f, 0.125f, 8.0f, 1.3f};
    gains.fallOff = {0.1f, 0.43f, 0.75f, 0.0f, 0.2f, 0.6f};
    const vantorix::GainTables tables = vantorix::gainTables(gains);
    int checked = 0;
    for (int lens = 0; lens < 2; ++lens) {
        for (int channel = 0; channel < 3; ++channel) {
            const double gain = gains.values[static_cast<size_t>(3 * lens + channel)];
            const double kept = 1.0 - gains.fallOff[static_cast<size_t>(3 * lens + channel)];
            for (int step = 0; step <= vantorix::kRimSteps; step += 7) {
                const double s = step / 128.0;
                for (int code = 0; code < 256; ++code) {
                    const double encoded = code / 255.0;
                    const double linear = encoded <= 0.04045
                                              ? encoded / 12.92
                                              : std::pow((encoded + 0.055) / 1.055, 2.4);
                    const double product = std::min(1.0, linear * gain * std::pow(kept, -s * s));
                    const double back = product <= 0.0031308
                                            ? product * 12.92
                                            : 1.055 * std::pow(product, 1 / 2.4) - 0.055;
                    const int expected = static_cast<int>(std::lround(back * 255.0));
                    ASSERT_EQ(tables.of(lens, step, channel)[static_cast<size_t>(code)], expected)
                        << "lens " << lens << " channel " << channel << " step " << step << " code "
                        << code;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 6 * 18 * 256 - 1);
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

TEST(LensFallOffRange, FiniteValuesFromNoneToThreeQuartersAreAccepted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float fallOff[6];
        int refused;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, -1},    {{0.75f, 0.3f, 0, 0, 0, 0.5f}, -1},
        {{0, 0, 0, 0, 0, nan}, 5},   {{0, -0.01f, 0, 0, 0, 0}, 1},
        {{0, 0, 0.76f, 0, 0, 0}, 2}, {{0, 0, 0, 1.0f, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantorix::firstRefusedFallOff(c.fallOff), c.refused);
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
    // No rims: every pixel is at step 0.
    EXPECT_EQ(circles.stepAt(140, 100, 0), 0);
    // Lens 0's rim from 0.8 to 1 of its radius (100), lens 1's from 0.5 to 0.9 (of 300). Frame
    // column 140, row 100 is calibration (281, 201): 81.0 from lens 0's centre, 0.05 across its
    // rim, step 6.4; column 110 is x 221, 21 px out, inside the rim. Column 356 is x 713, 113
    // from lens 1's centre, 0.377 radii: inside; column 200 is x 401, 0.663 radii, 0.4075 across
    // its rim, step 52.2; column 450 (x 901, 1.003 radii) is beyond its end, step 128.
    vantorix::LensRims rims;
    rims.start[0] = 0.8f;
    rims.end[0] = 1.0f;
    rims.start[1] = 0.5f;
    rims.end[1] = 0.9f;
    const vantorix::LensCircles ringed = vantorix::withRims(circles, rims);
    EXPECT_EQ(ringed.stepAt(140, 100, 0), 6);
    EXPECT_EQ(ringed.stepAt(110, 100, 0), 0);
    EXPECT_EQ(ringed.stepAt(356, 100, 1), 0);
    EXPECT_EQ(ringed.stepAt(200, 100, 1), 52);
    EXPECT_EQ(ringed.stepAt(450, 100, 1), vantorix::kRimSteps);
    EXPECT_EQ(ringed.lensAt(140, 100), circles.lensAt(140, 100));
}

// The runs along rows give the bytes of the rule applied pixel by pixel: a small circle inside
// a large one's side (rows of three runs) and two equal circles (rows of two), in frames of
// odd widths whose row filler must stay as it was.
TEST(LensRuns, GainsByRunsAreThoseOfThePixelRule) {
    const char* calibrations[] = {"2_100_200_200_0_0_0_300_600_200_0_0_0_800_400_4",
                                  "2_200_210_190_0_0_0_200_590_205_0_0_0_800_400_4"};
    vantorix::LensGains plain;
    plain.values = {0.5f, 1.5f, 2.0f, 3.0f, 0.25f, 1.25f};
    vantorix::LensGains withFallOff = plain;
    withFallOff.fallOff = {0.5f, 0.2f, 0.0f, 0.75f, 0.4f, 0.1f};
    vantorix::LensRims rims;
    rims.start[0] = 0.7f;
    rims.end[0] = 0.95f;
    rims.start[1] = 0.8f;
    rims.end[1] = 1.0f;
    for (const char* text : calibrations) {
        for (const int width : {401, 400}) {
            for (const bool fallOff : {false, true}) {
                SCOPED_TRACE(std::string(text) + " width " + std::to_string(width) +
                             (fallOff ? " with fall-off" : ""));
                const vantorix::GainTables tables =
                    vantorix::gainTables(fallOff ? withFallOff : plain);
                vantorix::Calibration calibration;
                CapturedOutput echo;
                ASSERT_TRUE(vantorix::parseCalibration(text, calibration));
                echo.finish();
                const int height = 203;
                const vantorix::LensCircles circles =
                    fallOff ? vantorix::withRims(vantorix::lensCircles(calibration, width, height),
                                                 rims)
                            : vantorix::lensCircles(calibration, width, height);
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
                size_t mostRuns = 0;
                for (const std::vector<vantorix::LensRun>& line : runs.rows) {
                    mostRuns = std::max(mostRuns, line.size());
                }
                // Rows crossing both circles' rims step through the rings.
                EXPECT_GE(mostRuns, fallOff ? 40u : 2u);
                // The fall-off changes the pixels near the rims and nothing else.
                if (fallOff) {
                    std::vector<uint8_t> plainBytes = original;
                    vantorix::applyLensGains(vantorix::gainTables(plain), circles,
                                             plainBytes.data(), width, height);
                    EXPECT_NE(plainBytes, byRule);
                    EXPECT_EQ(plainBytes[static_cast<size_t>(101) * stride + 3 * 100],
                              byRule[static_cast<size_t>(101) * stride + 3 * 100]);
                }
            }
        }
    }
}

// A camera's overlap as the fit sees it: two bands of kOverlapColumns columns from one lens's
// rim to the other's (lens 0 at its inner edge in the first column of band 0 and in the last of
// band 1), each of kOverlapPolarBins bins. Each lens keeps exp(-rimLoss s^2) of the light at
// depth s across its rim; lens 1's exposure is ratio times lens 0's (blue 1.1 times more).
struct Overlap {
    vantorix::OverlapSamples samples;
    vantorix::OverlapStatistics statistics;
};

Overlap overlapOf(float ratio, double rimLoss) {
    Overlap overlap;
    const int columns = vantorix::kOverlapColumns;
    for (int band = 0; band < 2; ++band) {
        for (int column = 0; column < columns; ++column) {
            const double across = (column + 0.5) / columns;
            const double s0 = band == 0 ? across : 1.0 - across;
            const double s1 = 1.0 - s0;
            for (int b = 0; b < vantorix::kOverlapPolarBins; ++b) {
                overlap.samples.rimDepth.push_back(static_cast<float>(s0 * s0));
                overlap.samples.rimDepth.push_back(static_cast<float>(s1 * s1));
                ++overlap.samples.bins;
                vantorix::OverlapBin bin;
                const float scene = 0.1f + 0.02f * static_cast<float>(b);
                for (int channel = 0; channel < 3; ++channel) {
                    bin.level[0][channel] =
                        static_cast<float>(scene * std::exp(-rimLoss * s0 * s0));
                    bin.level[1][channel] = static_cast<float>(
                        scene * ratio * (channel == 2 ? 1.1 : 1.0) * std::exp(-rimLoss * s1 * s1));
                }
                bin.count = vantorix::kOverlapSamplesPerBin;
                overlap.statistics.bins.push_back(bin);
            }
        }
    }
    return overlap;
}

TEST(OverlapFit, ExposureAndFallOffAreToldApartAcrossTheColumns) {
    struct Case {
        float ratio;
        double rimLoss;
    };
    for (const Case& c : {Case{0.8f, 0.0}, Case{0.8f, 0.5}, Case{1.3f, 1.0}, Case{1.0f, 0.2}}) {
        const Overlap overlap = overlapOf(c.ratio, c.rimLoss);
        vantorix::OverlapFit fit;
        ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
        EXPECT_TRUE(fit.rimKnown);
        EXPECT_NEAR(std::exp(fit.logRatio[0]), c.ratio, 1e-4) << c.rimLoss;
        EXPECT_NEAR(std::exp(fit.logRatio[2]), 1.1 * c.ratio, 1e-4) << c.rimLoss;
        EXPECT_NEAR(fit.rimLoss[1], c.rimLoss, 1e-4) << c.ratio;
    }
}

TEST(OverlapFit, BinsAndDepthsSpoiledByWhatMovesAreLeftOut) {
    Overlap overlap = overlapOf(0.8f, 0.5);
    std::vector<vantorix::OverlapBin>& bins = overlap.statistics.bins;
    const size_t perColumn = vantorix::kOverlapPolarBins;
    // A finger in front of lens 1 over 4 bins of every column, a bright reflection in 2 more.
    for (size_t b = 0; b < bins.size(); ++b) {
        const size_t polar = b % perColumn;
        if (polar < 4) {
            for (float& level : bins[b].level[1]) {
                level *= 0.3f;
            }
        } else if (polar == 9 || polar == 10) {
            for (float& level : bins[b].level[0]) {
                level *= 2.5f;
            }
        }
    }
    // A lens flare along lens 0's ring at one depth: the fourth column of the first band and
    // the fifth of the second, which lie as deep in both rims.
    const size_t columns = vantorix::kOverlapColumns;
    for (const size_t column : {size_t{3}, columns + 4}) {
        for (size_t b = column * perColumn; b < (column + 1) * perColumn; ++b) {
            for (float& level : bins[b].level[0]) {
                level *= 1.6f;
            }
        }
    }
    // Bins with too few usable samples do not count at all.
    bins[30].count = 10;
    // The bin left out shifts the groups' edges by a bin, mixing neighbouring depths a little.
    vantorix::OverlapFit fit;
    ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
    EXPECT_NEAR(std::exp(fit.logRatio[0]), 0.8, 2e-3);
    EXPECT_NEAR(std::exp(fit.logRatio[2]), 0.88, 2e-3);
    EXPECT_NEAR(fit.rimLoss[0], 0.5, 5e-3);
    const LensGains gains = vantorix::gainsForLogRatios(fit.logRatio);
    EXPECT_NEAR(gains.of(1, 0) / gains.of(0, 0), 1.25, 3e-3);
    EXPECT_NEAR(gains.of(0, 0) * gains.of(1, 0), 1.0, 1e-5);
}

// Lenses that would brighten towards their rims are none that stitch: the fall-off is held at
// 0 and the ratio is the columns' mean; one beyond two stops is held at the largest.
TEST(OverlapFit, TheFallOffStaysWithinItsBounds) {
    for (const double rimLoss : {-0.3, 2.5}) {
        const Overlap overlap = overlapOf(0.9f, rimLoss);
        vantorix::OverlapFit fit;
        ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
        const double held = rimLoss < 0.0 ? 0.0 : vantorix::kLargestRimLoss;
        EXPECT_DOUBLE_EQ(fit.rimLoss[0], held);
        // Symmetric bands: the offset of a held slope is still the exposure.
        EXPECT_NEAR(std::exp(fit.logRatio[0]), 0.9, 1e-4) << rimLoss;
    }
}

// Where only the bins in the middle of the rims count (the rims too dark), the slope is unknown:
// the fall-off is not guessed, and the ratio is that of the bins near their median.
TEST(OverlapFit, ColumnsThatDoNotSpreadOverTheRimsLeaveTheFallOffUnknown) {
    Overlap overlap = overlapOf(0.8f, 0.0);
    for (size_t b = 0; b < overlap.statistics.bins.size(); ++b) {
        const float depth = overlap.samples.rimDepth[2 * b] - overlap.samples.rimDepth[2 * b + 1];
        if (std::abs(depth) > 0.2f) {
            overlap.statistics.bins[b].count = 0;
        }
    }
    vantorix::OverlapFit fit;
    ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
    EXPECT_FALSE(fit.rimKnown);
    EXPECT_EQ(fit.rimLoss[0], 0.0);
    EXPECT_NEAR(std::exp(fit.logRatio[0]), 0.8, 1e-4);
}

// Bins that spread widely all count (a column from sky to buildings), as long as none lies far
// beyond their typical distance from the median: here they do, and give their mean.
TEST(OverlapFit, WidelySpreadBinsGiveTheirMean) {
    Overlap overlap = overlapOf(1.0f, 0.0);
    overlap.statistics.bins.resize(4);
    overlap.samples.bins = 4;
    const float ratios[4] = {0.5f, 0.7f, 1.4f, 2.0f};
    for (int b = 0; b < 4; ++b) {
        for (int channel = 0; channel < 3; ++channel) {
            overlap.statistics.bins[static_cast<size_t>(b)].level[1][channel] =
                overlap.statistics.bins[static_cast<size_t>(b)].level[0][channel] * ratios[b];
        }
    }
    vantorix::OverlapFit fit;
    ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
    EXPECT_NEAR(fit.logRatio[0], 0.25 * std::log(0.5 * 0.7 * 1.4 * 2.0), 1e-6);
    // A fifth bin a hundred times off lies beyond three typical distances (0.69) and is left out.
    overlap.statistics.bins.push_back(overlap.statistics.bins[0]);
    overlap.samples.rimDepth.insert(overlap.samples.rimDepth.end(), {0.0f, 0.0f});
    overlap.samples.bins = 5;
    for (float& level : overlap.statistics.bins[4].level[1]) {
        level = overlap.statistics.bins[4].level[0][0] * 100.0f;
    }
    ASSERT_TRUE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
    EXPECT_NEAR(fit.logRatio[0], 0.25 * std::log(0.5 * 0.7 * 1.4 * 2.0), 1e-6);
}

TEST(OverlapFit, TooFewUsableBinsLeaveTheRatioUnknown) {
    Overlap overlap = overlapOf(0.8f, 0.0);
    for (size_t b = 2; b < overlap.statistics.bins.size(); ++b) {
        overlap.statistics.bins[b].count = 0;
    }
    vantorix::OverlapFit fit;
    EXPECT_FALSE(vantorix::fitOverlap(overlap.samples, overlap.statistics, fit));
}

double followed(vantorix::ExposureFollower& follower, double ratio, double rimLoss = 0.0) {
    vantorix::OverlapFit fit;
    std::fill(fit.logRatio, fit.logRatio + 3, std::log(ratio));
    std::fill(fit.rimLoss, fit.rimLoss + 3, rimLoss);
    fit.rimKnown = true;
    follower.follow(fit);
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

// The fall-off is the lenses': taken whole at the start, then a quarter of the way each frame,
// through a cut as well; a flash held back holds it back too.
TEST(ExposureFollower, TheFallOffMovesSlowlyAndNeverJumps) {
    vantorix::ExposureFollower follower;
    followed(follower, 0.8, 0.4);
    EXPECT_DOUBLE_EQ(follower.rimState()[1], 0.4);
    followed(follower, 0.8, 0.8);
    EXPECT_NEAR(follower.rimState()[1], 0.5, 1e-12);
    followed(follower, 1.6, 0.0);  // held back
    EXPECT_NEAR(follower.rimState()[1], 0.5, 1e-12);
    followed(follower, 1.6, 0.0);  // a cut: the ratio jumps, the fall-off does not
    EXPECT_NEAR(follower.rimState()[1], 0.375, 1e-12);
    EXPECT_NEAR(std::exp(follower.state()[1]), 1.6, 1e-12);
    // A frame whose fall-off is unknown leaves it as it was.
    vantorix::OverlapFit unknown;
    std::fill(unknown.logRatio, unknown.logRatio + 3, std::log(1.6));
    follower.follow(unknown);
    EXPECT_NEAR(follower.rimState()[1], 0.375, 1e-12);
}

TEST(ExposureControl, MatchingReplacesTheSetGainsUntilTurnedOff) {
    CapturedOutput log;
    vantorix::ExposureControl control;
    EXPECT_FALSE(control.active());
    const float set[6] = {1.1f, 1, 1, 1, 1, 0.9f};
    EXPECT_TRUE(control.setLensGains(set));
    EXPECT_TRUE(control.active());
    EXPECT_FALSE(control.needsRims());
    const float fallOff[6] = {0, 0.2f, 0, 0, 0, 0};
    EXPECT_TRUE(control.setLensFallOff(fallOff));
    EXPECT_TRUE(control.needsRims());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float refused[6] = {0, 0, 0, 0.9f, 0, nan};
    EXPECT_FALSE(control.setLensFallOff(refused));
    control.setMatching(true);
    EXPECT_TRUE(control.gains().isIdentity());  // nothing measured yet
    const Overlap overlap = overlapOf(0.64f, 0.5);
    control.feed(overlap.samples, overlap.statistics);
    EXPECT_NEAR(control.gains().of(1, 1), 1.25f, 1e-4f);
    EXPECT_NEAR(control.gains().of(0, 1), 0.8f, 1e-4f);
    // Both lenses alike: 1 - e^-0.5 of the light lost at the rim's outer edge.
    EXPECT_NEAR(control.gains().fallOff[1], 1.0 - std::exp(-0.5), 1e-4);
    EXPECT_NEAR(control.gains().fallOff[4], 1.0 - std::exp(-0.5), 1e-4);
    control.setMatching(false);
    EXPECT_EQ(control.gains().values[0], 1.1f);
    EXPECT_EQ(control.gains().values[5], 0.9f);
    EXPECT_EQ(control.gains().fallOff[1], 0.2f);
    EXPECT_EQ(control.gains().fallOff[3], 0.0f);
    EXPECT_NE(log.finish().find("lens fall-off refused,value 3:0.9,accepted:0-0.75"),
              std::string::npos);
}

// Every sample point of the overlap lies inside both lenses' circles: the bands are where both
// lenses see, and they reach across both lenses' rims.
TEST(OverlapSamples, AllLieInBothCircles) {
    CapturedOutput echo;
    const char* calibrations[] = {"2_240_240_240_0_0_90_240_720_240_0_0_90_960_480_4",
                                  "2_232_236_244_2_-1.5_3_228_722_236_-1.5_2_-2.5_960_480_2",
                                  "2_323_320_320_0_0_0_320_961_320_0.3_6.8_179.6_1280_640_17_190"};
    std::vector<vantorix::OverlapSamples> made;
    std::vector<vantorix::Calibration> parsed;
    for (const char* text : calibrations) {
        DualVantorixNew engine(text, 256, 960, 480, 1);  // Separate: samples all the same
        made.push_back(vantorix::engineOverlapSamples(engine));
        parsed.push_back(engine.calibration);
    }
    echo.finish();
    for (size_t c = 0; c < made.size(); ++c) {
        const char* text = calibrations[c];
        const vantorix::OverlapSamples& samples = made[c];
        // Both bands, each in columns across from one rim to the other.
        EXPECT_EQ(samples.bins, 2 * vantorix::kOverlapColumns * vantorix::kOverlapPolarBins)
            << text;
        // Each lens's rim spans the overlap: lens 0 lies deepest in its rim in the columns
        // where lens 1 lies least deep, and the first and last columns of a band are opposite.
        for (int lens = 0; lens < 2; ++lens) {
            EXPECT_GT(samples.rims.start[lens], 0.5f) << text;
            EXPECT_LT(samples.rims.start[lens], samples.rims.end[lens]) << text;
            EXPECT_LE(samples.rims.end[lens], 1.0f) << text;
        }
        const auto depthDifference = [&](int bin) {
            return samples.rimDepth[2 * static_cast<size_t>(bin)] -
                   samples.rimDepth[2 * static_cast<size_t>(bin) + 1];
        };
        const int lastColumn = (vantorix::kOverlapColumns - 1) * vantorix::kOverlapPolarBins;
        const int middle = vantorix::kOverlapPolarBins / 2;
        EXPECT_LT(depthDifference(middle) * depthDifference(lastColumn + middle), 0.0f) << text;
        const vantorix::LensParams* lenses[2] = {&parsed[c].lens0, &parsed[c].lens1};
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
        // The bands are found at the equator; a family lens turned off the camera's axis (the
        // third) sees them narrower away from it, where fewer samples are both lenses'.
        EXPECT_GT(used, samples.bins * vantorix::kOverlapSamplesPerBin / 2) << text;
    }
}

}  // namespace
