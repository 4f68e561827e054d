// Flag values: what is accepted, and that everything else is refused with the flag named.
#include <gtest/gtest.h>

#include <string>

#include "CommandLine.h"
#include "ToolFailure.h"

namespace {

// Runs the callable and hands back the text of the ToolFailure it throws, so each test can check
// the wording; the exit code is checked here for all of them. Any other exception type passes
// through to the test.
template <typename Parse>
std::string refusal(Parse parse) {
    try {
        parse();
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitUsage);
        return failure.what();
    }
    // Not fatal, because a function that returns a value cannot use FAIL(). The empty text
    // returned next then fails the caller's search for words too.
    ADD_FAILURE() << "accepted";
    return "";
}

TEST(CommandLine, FrameSizesAreWidthByHeight) {
    const FrameSize size = parseFrameSize("--raw", "3840x1920");
    EXPECT_EQ(size.width, 3840);
    EXPECT_EQ(size.height, 1920);
    const FrameSize spaced = parseFrameSize("--raw", " 480 X 240 ");
    EXPECT_EQ(spaced.width, 480);
    EXPECT_EQ(spaced.height, 240);
}

TEST(CommandLine, MalformedFrameSizesAreRefusedNamingTheFlag) {
    // The last entry has the right form, so it is its size that must be refused.
    for (const char* text : {"", "3840", "3840x", "x1920", "0x240", "480x-2", "480x240x3",
                             "480by240", "4.5x2", "40000x20000"}) {
        const std::string message = refusal([&] { parseFrameSize("--raw", text); });
        // rfind from position 0 can match only at the start, so the flag must open the message.
        EXPECT_EQ(message.rfind("--raw: \"", 0), 0u) << text << ": " << message;
        EXPECT_NE(message.find("WIDTHxHEIGHT"), std::string::npos) << message;
    }
}

TEST(CommandLine, NumbersAndWholeNumbers) {
    EXPECT_EQ(parseNumber("--yaw", "-12.5"), -12.5);
    EXPECT_EQ(parseNumber("--yaw", "1e1"), 10.0);
    EXPECT_EQ(parseInteger("--height", "960", 1, 8192), 960);
    // 1e999 is well formed but overflows a double.
    for (const char* text : {"", "abc", "12deg", "nan", "inf", "1e999"}) {
        EXPECT_NE(refusal([&] { parseNumber("--yaw", text); }).find("--yaw"), std::string::npos)
            << text;
    }
    EXPECT_NE(refusal([&] { parseInteger("--height", "0", 1, 8192); }).find("out of range"),
              std::string::npos);
    // 9.5 lies within 1 to 8192, so only its fraction can be the reason.
    EXPECT_NE(refusal([&] { parseInteger("--height", "9.5", 1, 8192); }).find("whole number"),
              std::string::npos);
}

TEST(CommandLine, AnglesAreWithinOneTurnEitherWay) {
    EXPECT_EQ(parseAngle("--yaw", "-360"), -360.0);
    EXPECT_EQ(parseAngle("--pitch", " 359.5 "), 359.5);
    // 1e308 still fits a double, so the range must refuse it.
    for (const char* text : {"360.001", "-361", "1e308", "720"}) {
        const std::string message = refusal([&] { parseAngle("--roll", text); });
        EXPECT_EQ(message.rfind("--roll: ", 0), 0u) << message;
        EXPECT_NE(message.find("-360 to 360"), std::string::npos) << message;
    }
    EXPECT_NE(refusal([&] { parseAngle("--yaw", "nan"); }).find("not a number"), std::string::npos);
}

}  // namespace
