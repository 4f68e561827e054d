// Several engines of different sizes and render types driven in turns on one thread. Each
// engine's frames must come out exactly as the same engine renders them when it is the only
// one in the process, and in its own colours: a draw in another engine's context, with another
// engine's objects or sizes, or from a frame uploaded to the wrong texture shows as a
// difference. The sizes differ so that a wrong context cannot pass by accident, and odd
// heights give rows with filler bytes that must stay untouched.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {
namespace {

constexpr int kRounds = 3;

struct EngineConfig {
    int panoramaHeight;
    Vantorix::RenderType type;
};

int seedOf(std::size_t engine, int round) { return static_cast<int>(engine) * 2 + round; }

using Frames = std::vector<std::vector<uint8_t>>;

// Frames of every round, rendered with the engine as the only one in the process.
Frames renderAlone(const EngineConfig& config, std::size_t engine) {
    Vantorix handle(kCalibration, config.panoramaHeight, kFrameWidth, kFrameHeight, config.type);
    Frames frames;
    if (!handle.initRenderer(0, nullptr)) {
        ADD_FAILURE() << "engine " << engine << " alone could not start";
        return frames;
    }
    for (int round = 0; round < kRounds; ++round) {
        const LensColours colours = coloursFor(seedOf(engine, round));
        std::vector<uint8_t> input =
            splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
        OutputFrame output = OutputFrame::forPanorama(config.panoramaHeight, config.type);
        handle.setData(input.data());
        handle.render(output.data());
        EXPECT_TRUE(showsLenses(output, config.type, colours))
            << "engine " << engine << " alone, round " << round;
        const auto* bytes = static_cast<const uint8_t*>(output.data());
        frames.emplace_back(bytes, bytes + rowStride(output.width) * output.rows);
    }
    handle.deInitRenderer();
    return frames;
}

void driveInTurns(const std::vector<EngineConfig>& configs) {
    std::vector<Frames> alone;
    for (std::size_t engine = 0; engine < configs.size(); ++engine) {
        alone.push_back(renderAlone(configs[engine], engine));
    }
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::vector<std::unique_ptr<Vantorix>> handles;
    for (const EngineConfig& config : configs) {
        handles.push_back(std::make_unique<Vantorix>(kCalibration, config.panoramaHeight,
                                                     kFrameWidth, kFrameHeight, config.type));
        ASSERT_TRUE(handles.back()->initRenderer(0, nullptr));
    }
    for (int round = 0; round < kRounds; ++round) {
        // Forward in even rounds, backward in odd ones, so that each engine follows a
        // different one from round to round.
        for (std::size_t step = 0; step < configs.size(); ++step) {
            const std::size_t engine = round % 2 == 0 ? step : configs.size() - 1 - step;
            const EngineConfig& config = configs[engine];
            const LensColours colours = coloursFor(seedOf(engine, round));
            std::vector<uint8_t> input =
                splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
            OutputFrame output = OutputFrame::forPanorama(config.panoramaHeight, config.type);
            handles[engine]->setData(input.data());
            handles[engine]->render(output.data());

            EXPECT_TRUE(showsLenses(output, config.type, colours))
                << "engine " << engine << ", round " << round;
            const auto* bytes = static_cast<const uint8_t*>(output.data());
            const std::vector<uint8_t> shared(bytes, bytes + rowStride(output.width) * output.rows);
            EXPECT_TRUE(shared == alone[engine][static_cast<std::size_t>(round)])
                << "engine " << engine << ", round " << round
                << ": differs from the same engine rendered alone";
        }
    }
    handles.front()->deInitRenderer();
}

TEST(EngineInterleaving, TwoEnginesInTurnsEachDrawTheirOwnFrames) {
    driveInTurns({{16, Vantorix::Blended}, {12, Vantorix::Separate}});
}

TEST(EngineInterleaving, FourEnginesInTurnsEachDrawTheirOwnFrames) {
    driveInTurns({{16, Vantorix::Blended},
                  {12, Vantorix::Separate},
                  {21, Vantorix::Blended},
                  {9, Vantorix::Separate}});
}

}  // namespace
}  // namespace reliability
