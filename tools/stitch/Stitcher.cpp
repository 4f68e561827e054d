// initRenderer resets the view rotation, so the rotation is handed over after it. The library
// ends none of its log messages with a line break; after each frame the tool ends the line, so
// that a visible log shows one line per frame (with several engines the frames' lines
// interleave, each message whole). GLFW and EGL are each one library for the process, so the
// calls here act on the contexts that the library made: a context is current on one thread at
// a time, and the thread that started the engines lets go of its own before workers take them.
#include "Stitcher.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <EGL/egl.h>

#include <cstdlib>
#include <stdexcept>

#include "RendererFailure.h"
#include "ToolFailure.h"

Stitcher::Stitcher(const StitchSettings& settingsIn, LibraryOutput& libraryOutputIn,
                   int engineCount)
    : settings(settingsIn), libraryOutput(libraryOutputIn) {
    if (engineCount < 1) {
        throw std::logic_error("a stitcher needs at least one engine");
    }
    libraryOutput.route(settings.log);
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

void Stitcher::startRenderer() {
    libraryOutput.beginCapture();
    auto renderer =
        std::make_unique<Vantorix>(settings.calibration.c_str(), settings.panoramaHeight,
                                   settings.frameWidth, settings.frameHeight, settings.renderType);
    const bool started = renderer->initRenderer(0, nullptr);
    const std::string startLog = libraryOutput.endCapture();
    libraryOutput.write(startLog);
    if (!started) {
        libraryOutput.endLine();
        throw ToolFailure(kExitNoRenderer, describeRendererFailure(startLog, std::getenv("DISPLAY"),
                                                                   std::getenv("WAYLAND_DISPLAY")));
    }
    float rotation[4][4];
    viewRotationMatrix(settings.view, rotation);
    renderer->updateRotation(rotation);
    renderers.push_back(std::move(renderer));
}

Stitcher::~Stitcher() {
    renderers.front()->deInitRenderer();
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
    glfwMakeContextCurrent(nullptr);
    // An engine without a display has an EGL context; EGL's current context is per bound API.
    eglBindAPI(EGL_OPENGL_API);
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}
