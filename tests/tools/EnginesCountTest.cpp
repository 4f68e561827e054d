// The default number of engines: what it gives for the machines, frame sizes and pipelines it
// was measured on, and that it never asks for more engines than cores nor fewer than one. The
// memory an engine takes: the model against the footprints measured, and how many engines a
// given amount of memory holds.
#include <gtest/gtest.h>

#include "EngineCount.h"

namespace {

TEST(EngineCount, MeasuredMachinesAndSizes) {
    constexpr Vantorix::Pipeline kTwoPass = Vantorix::TwoPass;
    constexpr Vantorix::Pipeline kDirect = Vantorix::Direct;
    const struct {
        Vantorix::Pipeline pipeline;
        unsigned cores;
        int frameWidth, frameHeight, panoramaWidth, panoramaHeight;
        int engines;
    } cases[] = {
        // Two-pass, 15 cores: four engines from 1920 x 960 up, three for small frames.
        {kTwoPass, 15, 3840, 1920, 3840, 1920, 4},
        {kTwoPass, 15, 1920, 960, 1920, 960, 4},
        {kTwoPass, 15, 960, 480, 960, 480, 3},
        // 8 cores: three.
        {kTwoPass, 8, 3840, 1920, 3840, 1920, 3},
        {kTwoPass, 8, 960, 480, 960, 480, 3},
        // 4 cores: two for 4K, three for small frames.
        {kTwoPass, 4, 3840, 1920, 3840, 1920, 2},
        {kTwoPass, 4, 960, 480, 960, 480, 3},
        // 2 cores: one for 4K (a second one gained nothing), two for small frames.
        {kTwoPass, 2, 3840, 1920, 3840, 1920, 1},
        {kTwoPass, 2, 960, 480, 960, 480, 2},
        // A Separate panorama from a 960 x 480 frame (960 x 960) is a large frame.
        {kTwoPass, 2, 960, 480, 960, 960, 1},
        // Unknown core count: as two cores.
        {kTwoPass, 0, 3840, 1920, 3840, 1920, 1},
        {kTwoPass, 0, 960, 480, 960, 480, 2},
        // One core: one engine, however small the frame.
        {kTwoPass, 1, 320, 160, 320, 160, 1},
        // Many cores: no more than four.
        {kTwoPass, 128, 3840, 1920, 3840, 1920, 4},
        {kTwoPass, 128, 960, 480, 960, 480, 3},
        // Direct: no more than two at any size, and still no more than the frame size and the
        // cores give the two-pass pipeline.
        {kDirect, 15, 3840, 1920, 3840, 1920, 2},
        {kDirect, 15, 1920, 960, 1920, 960, 2},
        {kDirect, 15, 960, 480, 960, 480, 2},
        {kDirect, 128, 3840, 1920, 3840, 1920, 2},
        {kDirect, 4, 3840, 1920, 3840, 1920, 2},
        {kDirect, 2, 3840, 1920, 3840, 1920, 1},
        {kDirect, 2, 960, 480, 960, 480, 2},
        {kDirect, 0, 3840, 1920, 3840, 1920, 1},
        {kDirect, 1, 320, 160, 320, 160, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultEngineCount(c.cores, c.frameWidth, c.frameHeight, c.panoramaWidth,
                                     c.panoramaHeight, c.pipeline),
                  c.engines)
            << (c.pipeline == kDirect ? "direct, " : "two-pass, ") << c.cores << " cores, "
            << c.frameWidth << "x" << c.frameHeight << " -> " << c.panoramaWidth << "x"
            << c.panoramaHeight;
    }
}

TEST(EngineCount, BetweenOneAndTheCores) {
    for (const Vantorix::Pipeline pipeline : {Vantorix::TwoPass, Vantorix::Direct}) {
        for (unsigned cores = 1; cores <= 64; ++cores) {
            for (int width = 16; width <= 8192; width *= 2) {
                const int engines =
                    defaultEngineCount(cores, width, width / 2, width, width / 2, pipeline);
                EXPECT_GE(engines, 1) << cores << " cores, width " << width;
                EXPECT_LE(engines, static_cast<int>(cores)) << cores << " cores, width " << width;
            }
        }
    }
}

// Growth of the tool's largest resident size per engine, measured with GNU time over raw
// streams on the GLFW road (the larger of the two) with 1 and 8 engines.
TEST(EngineFootprint, ModelCoversTheMeasuredFootprints) {
    const struct {
        int frameWidth, frameHeight, panoramaWidth, panoramaHeight;
        double measuredMebibytes;
    } cases[] = {
        {960, 480, 960, 480, 37.8},
        {1920, 960, 1920, 960, 118.3},
        {1920, 960, 1920, 1920, 209.2},  // separate
        {3840, 1920, 3840, 1920, 444.4},
    };
    for (const auto& c : cases) {
        const double modelled =
            static_cast<double>(engineFootprintBytes(c.frameWidth, c.frameHeight, c.panoramaWidth,
                                                     c.panoramaHeight)) /
            (1 << 20);
        EXPECT_NEAR(modelled, c.measuredMebibytes, 0.05 * c.measuredMebibytes)
            << c.frameWidth << "x" << c.frameHeight << " -> " << c.panoramaWidth << "x"
            << c.panoramaHeight;
    }
}

// Three quarters of the memory available, whole engines of the modelled footprint, never
// fewer than one. 1920 x 960 in and out: 10 MiB + 60 bytes x 1843200 = 121077760 bytes.
TEST(EngineFootprint, EnginesThatTheMemoryHolds) {
    const struct {
        int64_t available;
        int engines;
    } cases[] = {
        {8LL << 30, 53},       // 6442450944 / 121077760 = 53.2
        {121077760LL * 4, 3},  // three quarters of four engines' worth
        {121077760LL * 4 / 3, 1},
        {1 << 20, 1},  // far too little: one engine is still tried
        {0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enginesMemoryAllows(c.available, 1920, 960, 1920, 960), c.engines)
            << c.available << " bytes";
    }
}

}  // namespace
