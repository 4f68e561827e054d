// A host that lives long starts and stops the renderer many times. Every cycle must give a
// correct frame in the colours of that cycle, so that a frame, a texture or a target left over
// from an earlier cycle shows as a wrong colour, and a context that ended too early shows as a
// refused or broken render.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CapturedOutput.h"
#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {
namespace {

constexpr int kCycles = 100;
constexpr int kPanoramaHeight = 16;

TEST(Lifecycle, HundredCyclesOnOneHandleEachRenderTheirOwnFrame) {
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "cycle " << cycle;
        ASSERT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Blended, cycle))
            << "cycle " << cycle;
        handle.deInitRenderer();
    }
}

TEST(Lifecycle, HundredCyclesOnFreshHandlesEachRenderTheirOwnFrame) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const Vantorix::RenderType type = cycle % 2 == 0 ? Vantorix::Blended : Vantorix::Separate;
        Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, type);
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "cycle " << cycle;
        ASSERT_TRUE(rendersSeed(handle, kPanoramaHeight, type, cycle)) << "cycle " << cycle;
        handle.deInitRenderer();
    }
}

// Without deInitRenderer every initRenderer opens a further context; the engine must then
// draw in the newest one, with the objects made there, not in a window of an earlier call.
TEST(Lifecycle, RepeatedInitWithoutDeinitRendersInTheNewestContext) {
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Separate);
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "cycle " << cycle;
        ASSERT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Separate, cycle))
            << "cycle " << cycle;
    }
    handle.deInitRenderer();
}

// On the GLFW road deInitRenderer ends GLFW for the whole process, so it also ends the other
// handle's context. That handle must refuse to draw until it is initialised again, and then
// draw correctly.
TEST(LifecycleGlfwRoad, AnotherHandlesDeinitEndsThisContextUntilItIsInitialisedAgain) {
    Vantorix first(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    Vantorix second(kCalibration, 2 * kPanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    ASSERT_TRUE(first.initRenderer(0, nullptr));
    ASSERT_TRUE(second.initRenderer(0, nullptr));
    ASSERT_TRUE(rendersSeed(first, kPanoramaHeight, Vantorix::Blended, 1));
    second.deInitRenderer();

    const LensColours colours = coloursFor(2);
    std::vector<uint8_t> frame =
        splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
    CapturedOutput log;
    first.setData(frame.data());
    first.render(output.data());
    const std::string text = log.finish();
    EXPECT_TRUE(output.untouched());
    EXPECT_NE(text.find("set data ignored: renderer not initialised"), std::string::npos) << text;
    EXPECT_NE(text.find("render ignored: renderer not initialised"), std::string::npos) << text;

    ASSERT_TRUE(first.initRenderer(0, nullptr));
    EXPECT_TRUE(rendersSeed(first, kPanoramaHeight, Vantorix::Blended, 3));
    first.deInitRenderer();
}

}  // namespace
}  // namespace reliability
