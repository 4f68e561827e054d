// The exposure text the stitch tool's --exposure and the element's exposure property share:
// which texts it takes (auto, off, six gains, six gains and six fall-offs) with the numbers
// written out by hand, which it refuses with the offending count or number named and the
// choice kept, the text it prints back, and what it hands to a handle.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "ExposureChoice.h"
#include "Vantorix.h"

namespace {

using Six = std::array<float, 6>;
constexpr Six kNoGain = {1, 1, 1, 1, 1, 1};
constexpr Six kNoFallOff = {0, 0, 0, 0, 0, 0};

TEST(ExposureChoiceText, AcceptsTheModesSixGainsAndTwelveNumbers) {
    const struct {
        const char* text;
        ExposureChoice::Mode mode;
        Six gains;
        Six fallOff;
        const char* printed;  // what exposureChoiceText gives back
    } cases[] = {
        {"auto", ExposureChoice::Mode::Auto, kNoGain, kNoFallOff, "auto"},
        {"off", ExposureChoice::Mode::Off, kNoGain, kNoFallOff, "off"},
        {"1.1,1,1,0.9,1,1.25",
         ExposureChoice::Mode::Gains,
         {1.1f, 1, 1, 0.9f, 1, 1.25f},
         kNoFallOff,
         "1.1000,1.0000,1.0000,0.9000,1.0000,1.2500"},
        {"1.02,0.94,0.92,0.98,1.06,1.08,0.43,0.31,0.27,0.43,0.31,0.27",
         ExposureChoice::Mode::Gains,
         {1.02f, 0.94f, 0.92f, 0.98f, 1.06f, 1.08f},
         {0.43f, 0.31f, 0.27f, 0.43f, 0.31f, 0.27f},
         "1.0200,0.9400,0.9200,0.9800,1.0600,1.0800,0.4300,0.3100,0.2700,0.4300,0.3100,0.2700"},
        // Both ends of both ranges are taken; each lens may have a fall-off of its own.
        {"0.125,8,1,1,1,1,0,0.75,0,0.5,0,0.1",
         ExposureChoice::Mode::Gains,
         {0.125f, 8, 1, 1, 1, 1},
         {0, 0.75f, 0, 0.5f, 0, 0.1f},
         "0.1250,8.0000,1.0000,1.0000,1.0000,1.0000,0.0000,0.7500,0.0000,0.5000,0.0000,0.1000"},
        // No fall-off is six gains, and is printed as six; "-0" is none too.
        {"1.2,1,0.9,0.8,1.1,1,0,0,0,0,0,0",
         ExposureChoice::Mode::Gains,
         {1.2f, 1, 0.9f, 0.8f, 1.1f, 1},
         kNoFallOff,
         "1.2000,1.0000,0.9000,0.8000,1.1000,1.0000"},
        {"1,1,1,1,1,1,-0,0,0,0,0,0.0", ExposureChoice::Mode::Gains, kNoGain, kNoFallOff,
         "1.0000,1.0000,1.0000,1.0000,1.0000,1.0000"},
    };
    for (const auto& c : cases) {
        ExposureChoice choice;
        std::string error;
        ASSERT_TRUE(parseExposureChoice(c.text, choice, error)) << c.text << ": " << error;
        EXPECT_EQ(choice.mode, c.mode) << c.text;
        if (c.mode == ExposureChoice::Mode::Gains) {
            EXPECT_EQ(choice.gains, c.gains) << c.text;
            EXPECT_EQ(choice.fallOff, c.fallOff) << c.text;
        }
        EXPECT_EQ(exposureChoiceText(choice), c.printed) << c.text;
        // What is printed parses back into the same choice.
        ExposureChoice again;
        ASSERT_TRUE(parseExposureChoice(c.printed, again, error)) << c.printed << ": " << error;
        EXPECT_TRUE(again == choice) << c.printed;
    }
}

TEST(ExposureChoiceText, RefusesOtherCountsAndBadNumbersByName) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1,1,1,1,1", "\"1,1,1,1,1\" has 5 numbers, not the 6 gains"},
        {"1,1,1,1,1,1,0.2",
         "has 7 numbers, not the 6 gains (lens 0 red, green, blue, then lens "
         "1's) or 12: the gains, then the 6 fall-offs"},
        {"1,1,1,1,1,1,0,0,0,0,0", "has 11 numbers"},
        {"1,1,1,1,1,1,0,0,0,0,0,0,0", "has 13 numbers"},
        {"1,1,1,1,1,1,-0.1,0,0,0,0,0", "fall-off 1 of 6, \"-0.1\", is not a number from 0 to 0.75"},
        {"1,1,1,1,1,1,0,0.8,0,0,0,0", "fall-off 2 of 6, \"0.8\", is not a number from 0 to 0.75"},
        {"1,1,1,1,1,1,0,0,0,0,0,nan", "fall-off 6 of 6, \"nan\", is not a number from 0 to 0.75"},
        {"1,1,1,1,1,1,0,0,0.7500001,0,0,0", "fall-off 3 of 6, \"0.7500001\""},
        {"1,1,1,1,1,1,0,0,0,,0,0", "fall-off 4 of 6, \"\", is not a number"},
        {"1,1,1,1,1,1,0,0,0,0,0.1x,0", "fall-off 5 of 6, \"0.1x\""},
        // In twelve numbers the gains come first and keep their own name and range.
        {"1,1,9,1,1,1,0,0,0,0,0,0.9", "gain 3 of 6, \"9\", is not a number from 0.125 to 8"},
        {"1,1,nan,1,1,1", "gain 3 of 6, \"nan\", is not a number from 0.125 to 8"},
        {"on", "\"on\" is not auto, off or six gains separated by commas"},
    };
    for (const auto& c : cases) {
        ExposureChoice choice;
        std::string error;
        ASSERT_TRUE(parseExposureChoice("1.5,1,1,1,1,1,0.1,0,0,0,0,0", choice, error)) << error;
        const ExposureChoice before = choice;
        EXPECT_FALSE(parseExposureChoice(c.text, choice, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
        EXPECT_TRUE(choice == before) << c.text;
    }
}

// A hand-set choice sets both the gains and the fall-off, so that six gains applied after
// twelve numbers leave no fall-off behind.
TEST(ExposureChoiceText, HandsGainsAndFallOffToTheHandle) {
    CapturedOutput log;
    Vantorix stitcher("2_118_120_120_0_0_0_118_360_120_0_0_0_480_240_4", 120, 480, 240,
                      Vantorix::Blended);
    const auto inForce = [&stitcher] {
        std::array<Six, 2> values;
        stitcher.getLensGains(values[0].data());
        stitcher.getLensFallOff(values[1].data());
        return values;
    };
    ExposureChoice choice;
    std::string error;
    ASSERT_TRUE(parseExposureChoice("1.25,1,0.5,2,1,1,0.5,0.25,0,0.125,0,0.75", choice, error));
    applyExposureChoice(stitcher, choice);
    EXPECT_EQ(inForce()[0], (Six{1.25f, 1, 0.5f, 2, 1, 1}));
    EXPECT_EQ(inForce()[1], (Six{0.5f, 0.25f, 0, 0.125f, 0, 0.75f}));
    ASSERT_TRUE(parseExposureChoice("1,1,1,1.5,1.5,1.5", choice, error));
    applyExposureChoice(stitcher, choice);
    EXPECT_EQ(inForce()[0], (Six{1, 1, 1, 1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(inForce()[1], kNoFallOff);
    const std::string text = log.finish();
    EXPECT_EQ(text.find("refused"), std::string::npos) << text;
}

}  // namespace
