// The default number of engines: what it gives for the machines and frame sizes both pipelines
// were measured on, and that it never asks for more engines than cores nor fewer than one. The
// memory an engine takes: the model against the footprints measured, and how many engines a
// given amount of memory holds.
#include <gtest/gtest.h>

#include "EngineCount.h"

namespace {

TEST(EngineCount, MeasuredMachinesAndSizes) {
    const struct {
        unsigned cores;
        int frameWidth, frameHeight, panoramaWidth, panoramaHeight;
        int engines;
    } cases[] = {
        // 15 cores: four engines from 1920 x 960 up, three for small frames.
        {15, 3840, 1920, 3840, 1920, 4},
        {15, 1920, 960, 1920, 960, 4},
        {15, 960, 480, 960, 480, 3},
        // 8 cores: three.
        {8, 3840, 1920, 3840, 1920, 3},
        {8, 1920, 960, 1920, 960, 3},
        {8, 960, 480, 960, 480, 3},
        // 4 cores: two from 1920 x 960 up, three for small frames.
        {4, 3840, 1920, 3840, 1920, 2},
        {4, 1920, 960, 1920, 960, 2},
        {4, 960, 480, 960, 480, 3},
        // 2 cores: one from 1920 x 960 up (a second one gained nothing), two for small frames.
        {2, 3840, 1920, 3840, 1920, 1},
        {2, 1920, 960, 1920, 960, 1},
        {2, 960, 480, 960, 480, 2},
        // A Separate panorama from a 960 x 480 frame (960 x 960) is a large frame.
        {2, 960, 480, 960, 960, 1},
        // Unknown core count: as two cores.
        {0, 3840, 1920, 3840, 1920, 1},
        {0, 960, 480, 960, 480, 2},
        // One core: one engine, however small the frame.
        {1, 320, 160, 320, 160, 1},
        // Many cores: no more than four.
        {128, 3840, 1920, 3840, 1920, 4},
        {128, 960, 480, 960, 480, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultEngineCount(c.cores, c.frameWidth, c.frameHeight, c.panoramaWidth,
                                     c.panoramaHeight),
                  c.engines)
            << c.cores << " cores, " << c.frameWidth << "x" << c.frameHeight << " -> "
            << c.panoramaWidth << "x" << c.panoramaHeight;
    }
}

// The cpu pipeline's engine spreads its rows over every core itself, and engines that take
// turns draw one at a time: a second engine would only share them, and hold more memory.
TEST(EngineCount, OneCpuEngineOnAnyMachineAndOneWhereEnginesTakeTurns) {
    for (unsigned cores : {0u, 1u, 2u, 4u, 15u, 128u}) {
        for (int width : {320, 960, 3840, 8192}) {
            EXPECT_EQ(defaultEngineCount(cores, width, width / 2, width, width / 2, Vantorix::Cpu),
                      1)
                << cores << " cores, width " << width;
        }
    }
    // The OpenGL pipelines keep their counts, unless their engines take turns behind the
    // library's lock.
    EXPECT_EQ(defaultEngineCount(15, 3840, 1920, 3840, 1920, Vantorix::TwoPass), 4);
    EXPECT_EQ(defaultEngineCount(15, 3840, 1920, 3840, 1920, Vantorix::Direct), 4);
    EXPECT_EQ(defaultEngineCount(15, 960, 480, 960, 480, Vantorix::Direct), 3);
    for (Vantorix::Pipeline pipeline : {Vantorix::TwoPass, Vantorix::Direct}) {
        EXPECT_EQ(defaultEngineCount(15, 3840, 1920, 3840, 1920, pipeline, true), 1);
        EXPECT_EQ(defaultEngineCount(4, 960, 480, 960, 480, pipeline, true), 1);
    }
}

TEST(EngineCount, BetweenOneAndTheCores) {
    for (unsigned cores = 1; cores <= 64; ++cores) {
        for (int width = 16; width <= 8192; width *= 2) {
            const int engines = defaultEngineCount(cores, width, width / 2, width, width / 2);
            EXPECT_GE(engines, 1) << cores << " cores, width " << width;
            EXPECT_LE(engines, static_cast<int>(cores)) << cores << " cores, width " << width;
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
