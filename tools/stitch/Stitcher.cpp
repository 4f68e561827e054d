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
// it up. The cpu pipeline has no context at all: its engines start as EGL's do, and no thread
// has anything to let go of.
//
// Engines that each followed the exposure of the frames they happen to draw would disagree
// (neighbouring frames of different brightness, and bytes that depend on how the frames were
// dealt out), so with more than one engine the lead follows every frame and the engines draw
// with the gains it found. The lead needs no context and starts first, so that a failure
// leaves no engine to end.
#include "Stitcher.h"

#define GLFW_INCLUDE_NONE
#include <EGL/egl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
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
                   int engineCount, bool startFirstOnly)
    : settings(settingsIn),
      libraryOutput(libraryOutputIn),
      wantedEngines(engineCount),
      engineExposure(settingsIn.exposure) {
    if (engineCount < 1) {
        throw std::logic_error("a stitcher needs at least one engine");
    }
    libraryOutput.route(settings.log);
    if (engineCount > 1 && settings.exposure.mode == ExposureChoice::Mode::Auto) {
        startExposureLead();
    }
    withoutContext = settings.pipeline == Vantorix::Cpu;
    onEgl = withoutContext || libraryTakesEgl();
    const int startingNow = startFirstOnly ? 1 : engineCount;
    if (onEgl) {
        startRenderersOnThreads(startingNow);
    } else {
        renderers.reserve(static_cast<size_t>(engineCount));
        try {
            for (int engine = 0; engine < startingNow; ++engine) {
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
    // The engines still to start have no renderer until finishStarting gives them one.
    renderers.resize(static_cast<size_t>(engineCount));
    startState.assign(static_cast<size_t>(engineCount), 0);
    std::fill_n(startState.begin(), startingNow, 1);
    startsSettled = startingNow == engineCount;
}

void Stitcher::finishStarting() {
    std::vector<int> pending;
    {
        std::lock_guard<std::mutex> lock(startMutex);
        if (startsSettled) {
            return;
        }
        for (int engine = 0; engine < wantedEngines; ++engine) {
            if (startState[static_cast<size_t>(engine)] == 0) {
                pending.push_back(engine);
            }
        }
    }
    const auto startOne = [this](int engine) {
        bool started = false;
        std::unique_ptr<Vantorix> renderer;
        try {
            renderer = makeRenderer(started);
        } catch (...) {
            started = false;
        }
        if (started) {
            // Let go of here, so that the engine's worker can take its context up.
            releaseThread();
        }
        std::lock_guard<std::mutex> lock(startMutex);
        if (started) {
            renderers[static_cast<size_t>(engine)] = std::move(renderer);
        }
        startState[static_cast<size_t>(engine)] = started ? 1 : -1;
        startChanged.notify_all();
    };
    if (onEgl) {
        std::vector<std::thread> threads;
        try {
            for (int engine : pending) {
                threads.emplace_back(startOne, engine);
            }
        } catch (const std::system_error&) {
            // The engines without a thread are given up below.
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    } else {
        for (int engine : pending) {
            startOne(engine);
        }
    }
    int failed = 0;
    {
        std::lock_guard<std::mutex> lock(startMutex);
        for (int& state : startState) {
            if (state == 0) {
                state = -1;
            }
            failed += state == -1 ? 1 : 0;
        }
        startsSettled = true;
        startChanged.notify_all();
    }
    libraryOutput.endLine();
    if (failed > 0) {
        reportWarning(std::to_string(failed) + " of " + std::to_string(wantedEngines) +
                      " engines could not start; the others stitch every frame");
    }
}

bool Stitcher::waitUntilStarted(int engine) {
    std::unique_lock<std::mutex> lock(startMutex);
    startChanged.wait(lock, [&] { return startState[static_cast<size_t>(engine)] != 0; });
    return startState[static_cast<size_t>(engine)] == 1;
}

std::unique_ptr<Vantorix> Stitcher::makeRenderer(bool& started) const {
    auto renderer =
        std::make_unique<Vantorix>(settings.calibration.c_str(), settings.panoramaHeight,
                                   settings.frameWidth, settings.frameHeight, settings.renderType);
    renderer->setPipeline(settings.pipeline);
    applyExposureChoice(*renderer, engineExposure);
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

void Stitcher::startExposureLead() {
    libraryOutput.beginCapture();
    auto lead = std::make_unique<ExposureLead>(settings.calibration, settings.frameWidth,
                                               settings.frameHeight, settings.renderType);
    const std::string startLog = libraryOutput.endCapture();
    libraryOutput.write(startLog);
    libraryOutput.endLine();
    if (!lead->started()) {
        throw ToolFailure(kExitNoRenderer,
                          "the exposure follower of the engines could not start: " + startLog);
    }
    exposureLead = std::move(lead);
    engineExposure.mode = ExposureChoice::Mode::Off;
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
                    releaseThread();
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
            if (renderer != nullptr) {
                renderer->deInitRenderer();
            }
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

void Stitcher::checkFrame(const Image& frame) const {
    if (frame.width != settings.frameWidth || frame.height != settings.frameHeight ||
        frame.stride != alignedStride(frame.width)) {
        throw std::logic_error("stitch buffers do not match the renderer's sizes");
    }
}

FrameExposure Stitcher::followExposure(const Image& frame) {
    if (exposureLead == nullptr) {
        throw std::logic_error("these engines follow the exposure on their own");
    }
    checkFrame(frame);
    FrameExposure exposure = exposureLead->follow(frame);
    libraryOutput.endLine();
    return exposure;
}

void Stitcher::stitch(int engine, const Image& frame, Image& panorama,
                      const FrameExposure* exposure) {
    checkFrame(frame);
    if (engine < 0 || engine >= engineCount() || panorama.width != panoramaWidth() ||
        panorama.height != panoramaHeight() || panorama.stride != alignedStride(panorama.width)) {
        throw std::logic_error("stitch buffers do not match the renderer's sizes");
    }
    Vantorix& renderer = *renderers[static_cast<size_t>(engine)];
    if (exposure != nullptr) {
        renderer.setLensGains(exposure->gains.data());
        renderer.setLensFallOff(exposure->fallOff.data());
    }
    // setData only reads the frame; the library's interface takes it as a plain pointer.
    renderer.setData(const_cast<uint8_t*>(frame.pixels.data()));
    renderer.render(panorama.pixels.data());
    libraryOutput.endLine();
}

void Stitcher::releaseThread() {
    if (withoutContext) {
        return;
    }
    if (onEgl) {
        releaseEglContext();
    } else {
        glfwMakeContextCurrent(nullptr);
    }
}
