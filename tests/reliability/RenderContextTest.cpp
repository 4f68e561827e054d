// Which context render draws in, and which thread GLFW starts on. render makes its handle's
// context current itself, so a render after another handle's setData on the same thread still
// draws its own frame; it draws nothing after a refused setData, nor where its context is
// current on another thread, and never touches the context the thread holds. GLFW starts on
// the first thread that starts it: another thread's handle takes EGL, and a failed glfwInit is
// not tried again. GLEW loads its entry points once for the process.
#include <GL/glew.h>
#include <EGL/egl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {
namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Two handles of different sizes and render types on one thread: each setData makes its own
// context current, and the render that follows the other handle's setData must still draw in
// its own context, with its own frame and sizes.
TEST(RenderContext, RenderAfterAnotherHandlesSetDataDrawsItsOwnFrame) {
    constexpr int kFirstHeight = 16;
    constexpr int kSecondHeight = 24;
    Vantorix first(kCalibration, kFirstHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    Vantorix second(kCalibration, kSecondHeight, kFrameWidth, kFrameHeight, Vantorix::Separate);
    ASSERT_TRUE(first.initRenderer(0, nullptr));
    ASSERT_TRUE(second.initRenderer(0, nullptr));
    const LensColours firstColours = coloursFor(1);
    const LensColours secondColours = coloursFor(2);
    std::vector<uint8_t> firstFrame =
        splitFrame(kFrameWidth, kFrameHeight, firstColours.lens0, firstColours.lens1);
    std::vector<uint8_t> secondFrame =
        splitFrame(kFrameWidth, kFrameHeight, secondColours.lens0, secondColours.lens1);
    OutputFrame firstOutput = OutputFrame::forPanorama(kFirstHeight, Vantorix::Blended);
    OutputFrame secondOutput = OutputFrame::forPanorama(kSecondHeight, Vantorix::Separate);

    first.setData(firstFrame.data());
    second.setData(secondFrame.data());
    first.render(firstOutput.data());
    second.render(secondOutput.data());
    EXPECT_TRUE(showsLenses(firstOutput, Vantorix::Blended, firstColours));
    EXPECT_TRUE(showsLenses(secondOutput, Vantorix::Separate, secondColours));
    second.deInitRenderer();
    first.deInitRenderer();
}

// A handle whose context is current on the main thread, driven from a worker that holds a
// context of its own: the setData there is refused, and so is the render after it, which
// leaves the buffer as it was and the worker's own context as it was; both handles then draw
// their own frames on their own threads.
TEST(RenderContextEglRoad, RenderAfterARefusedSetDataDrawsNothing) {
    constexpr int kPanoramaHeight = 16;
    constexpr int kWorkerHeight = 24;
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    std::vector<uint8_t> frame = splitFrame(kFrameWidth, kFrameHeight, {}, {});
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
    std::string log;
    bool workerContextKept = false;
    ::testing::AssertionResult workerDraws = ::testing::AssertionFailure();
    std::thread worker([&] {
        Vantorix own(kCalibration, kWorkerHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
        if (!own.initRenderer(0, nullptr)) {
            return;
        }
        eglBindAPI(EGL_OPENGL_API);
        const EGLContext ownContext = eglGetCurrentContext();
        {
            CapturedOutput captured;
            handle.setData(frame.data());
            handle.render(output.data());
            log = captured.finish();
        }
        workerContextKept = eglGetCurrentContext() == ownContext;
        workerDraws = rendersSeed(own, kWorkerHeight, Vantorix::Blended, 8);
        own.deInitRenderer();
    });
    worker.join();
    EXPECT_TRUE(contains(log, "set data ignored: context current on another thread")) << log;
    EXPECT_TRUE(contains(log, "render ignored: the frame before it was refused")) << log;
    EXPECT_TRUE(output.untouched());
    EXPECT_TRUE(workerContextKept);
    EXPECT_TRUE(workerDraws);
    EXPECT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Blended, 9));
    handle.deInitRenderer();
}

// A render on a thread where the handle's context cannot be made current is refused with its
// own line, even with no setData before it there.
TEST(RenderContextEglRoad, RenderWhereTheContextCannotBeCurrentIsRefused) {
    constexpr int kPanoramaHeight = 16;
    Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
    std::string log;
    std::thread worker([&] {
        CapturedOutput captured;
        handle.render(output.data());
        log = captured.finish();
    });
    worker.join();
    EXPECT_TRUE(contains(log, "render ignored: context current on another thread")) << log;
    EXPECT_TRUE(output.untouched());
    EXPECT_TRUE(rendersSeed(handle, kPanoramaHeight, Vantorix::Blended, 10));
    handle.deInitRenderer();
}

// glewInit writes every entry point variable of the process: a second engine's start must not
// run it again while the first engine calls through them. An entry point the library never
// calls is set aside after the first start; a second start leaves it as it was.
TEST(RenderContext, GlewIsLoadedOncePerProcess) {
    Vantorix first(kCalibration, 16, kFrameWidth, kFrameHeight, Vantorix::Blended);
    ASSERT_TRUE(first.initRenderer(0, nullptr));
    const PFNGLBLENDCOLORPROC loaded = glBlendColor;
    ASSERT_NE(loaded, nullptr);
    glBlendColor = nullptr;
    Vantorix second(kCalibration, 24, kFrameWidth, kFrameHeight, Vantorix::Separate);
    const bool started = second.initRenderer(0, nullptr);
    const PFNGLBLENDCOLORPROC afterSecondStart = glBlendColor;
    glBlendColor = loaded;
    EXPECT_TRUE(started);
    EXPECT_EQ(afterSecondStart, nullptr);
    EXPECT_TRUE(rendersSeed(second, 24, Vantorix::Separate, 14));
    EXPECT_TRUE(rendersSeed(first, 16, Vantorix::Blended, 15));
    second.deInitRenderer();
    first.deInitRenderer();
}

// The display goes away for the first start and comes back for the second: glfwInit failed
// once, and the second handle goes straight on to EGL instead of trying GLFW again.
TEST(GlfwStartGlfwRoad, FailedGlfwInitIsNotTriedAgain) {
    const char* display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const std::string kept = display;
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    Vantorix first(kCalibration, 16, kFrameWidth, kFrameHeight, Vantorix::Blended);
    std::string firstLog;
    {
        CapturedOutput captured;
        EXPECT_TRUE(first.initRenderer(0, nullptr));
        firstLog = captured.finish();
    }
    ASSERT_EQ(setenv("DISPLAY", kept.c_str(), 1), 0);
    Vantorix second(kCalibration, 16, kFrameWidth, kFrameHeight, Vantorix::Blended);
    std::string secondLog;
    {
        CapturedOutput captured;
        EXPECT_TRUE(second.initRenderer(0, nullptr));
        secondLog = captured.finish();
    }
    EXPECT_TRUE(contains(firstLog, "failed to init glfw")) << firstLog;
    EXPECT_TRUE(contains(firstLog, "init egl success")) << firstLog;
    EXPECT_FALSE(contains(secondLog, "init glfw success")) << secondLog;
    EXPECT_TRUE(contains(secondLog, "init egl success")) << secondLog;
    EXPECT_TRUE(rendersSeed(second, 16, Vantorix::Blended, 11));
    second.deInitRenderer();
    first.deInitRenderer();
}

// GLFW started on the main thread: a handle started on another thread does not start it
// again there, but takes EGL, and draws; asked for GLFW alone it fails.
TEST(GlfwStartGlfwRoad, AnotherThreadTakesEglInsteadOfStartingGlfw) {
    Vantorix onMain(kCalibration, 16, kFrameWidth, kFrameHeight, Vantorix::Blended);
    std::string mainLog;
    {
        CapturedOutput captured;
        ASSERT_TRUE(onMain.initRenderer(0, nullptr));
        mainLog = captured.finish();
    }
    ASSERT_TRUE(contains(mainLog, "init glfw success")) << mainLog;
    std::string workerLog;
    std::string glfwAloneLog;
    bool glfwAloneStarted = true;
    ::testing::AssertionResult workerDraws = ::testing::AssertionFailure();
    std::thread worker([&] {
        Vantorix onWorker(kCalibration, 24, kFrameWidth, kFrameHeight, Vantorix::Separate);
        {
            CapturedOutput captured;
            const bool started = onWorker.initRenderer(0, nullptr);
            workerLog = captured.finish();
            if (!started) {
                return;
            }
        }
        workerDraws = rendersSeed(onWorker, 24, Vantorix::Separate, 12);
        onWorker.deInitRenderer();
        setenv("VANTORIX_PLATFORM", "glfw", 1);
        Vantorix glfwAlone(kCalibration, 16, kFrameWidth, kFrameHeight, Vantorix::Blended);
        CapturedOutput captured;
        glfwAloneStarted = glfwAlone.initRenderer(0, nullptr);
        glfwAloneLog = captured.finish();
        unsetenv("VANTORIX_PLATFORM");
    });
    worker.join();
    EXPECT_TRUE(contains(workerLog, "glfw refused: started on another thread")) << workerLog;
    EXPECT_FALSE(contains(workerLog, "init glfw success")) << workerLog;
    EXPECT_TRUE(contains(workerLog, "init egl success")) << workerLog;
    EXPECT_TRUE(workerDraws);
    EXPECT_FALSE(glfwAloneStarted);
    EXPECT_TRUE(contains(glfwAloneLog, "glfw refused: started on another thread")) << glfwAloneLog;
    EXPECT_TRUE(rendersSeed(onMain, 16, Vantorix::Blended, 13));
    onMain.deInitRenderer();
}

}  // namespace
}  // namespace reliability
