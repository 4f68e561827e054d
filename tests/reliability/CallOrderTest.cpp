// setData and render called when the handle has no live context: before initRenderer, after an
// initRenderer that failed in each of its ways, after deInitRenderer, and after another
// handle's deInitRenderer ended GLFW. Each must be refused with its log line, without a crash,
// without touching the host's buffer and without reaching OpenGL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {
namespace {

constexpr int kPanoramaHeight = 16;

// Sets DISPLAY to a display that cannot exist for as long as it lives, so that glfwInit fails.
class WithoutDisplay {
public:
    WithoutDisplay() {
        const char* current = std::getenv("DISPLAY");
        if (current != nullptr) {
            saved = current;
        }
        setenv("DISPLAY", ":65000", 1);
    }
    ~WithoutDisplay() {
        if (saved) {
            setenv("DISPLAY", saved->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    WithoutDisplay(const WithoutDisplay&) = delete;
    WithoutDisplay& operator=(const WithoutDisplay&) = delete;

private:
    std::optional<std::string> saved;
};

std::unique_ptr<Vantorix> blendedHandle(int panoramaHeight = kPanoramaHeight,
                                        int frameWidth = kFrameWidth) {
    return std::make_unique<Vantorix>(kCalibration, panoramaHeight, frameWidth, kFrameHeight,
                                      Vantorix::Blended);
}

// A way of bringing a handle into a state without a live context. Each also keeps whatever
// else must stay alive (another handle) in the returned list.
struct Situation {
    const char* name;
    std::function<std::unique_ptr<Vantorix>(std::vector<std::unique_ptr<Vantorix>>&)> arrange;
};

const Situation kSituations[] = {
    {"NeverInitialised", [](std::vector<std::unique_ptr<Vantorix>>&) { return blendedHandle(); }},
    {"InitFailedWithoutDisplay",
     [](std::vector<std::unique_ptr<Vantorix>>&) {
         auto handle = blendedHandle();
         const WithoutDisplay noDisplay;
         EXPECT_FALSE(handle->initRenderer(0, nullptr));
         return handle;
     }},
    {"InitFailedAtWindowOfHeightZero",
     [](std::vector<std::unique_ptr<Vantorix>>&) {
         auto handle = blendedHandle(0);
         EXPECT_FALSE(handle->initRenderer(0, nullptr));
         return handle;
     }},
    {"InitFailedAtFrameWiderThanAnyTexture",
     [](std::vector<std::unique_ptr<Vantorix>>&) {
         auto handle = blendedHandle(kPanoramaHeight, 100000);
         EXPECT_FALSE(handle->initRenderer(0, nullptr));
         return handle;
     }},
    {"AfterDeinit",
     [](std::vector<std::unique_ptr<Vantorix>>&) {
         auto handle = blendedHandle();
         EXPECT_TRUE(handle->initRenderer(0, nullptr));
         EXPECT_TRUE(rendersSeed(*handle, kPanoramaHeight, Vantorix::Blended, 0));
         handle->deInitRenderer();
         return handle;
     }},
    {"AfterAnotherHandlesDeinit",
     [](std::vector<std::unique_ptr<Vantorix>>& keep) {
         auto handle = blendedHandle();
         keep.push_back(blendedHandle(2 * kPanoramaHeight));
         EXPECT_TRUE(handle->initRenderer(0, nullptr));
         EXPECT_TRUE(keep.back()->initRenderer(0, nullptr));
         keep.back()->deInitRenderer();
         return handle;
     }},
    {"ReinitFailedAfterDeinit",
     [](std::vector<std::unique_ptr<Vantorix>>&) {
         auto handle = blendedHandle();
         EXPECT_TRUE(handle->initRenderer(0, nullptr));
         handle->deInitRenderer();
         const WithoutDisplay noDisplay;
         EXPECT_FALSE(handle->initRenderer(0, nullptr));
         return handle;
     }},
};

void PrintTo(const Situation& situation, std::ostream* stream) { *stream << situation.name; }

class CallOrder : public ::testing::TestWithParam<Situation> {};

TEST_P(CallOrder, SetDataAndRenderAreRefusedAndLeaveTheBufferUntouched) {
    std::vector<std::unique_ptr<Vantorix>> keep;
    std::unique_ptr<Vantorix> handle = GetParam().arrange(keep);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the situation could not be arranged";

    const LensColours colours = coloursFor(5);
    std::vector<uint8_t> frame =
        splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
    float halfTurn[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    CapturedOutput log;
    handle->setData(frame.data());
    handle->updateRotation(halfTurn);
    handle->render(output.data());
    handle->setData(nullptr);
    handle->render(nullptr);
    const std::string text = log.finish();

    EXPECT_TRUE(output.untouched());
    EXPECT_EQ(text,
              "set data ignored: renderer not initialised"
              "render ignored: renderer not initialised"
              "set data ignored: renderer not initialised"
              "render ignored: renderer not initialised");
}

// The refusals are no lasting damage: the same handle starts and draws normally afterwards.
TEST_P(CallOrder, HandleDrawsCorrectlyOnceInitialisedAgain) {
    std::vector<std::unique_ptr<Vantorix>> keep;
    std::unique_ptr<Vantorix> handle = GetParam().arrange(keep);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the situation could not be arranged";
    std::vector<uint8_t> frame(64, 0);
    OutputFrame output(4, 4);
    handle->setData(frame.data());
    handle->render(output.data());
    EXPECT_TRUE(output.untouched());

    const std::string name = GetParam().name;
    if (name == "InitFailedAtWindowOfHeightZero" ||
        name == "InitFailedAtFrameWiderThanAnyTexture") {
        // These sizes never get a context; a fresh handle of a good size does.
        handle = blendedHandle();
    }
    ASSERT_TRUE(handle->initRenderer(0, nullptr));
    EXPECT_TRUE(rendersSeed(*handle, kPanoramaHeight, Vantorix::Blended, 6));
    handle->deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(WithoutLiveContext, CallOrder, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
