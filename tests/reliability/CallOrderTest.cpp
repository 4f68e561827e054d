// setData and render called when the handle has no live context: before initRenderer, after an
// initRenderer that failed in each of its ways, after deInitRenderer, and (on the GLFW road)
// after another handle's deInitRenderer ended GLFW. Each must be refused with its log line, without
// a crash, without touching the host's buffer and without reaching OpenGL.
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

// Sets one variable for as long as it lives and puts back what was there.
class WithVariable {
public:
    WithVariable(const char* nameIn, const char* value) : name(nameIn) {
        const char* current = std::getenv(name);
        if (current != nullptr) {
            saved = current;
        }
        setenv(name, value, 1);
    }
    ~WithVariable() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    WithVariable(const WithVariable&) = delete;
    WithVariable& operator=(const WithVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

// GLFW alone, on a display that cannot exist, so that glfwInit fails and no other road is
// tried.
class WithoutDisplay {
    WithVariable glfwOnly{"VANTORIX_PLATFORM", "glfw"};
    WithVariable noDisplay{"DISPLAY", ":65000"};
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

// On the GLFW road only: there deInitRenderer ends GLFW, and with it every handle's context.
const Situation kGlfwSituations[] = {
    {"AfterAnotherHandlesDeinit",
     [](std::vector<std::unique_ptr<Vantorix>>& keep) {
         auto handle = blendedHandle();
         keep.push_back(blendedHandle(2 * kPanoramaHeight));
         EXPECT_TRUE(handle->initRenderer(0, nullptr));
         EXPECT_TRUE(keep.back()->initRenderer(0, nullptr));
         keep.back()->deInitRenderer();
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

std::string situationName(const ::testing::TestParamInfo<Situation>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(WithoutLiveContext, CallOrder, ::testing::ValuesIn(kSituations),
                         situationName);
INSTANTIATE_TEST_SUITE_P(WithoutLiveContextGlfwRoad, CallOrder,
                         ::testing::ValuesIn(kGlfwSituations), situationName);

}  // namespace
}  // namespace reliability
