// The default number of engines: what it gives for the machines and frame sizes it was
// measured on, that it never asks for more engines than cores nor fewer than one, and that it
// never grows for a larger frame.
#include <gtest/gtest.h>

#include "EngineCount.h"

namespace {

TEST(EngineCount, MeasuredMachinesAndSizes) {
    const struct {
        unsigned cores;
        int frameWidth, frameHeight, panoramaWidth, panoramaHeight;
        int engines;
    } cases[] = {
        // 15 cores: four engines at every size (the best within a few per cent).
        {15, 3840, 1920, 3840, 1920, 4},
        {15, 960, 480, 960, 480, 4},
        // 8 cores: three for 4K, four for small frames.
        {8, 3840, 1920, 3840, 1920, 3},
        {8, 1920, 960, 1920, 960, 4},
        // 2 cores: one for 4K (a second one gained nothing), two for small frames.
        {2, 3840, 1920, 3840, 1920, 1},
        {2, 960, 480, 960, 480, 2},
        // A Separate 4K panorama (3840 x 3840) is a large frame.
        {4, 3840, 1920, 3840, 3840, 2},
        // Unknown core count: as two cores.
        {0, 3840, 1920, 3840, 1920, 1},
        {0, 960, 480, 960, 480, 2},
        // One core: one engine, however small the frame.
        {1, 320, 160, 320, 160, 1},
        // Many cores: no more than four.
        {128, 960, 480, 960, 480, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultEngineCount(c.cores, c.frameWidth, c.frameHeight, c.panoramaWidth,
                                     c.panoramaHeight),
                  c.engines)
            << c.cores << " cores, " << c.frameWidth << "x" << c.frameHeight << " -> "
            << c.panoramaWidth << "x" << c.panoramaHeight;
    }
}

TEST(EngineCount, BetweenOneAndTheCoresAndNeverMoreForLargerFrames) {
    for (unsigned cores = 1; cores <= 64; ++cores) {
        int previous = defaultEngineCount(cores, 16, 8, 16, 8);
        for (int width = 16; width <= 8192; width *= 2) {
            const int engines = defaultEngineCount(cores, width, width / 2, width, width / 2);
            EXPECT_GE(engines, 1) << cores << " cores, width " << width;
            EXPECT_LE(engines, static_cast<int>(cores)) << cores << " cores, width " << width;
            EXPECT_LE(engines, previous) << cores << " cores, width " << width;
            previous = engines;
        }
    }
}

}  // namespace
