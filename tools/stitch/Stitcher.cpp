// initRenderer resets the view rotation, so the rotation is handed over after it. The library
// ends none of its log messages with a line break; after each frame the tool ends the line, so
// that a visible log shows one line per frame (with several engines the frames' lines
// interleave, each message whole).
//
// The two context roads start differently. GLFW is one library for the process that wants its
// windows made on the main thread, so its engines start there one after another, and the glfw
// calls here act on the contexts that the library made. On the EGL road each engine owns its
// context and may start on any thread: every engine starts on a worker thread of its own, all
// at once, and lets go of its context there so that the thread that stitches with it can take
// it up.
#include "Stitcher.h"

#define GLFW_INCLUDE_NONE
#include <EGL/egl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "RendererFailure.h"
#include "ToolFailure.h"

namespace {

// The library's own choice of road: VANTORIX_PLATFORM when it names one, else GLFW whenever
// it can start. An unknown platform starts nowhere; the first engine says so.
bool libraryTakesEgl() {
    const char* platform = std::getenv("VANTORIX_PLATFORM");
    if (platform != nullptr && platform[0] != '\0') {
        return std::strcmp(platform, "egl") == 0;
    }
    // Initialised here it stays initialised for the library's own glfwInit, which then
    // succeeds at once, and ends with the library's deInitRenderer.
    return glfwInit() == GLFW_FALSE;
}

// Lets go of the EGL context current on the calling thread, if any. The bound API chooses
// which current context EGL reports, and the library's are desktop OpenGL ones.
void releaseEglContext() {
    eglBindAPI(EGL_OPENGL_API);
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

}  // namespace

Stitcher::Stitcher(const StitchSettings& settingsIn, LibraryOutput& libraryOutputIn,
                   int engineCount)
    : settings(settingsIn), libraryOutput(libraryOutputIn) {
    if (engineCount < 1) {
        throw std::logic_error("a stitcher needs at least one engine");
    }
    libraryOutput.route(settings.log);
    onEgl = libraryTakesEgl();
    if (onEgl) {
        startRenderersOnThreads(engineCount);
        return;
    }
    renderers.reserve(static_cast<size_t>(engineCount));
    try {
        for (int engine = 0; engine < engineCount; ++engine) {
            startRenderer();
        }
    } catch (...) {
        // Renderers started before the failed one end with GLFW.
        if (!renderers.empty()) {
            renderers.front()->deInitRenderer();
            libraryOutput.endLine();
        }
        throw;
    }
}

std::unique_ptr<Vantorix> Stitcher::makeRenderer(bool& started) const {
    auto renderer =
        std::make_unique<Vantorix>(settings.calibration.c_str(), settings.panoramaHeight,
                                   settings.frameWidth, settings.frameHeight, settings.renderType);
    renderer->setPipeline(settings.pipeline);
    started = renderer->initRenderer(0, nullptr);
    if (started) {
        float rotation[4][4];
        viewRotationMatrix(settings.view, rotation);
        renderer->updateRotation(rotation);
    }
    return renderer;
}

void Stitcher::startRenderer() {
    libraryOutput.beginCapture();
    bool started = false;
    std::unique_ptr<Vantorix> renderer = makeRenderer(started);
    const std::string startLog = libraryOutput.endCapture();
    libraryOutput.write(startLog);
    if (!started) {
        libraryOutput.endLine();
        throw ToolFailure(kExitNoRenderer, describeRendererFailure(startLog, std::getenv("DISPLAY"),
                                                                   std::getenv("WAYLAND_DISPLAY")));
    }
    renderers.push_back(std::move(renderer));
}

void Stitcher::startRenderersOnThreads(int engineCount) {
    const size_t count = static_cast<size_t>(engineCount);
    std::vector<std::unique_ptr<Vantorix>> started(count);
    // One flag per engine, each written by its own thread (not a vector<bool>, whose elements
    // share bytes).
    std::unique_ptr<bool[]> startedWell(new bool[count]());
    std::string threadFailure;
    libraryOutput.beginCapture();
    {
        std::vector<std::thread> threads;
        threads.reserve(count);
        try {
            for (size_t engine = 0; engine < count; ++engine) {
                threads.emplace_back([this, &started, &startedWell, engine] {
                    started[engine] = makeRenderer(startedWell[engine]);
                    releaseEglContext();
                });
            }
        } catch (const std::system_error& error) {
            threadFailure = std::string("cannot start the engine threads: ") + error.what();
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const std::string startLog = libraryOutput.endCapture();
    libraryOutput.write(startLog);
    bool allStarted = threadFailure.empty();
    for (size_t engine = 0; engine < count; ++engine) {
        allStarted = allStarted && startedWell[engine];
    }
    if (!allStarted) {
        // Each EGL engine ends its own context.
        for (size_t engine = 0; engine < count; ++engine) {
            if (started[engine] != nullptr && startedWell[engine]) {
                started[engine]->deInitRenderer();
            }
        }
        libraryOutput.endLine();
        throw ToolFailure(kExitNoRenderer,
                          !threadFailure.empty()
                              ? threadFailure
                              : describeRendererFailure(startLog, std::getenv("DISPLAY"),
                                                        std::getenv("WAYLAND_DISPLAY")));
    }
    renderers = std::move(started);
}

Stitcher::~Stitcher() {
    if (onEgl) {
        // Each EGL engine ends its own context alone.
        for (const std::unique_ptr<Vantorix>& renderer : renderers) {
            renderer->deInitRenderer();
        }
    } else {
        // GLFW's end takes every window of the process with it.
        renderers.front()->deInitRenderer();
    }
    libraryOutput.endLine();
}

int panoramaWidthFor(const StitchSettings& settings) { return 2 * settings.panoramaHeight; }

int panoramaHeightFor(const StitchSettings& settings) {
    return settings.renderType == Vantorix::Separate ? 2 * settings.panoramaHeight
                                                     : settings.panoramaHeight;
}

Image Stitcher::makeFrame() const { return makeImage(settings.frameWidth, settings.frameHeight); }

Image Stitcher::makePanorama() const { return makeImage(panoramaWidth(), panoramaHeight()); }

void Stitcher::stitch(int engine, const Image& frame, Image& panorama) {
    if (engine < 0 || engine >= engineCount() || frame.width != settings.frameWidth ||
        frame.height != settings.frameHeight || frame.stride != alignedStride(frame.width) ||
        panorama.width != panoramaWidth() || panorama.height != panoramaHeight() ||
        panorama.stride != alignedStride(panorama.width)) {
        throw std::logic_error("stitch buffers do not match the renderer's sizes");
    }
    Vantorix& renderer = *renderers[static_cast<size_t>(engine)];
    // setData only reads the frame; the library's interface takes it as a plain pointer.
    renderer.setData(const_cast<uint8_t*>(frame.pixels.data()));
    renderer.render(panorama.pixels.data());
    libraryOutput.endLine();
}

void Stitcher::releaseThread() {
    if (onEgl) {
        releaseEglContext();
    } else {
        glfwMakeContextCurrent(nullptr);
    }
}
