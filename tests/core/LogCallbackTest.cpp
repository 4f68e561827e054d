// The log callback: with one set, every message of the library reaches it whole, with its
// level, and nothing reaches standard output; without one (the default, and after it is taken
// away again) the same bytes go to standard output as they always did.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CapturedOutput.h"
#include "Log.h"
#include "Vantorix.h"

namespace {

constexpr const char* kCalibration = "2_900_960_960_0_0_0_880_2880_950_1_2_3_3840_1920_2";

using Heard = std::vector<std::pair<int, std::string>>;

void hear(int level, const char* message, void* user) {
    static_cast<Heard*>(user)->emplace_back(level, message);
}

// What a handle says without a context: its calibration echo, then the refusals of setData and
// render, then deInitRenderer's line.
void talkWithoutAContext() {
    Vantorix handle(kCalibration, 4, 960, 480, Vantorix::Blended);
    std::vector<unsigned char> frame(960 * 480 * 3, 0);
    std::vector<unsigned char> output(8 * 4 * 3, 0);
    handle.setData(frame.data());
    handle.render(output.data());
    handle.deInitRenderer();
}

TEST(LogCallback, ReceivesEveryMessageWithItsLevelAndStandardOutputStaysEmpty) {
    Heard heard;
    Vantorix::setLogCallback(hear, &heard);
    CapturedOutput standardOutput;
    talkWithoutAContext();
    Vantorix::setLogCallback(nullptr, nullptr);
    EXPECT_EQ(standardOutput.finish(), "");
    const Heard expected = {{1, kCalibration},
                            {1, "2"},
                            {0, "set data ignored: renderer not initialised"},
                            {0, "render ignored: renderer not initialised"},
                            {1, "deinit opengl"}};
    EXPECT_EQ(heard, expected);
}

TEST(LogCallback, WithoutOneTheBytesOnStandardOutputAreUnchanged) {
    Heard heard;
    Vantorix::setLogCallback(hear, &heard);
    Vantorix::setLogCallback(nullptr, &heard);
    CapturedOutput standardOutput;
    talkWithoutAContext();
    EXPECT_EQ(standardOutput.finish(),
              std::string(kCalibration) +
                  "\n2\nset data ignored: renderer not initialisedrender ignored: renderer not "
                  "initialiseddeinit opengl");
    EXPECT_TRUE(heard.empty());
}

// A message longer than the formatting buffer on the stack arrives whole.
TEST(LogCallback, LongMessageArrivesWhole) {
    Heard heard;
    Vantorix::setLogCallback(hear, &heard);
    const std::string platform(1000, 'p');
    LOG(vantorix::kLogFailure, vantorix::message::platformUnknown, platform.c_str());
    LOG(vantorix::kLogProgress, vantorix::message::setDataBegin, 3840, 1920);
    Vantorix::setLogCallback(nullptr, nullptr);
    const Heard expected = {{0, "unknown platform:" + platform},
                            {1, "set data,width:3840,height:1920"}};
    EXPECT_EQ(heard, expected);
}

}  // namespace
