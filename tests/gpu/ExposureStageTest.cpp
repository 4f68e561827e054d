// The exposure stage in a live context, on both roads: gains set by hand draw what the
// pipeline draws from the frame gained on the CPU, byte for byte, in both pipelines and both
// render types, and so does a fall-off towards the rims; turning everything off again draws the
// default bytes; the gains outlive initRenderer; and the measurement pass finds the gains and
// fall-off that the CPU measurement finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "DualVantorixNew.h"
#include "ExposureGains.h"
#include "ExposureMatch.h"
#include "ExposureStage.h"
#include "GlTestFrames.h"
#include "Vantorix.h"

namespace {

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;
constexpr int kPanoramaHeight = 96;
constexpr const char* kCalibration = "2_64_64_64_0_0_90_64_192_64_0_0_90_256_128_4";

// A smooth frame with detail in every channel; lens 1 (the right half) a little darker and
// bluer, as a camera whose lenses expose apart.
BgrFrame smoothFrame() {
    BgrFrame frame(kFrameWidth, kFrameHeight);
    for (int row = 0; row < kFrameHeight; ++row) {
        for (int column = 0; column < kFrameWidth; ++column) {
            const double x = (column % (kFrameWidth / 2)) / 128.0;
            const double y = row / 128.0;
            const double lens1 = column >= kFrameWidth / 2 ? 0.85 : 1.0;
            const auto level = [&](double base) {
                return static_cast<uint8_t>(std::lround(std::min(240.0, base)));
            };
            frame.set(row, column,
                      {level((70 + 90 * y + 20 * std::sin(9 * x)) * (lens1 < 1 ? 1.05 : 1.0)),
                       level((60 + 100 * x + 30 * std::cos(7 * y)) * lens1),
                       level((90 + 50 * x + 60 * y) * lens1)});
        }
    }
    return frame;
}

struct Settings {
    Vantorix::Pipeline pipeline = Vantorix::TwoPass;
    Vantorix::RenderType type = Vantorix::Blended;
};

std::vector<uint8_t> outputBuffer(Vantorix::RenderType type) {
    const int rows = type == Vantorix::Separate ? 2 * kPanoramaHeight : kPanoramaHeight;
    return std::vector<uint8_t>(bgrRowStride(2 * kPanoramaHeight) * static_cast<size_t>(rows));
}

class ExposureStageCase : public ::testing::TestWithParam<Settings> {
protected:
    void SetUp() override {
        CapturedOutput echo;
        stitcher = std::make_unique<Vantorix>(kCalibration, kPanoramaHeight, kFrameWidth,
                                              kFrameHeight, GetParam().type);
        stitcher->setPipeline(GetParam().pipeline);
        ASSERT_TRUE(stitcher->initRenderer(0, nullptr)) << echo.finish();
        echo.finish();
    }
    void TearDown() override {
        CapturedOutput log;
        stitcher->deInitRenderer();
        log.finish();
    }
    std::vector<uint8_t> draw(BgrFrame frame) {
        CapturedOutput log;
        std::vector<uint8_t> output = outputBuffer(GetParam().type);
        stitcher->setData(frame.data());
        stitcher->render(output.data());
        log.finish();
        return output;
    }
    std::unique_ptr<Vantorix> stitcher;
};

const float kGains[6] = {1.3f, 0.9f, 1.0f, 0.7f, 1.6f, 1.15f};
const float kFallOff[6] = {0.4f, 0.2f, 0.0f, 0.1f, 0.5f, 0.3f};

TEST_P(ExposureStageCase, GainsDrawTheFrameGainedOnTheCpu) {
    const std::vector<uint8_t> plain = draw(smoothFrame());
    vantorix::Calibration calibration;
    {
        CapturedOutput echo;
        ASSERT_TRUE(vantorix::parseCalibration(kCalibration, calibration));
        echo.finish();
    }
    vantorix::LensGains gains;
    std::copy(kGains, kGains + 6, gains.values.begin());
    BgrFrame gainedOnCpu = smoothFrame();
    vantorix::applyLensGains(vantorix::gainTables(gains),
                             vantorix::lensCircles(calibration, kFrameWidth, kFrameHeight),
                             gainedOnCpu.bytes.data(), kFrameWidth, kFrameHeight);
    const std::vector<uint8_t> expected = draw(gainedOnCpu);
    ASSERT_NE(expected, plain);

    stitcher->setLensGains(kGains);
    EXPECT_EQ(draw(smoothFrame()), expected);
    // A second frame, through the other of the two frame textures.
    EXPECT_EQ(draw(smoothFrame()), expected);

    // Gains of 1 and no matching: the default bytes, whichever texture holds the frame now.
    const float none[6] = {1, 1, 1, 1, 1, 1};
    stitcher->setLensGains(none);
    EXPECT_EQ(draw(smoothFrame()), plain);
    stitcher->setExposureMatching(true);
    stitcher->setExposureMatching(false);
    EXPECT_EQ(draw(smoothFrame()), plain);

    // The gains are the handle's, not the context's: a new initRenderer keeps them.
    stitcher->setLensGains(kGains);
    {
        CapturedOutput log;
        ASSERT_TRUE(stitcher->initRenderer(0, nullptr));
        log.finish();
    }
    EXPECT_EQ(draw(smoothFrame()), expected);
}

// A fall-off set by hand draws what the pipeline draws from the frame with gains and fall-off
// applied on the CPU at the rims the overlap's samples give: the same rim step per pixel but
// where the GPU's single-precision root falls on the other side of a step's edge.
TEST_P(ExposureStageCase, FallOffDrawsTheFrameCorrectedOnTheCpu) {
    const std::vector<uint8_t> plain = draw(smoothFrame());
    CapturedOutput echo;
    DualVantorixNew engine(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, 0);
    echo.finish();
    vantorix::LensGains gains;
    std::copy(kGains, kGains + 6, gains.values.begin());
    std::copy(kFallOff, kFallOff + 6, gains.fallOff.begin());
    BgrFrame correctedOnCpu = smoothFrame();
    vantorix::applyLensGains(
        vantorix::gainTables(gains),
        vantorix::withRims(vantorix::lensCircles(engine.calibration, kFrameWidth, kFrameHeight),
                           vantorix::engineOverlapSamples(engine).rims),
        correctedOnCpu.bytes.data(), kFrameWidth, kFrameHeight);
    stitcher->setExposureMatching(false);
    const std::vector<uint8_t> expected = draw(correctedOnCpu);

    stitcher->setLensGains(kGains);
    stitcher->setLensFallOff(kFallOff);
    const std::vector<uint8_t> drawn = draw(smoothFrame());
    size_t apart = 0;
    int worst = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        apart += drawn[i] != expected[i] ? 1 : 0;
        worst = std::max(worst, std::abs(drawn[i] - expected[i]));
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(apart, drawn.size() / 200);
    // Without the fall-off, the gains alone: a clear difference at the rims.
    const float none[6] = {0, 0, 0, 0, 0, 0};
    stitcher->setLensFallOff(none);
    const std::vector<uint8_t> gainsAlone = draw(smoothFrame());
    int fallOffWorst = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        fallOffWorst = std::max(fallOffWorst, std::abs(drawn[i] - gainsAlone[i]));
    }
    EXPECT_GT(fallOffWorst, 10);
    const float one[6] = {1, 1, 1, 1, 1, 1};
    stitcher->setLensGains(one);
    EXPECT_EQ(draw(smoothFrame()), plain);
}

// What the CPU finds on the frame: the control fed with the CPU measurement at the same samples.
vantorix::LensGains matchedOnCpu(const BgrFrame& frame, int renderType) {
    CapturedOutput echo;
    DualVantorixNew engine(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, renderType);
    echo.finish();
    const vantorix::OverlapSamples samples = vantorix::engineOverlapSamples(engine);
    vantorix::ExposureControl control;
    control.setMatching(true);
    control.feed(samples,
                 vantorix::measureOverlap(samples, frame.bytes.data(), kFrameWidth, kFrameHeight));
    return control.gains();
}

TEST_P(ExposureStageCase, MeasurementFindsWhatTheCpuMeasurementFinds) {
    BgrFrame frame = smoothFrame();
    const vantorix::LensGains onCpu =
        matchedOnCpu(frame, GetParam().type == Vantorix::Separate ? 1 : 0);
    stitcher->setExposureMatching(true);
    const std::vector<uint8_t> first = draw(frame);
    float measured[6];
    float fallOff[6];
    stitcher->getLensGains(measured);
    stitcher->getLensFallOff(fallOff);
    // The bins agree to the last bits of single precision, but which of them lie near their
    // column's median, and which columns near the fitted line, can differ where a bin sits on
    // the edge: the fit then moves by a few thousandths.
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(measured[i], onCpu.values[static_cast<size_t>(i)], 0.01f) << i;
        EXPECT_NE(measured[i], 1.0f) << i;
        // This frame's fall-off is small, where the one drawn rises twice as fast as measured.
        EXPECT_NEAR(fallOff[i], onCpu.fallOff[static_cast<size_t>(i)], 0.02f) << i;
    }
    // The same frame again: measured a frame late, the same gains, the same bytes.
    EXPECT_EQ(draw(frame), first);
}

INSTANTIATE_TEST_SUITE_P(
    Pipelines, ExposureStageCase,
    ::testing::Values(Settings{Vantorix::TwoPass, Vantorix::Blended},
                      Settings{Vantorix::TwoPass, Vantorix::Separate},
                      Settings{Vantorix::Direct, Vantorix::Blended},
                      Settings{Vantorix::Direct, Vantorix::Separate}),
    [](const auto& info) {
        return std::string(info.param.pipeline == Vantorix::Direct ? "Direct" : "TwoPass") +
               (info.param.type == Vantorix::Separate ? "Separate" : "Blended");
    });

// The Cpu pipeline takes the handle's gains too: with gains set, within a level or two of the
// direct pipeline with the same gains (it gains each sample, not each frame pixel); matching
// finds the gains of the CPU measurement, measured on that very frame.
TEST(ExposureStage, CpuPipelineTakesTheGainsAndMatches) {
    const auto drawWith = [](Vantorix::Pipeline pipeline, const float* gains, bool matching,
                             float found[6], const float* fallOff = nullptr) {
        CapturedOutput log;
        Vantorix stitcher(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight,
                          Vantorix::Blended);
        stitcher.setPipeline(pipeline);
        EXPECT_TRUE(stitcher.initRenderer(0, nullptr));
        if (gains != nullptr) {
            stitcher.setLensGains(gains);
        }
        if (fallOff != nullptr) {
            stitcher.setLensFallOff(fallOff);
        }
        stitcher.setExposureMatching(matching);
        std::vector<uint8_t> output = outputBuffer(Vantorix::Blended);
        BgrFrame frame = smoothFrame();
        stitcher.setData(frame.data());
        stitcher.getLensGains(found);
        stitcher.render(output.data());
        stitcher.deInitRenderer();
        log.finish();
        return output;
    };
    const auto worstApart = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(a[i] - b[i]));
        }
        return worst;
    };
    float found[6];
    const std::vector<uint8_t> direct = drawWith(Vantorix::Direct, kGains, false, found);
    const std::vector<uint8_t> cpu = drawWith(Vantorix::Cpu, kGains, false, found);
    const std::vector<uint8_t> cpuPlain = drawWith(Vantorix::Cpu, nullptr, false, found);
    EXPECT_LE(worstApart(direct, cpu), 2);
    EXPECT_GT(worstApart(direct, cpuPlain), 10);
    // And the fall-off, which the Cpu pipeline applies from the same tables on its copy.
    const std::vector<uint8_t> directRims =
        drawWith(Vantorix::Direct, kGains, false, found, kFallOff);
    const std::vector<uint8_t> cpuRims = drawWith(Vantorix::Cpu, kGains, false, found, kFallOff);
    EXPECT_LE(worstApart(directRims, cpuRims), 2);
    EXPECT_GT(worstApart(cpuRims, cpu), 10);

    const vantorix::LensGains expected = matchedOnCpu(smoothFrame(), 0);
    drawWith(Vantorix::Cpu, nullptr, true, found);
    EXPECT_EQ(std::vector<float>(found, found + 6),
              std::vector<float>(expected.values.begin(), expected.values.end()));
}

// A calibration that does not parse leaves both lenses at zero: matching finds no overlap and
// keeps the gains at 1, gains set by hand still draw, and nothing fails.
TEST(ExposureStage, UnparsedCalibrationMatchesNothingAndDrawsAsBefore) {
    CapturedOutput log;
    Vantorix stitcher("not a calibration", kPanoramaHeight, kFrameWidth, kFrameHeight,
                      Vantorix::Blended);
    ASSERT_TRUE(stitcher.initRenderer(0, nullptr));
    BgrFrame frame = smoothFrame();
    std::vector<uint8_t> plain = outputBuffer(Vantorix::Blended);
    stitcher.setData(frame.data());
    stitcher.render(plain.data());
    stitcher.setExposureMatching(true);
    std::vector<uint8_t> matched = outputBuffer(Vantorix::Blended);
    stitcher.setData(frame.data());
    stitcher.render(matched.data());
    float gains[6];
    stitcher.getLensGains(gains);
    EXPECT_EQ(std::vector<float>(gains, gains + 6), std::vector<float>(6, 1.0f));
    EXPECT_EQ(matched, plain);
    stitcher.setExposureMatching(false);
    stitcher.setLensGains(kGains);
    stitcher.setData(frame.data());
    stitcher.render(matched.data());
    stitcher.deInitRenderer();
    log.finish();
}

}  // namespace
