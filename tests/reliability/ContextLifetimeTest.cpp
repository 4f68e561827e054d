// What each context road promises about lifetimes. On the EGL road every engine owns its
// context: ending one leaves the others drawing, and engines start and draw on threads of
// their own, all at once. On both roads a further initRenderer gives back what the one before
// made, so that starting again and again holds memory, descriptors and windows flat.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "ProcessResources.h"
#include "StitchFixture.h"
#include "TestRoad.h"
#include "Vantorix.h"

namespace reliability {
namespace {

// Big enough that a panorama texture, an output renderbuffer or a context left behind per
// cycle adds up to far more than the allowance below over the cycles.
constexpr int kLargePanoramaHeight = 256;
// What the allocator and the driver's caches may still move once warmed up.
constexpr long kResidentAllowanceKilobytes = 8 * 1024;

TEST(ContextLifetimeEglRoad, EndingOneHandleLeavesTheOtherDrawing) {
    constexpr int kPanoramaHeight = 16;
    Vantorix first(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    Vantorix second(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Separate);
    ASSERT_TRUE(first.initRenderer(0, nullptr));
    ASSERT_TRUE(second.initRenderer(0, nullptr));
    ASSERT_TRUE(rendersSeed(second, kPanoramaHeight, Vantorix::Separate, 1));
    second.deInitRenderer();

    EXPECT_TRUE(rendersSeed(first, kPanoramaHeight, Vantorix::Blended, 2));
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Separate);
    std::vector<uint8_t> frame = splitFrame(kFrameWidth, kFrameHeight, {}, {});
    CapturedOutput log;
    second.setData(frame.data());
    second.render(output.data());
    EXPECT_EQ(log.finish(),
              "set data ignored: renderer not initialised"
              "render ignored: renderer not initialised");
    EXPECT_TRUE(output.untouched());
    EXPECT_TRUE(rendersSeed(first, kPanoramaHeight, Vantorix::Blended, 3));
    first.deInitRenderer();
}

TEST(ContextLifetimeEglRoad, HundredCyclesKeepMemoryAndDescriptorsFlat) {
    constexpr int kCycles = 100;
    constexpr int kWarmUpCycles = 10;
    Vantorix handle(kCalibration, kLargePanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    long heldAfterWarmUp = 0;
    int descriptorsAfterWarmUp = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "cycle " << cycle;
        ASSERT_TRUE(rendersSeed(handle, kLargePanoramaHeight, Vantorix::Blended, cycle))
            << "cycle " << cycle;
        handle.deInitRenderer();
        if (cycle + 1 == kWarmUpCycles) {
            heldAfterWarmUp = heldKilobytes();
            descriptorsAfterWarmUp = openDescriptors();
        }
    }
    ASSERT_GT(heldAfterWarmUp, 0);
    EXPECT_LE(heldKilobytes(), heldAfterWarmUp + kResidentAllowanceKilobytes);
    EXPECT_EQ(openDescriptors(), descriptorsAfterWarmUp);
}

// initRenderer again without deInitRenderer: the context, window and objects of the call
// before go, on either road.
TEST(ContextLifetime, RepeatedInitGivesBackWhatTheCallBeforeMade) {
    constexpr int kCycles = 40;
    constexpr int kWarmUpCycles = 5;
    Vantorix handle(kCalibration, kLargePanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Separate);
    long heldAfterWarmUp = 0;
    int descriptorsAfterWarmUp = 0;
    int windowsAfterWarmUp = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "cycle " << cycle;
        ASSERT_TRUE(rendersSeed(handle, kLargePanoramaHeight, Vantorix::Separate, cycle))
            << "cycle " << cycle;
        if (cycle + 1 == kWarmUpCycles) {
            heldAfterWarmUp = heldKilobytes();
            descriptorsAfterWarmUp = openDescriptors();
            windowsAfterWarmUp = testRoad() == TestRoad::glfw ? ownRootChildWindows() : 0;
        }
    }
    ASSERT_GT(heldAfterWarmUp, 0);
    EXPECT_LE(heldKilobytes(), heldAfterWarmUp + kResidentAllowanceKilobytes);
    EXPECT_EQ(openDescriptors(), descriptorsAfterWarmUp);
    if (testRoad() == TestRoad::glfw) {
        // One hidden window, however often the handle started.
        EXPECT_EQ(windowsAfterWarmUp, 1);
        EXPECT_EQ(ownRootChildWindows(), 1);
    }
    handle.deInitRenderer();
}

// Four handles start at the same moment on four threads and draw their own frames there.
TEST(ContextLifetimeEglRoad, FourHandlesStartAtOnceOnFourThreads) {
    constexpr int kThreads = 4;
    constexpr int kFramesPerThread = 5;
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            const int panoramaHeight = 16 + 8 * index;
            const Vantorix::RenderType type =
                index % 2 == 0 ? Vantorix::Blended : Vantorix::Separate;
            Vantorix handle(kCalibration, panoramaHeight, kFrameWidth, kFrameHeight, type);
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            if (!handle.initRenderer(0, nullptr)) {
                failures[index] = "initRenderer failed";
                return;
            }
            for (int frame = 0; frame < kFramesPerThread; ++frame) {
                const ::testing::AssertionResult drawn =
                    rendersSeed(handle, panoramaHeight, type, 10 * index + frame);
                if (!drawn) {
                    failures[index] = "frame " + std::to_string(frame) + ": " + drawn.message();
                    break;
                }
            }
            handle.deInitRenderer();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_EQ(failures[index], "") << "thread " << index;
    }
}

// An EGL context is current on one thread at a time: a setData on another thread is refused
// with its own line, and the handle goes on drawing on its own thread.
TEST(ContextLifetimeEglRoad, SetDataOnAnotherThreadIsRefused) {
    constexpr int kPanoramaHeight = 16;
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    std::vector<uint8_t> frame = splitFrame(kFrameWidth, kFrameHeight, {}, {});
    CapturedOutput log;
    std::thread other([&] { handle.setData(frame.data()); });
    other.join();
    const std::string text = log.finish();
    EXPECT_NE(text.find("set data ignored: context current on another thread"), std::string::npos)
        << text;
    EXPECT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Blended, 4));
    handle.deInitRenderer();
}

// Lets go of the EGL context current on the calling thread, as a host hands a handle over.
void releaseCurrentEglContext() {
    eglBindAPI(EGL_OPENGL_API);
    const EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
}

// Once the thread that holds the context lets go of it, another thread takes it up with its
// first setData and draws there; and back again.
TEST(ContextLifetimeEglRoad, ContextLetGoOfMovesToAnotherThread) {
    constexpr int kPanoramaHeight = 24;
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Separate);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    ASSERT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Separate, 5));
    releaseCurrentEglContext();
    ::testing::AssertionResult onWorker = ::testing::AssertionFailure();
    std::thread worker([&] {
        onWorker = rendersSeed(handle, kPanoramaHeight, Vantorix::Separate, 6);
        releaseCurrentEglContext();
    });
    worker.join();
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Separate, 7));
    handle.deInitRenderer();
}

}  // namespace
}  // namespace reliability
