// A frame whose rows are the library's goes to setData as it is, and a panorama buffer whose
// rows are the library's is rendered into directly; anything else passes through a copy in the
// library's layout, row by row.
//
// Renderers of several elements live in one process (two streams, or a renderer re-made for a
// new size while another runs). On the GLFW road deInitRenderer ends every context of the
// process, so a renderer ends its handle's context only when it is the last one alive; until
// then its hidden window stays, and the last one ends them all. On the EGL road each handle's
// context is its own, and deInitRenderer ends that one alone, whenever the renderer goes.
// Starting and ending are serialised, since GLFW's start and end act on the whole process.
//
// A context stays current on the thread that used it last until that thread makes another one
// current, and an element's streaming threads come from GStreamer's pool: a pipeline stopped
// while frames flow ends the renderer on the application's thread, and the pool thread keeps
// the context. On GLFW's road GLX crashes when that thread next makes a context current once
// the display is closed; on EGL's the destruction of a context still current elsewhere waits
// until that thread lets go of it, which it never does, so the context is never freed, and a
// thread that exits with a context current leaves the driver a binding to a thread that is
// gone. So the renderer lets go of its context, on either road, after it starts and after
// every frame, on its own thread; setData and render make it current again for the next frame,
// and whichever thread ends the renderer finds its context current nowhere.
#include "StitchRenderer.h"

#include <EGL/egl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vantorix::gst {

namespace {

// The smallest renderer there is: a 2 x 1 frame into a 2 x 1 panorama.
constexpr int kProbeFrameWidth = 2;
constexpr int kProbeFrameHeight = 1;
constexpr int kProbePanoramaHeight = 1;

std::mutex lifetimeLock;
int liveRenderers = 0;  // under lifetimeLock

// Leaves no context of the library current on the calling thread, on either road. The bound
// API chooses which current context EGL reports, and the library's are desktop OpenGL ones.
void letGoOfContext() {
    if (glfwGetCurrentContext() != nullptr) {
        glfwMakeContextCurrent(nullptr);
    }
    eglBindAPI(EGL_OPENGL_API);
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // EGL keeps a record for every thread that called it, freed as the thread exits and by
    // EGL's own teardown at process exit; a streaming thread still exiting then frees it a
    // second time and corrupts the heap. Given back now, it is in neither's hands.
    eglReleaseThread();
}

// Whether the handle that has just started on the calling thread took the GLFW road, whose
// window is current here then.
bool startedOnGlfw() { return glfwGetCurrentContext() != nullptr; }

// Ends a started handle's context as its road allows (lifetimeLock held): an EGL context
// always, GLFW's only with the last renderer alive, since it ends them all.
void endHandle(Vantorix& handle, bool onGlfw) {
    if (!onGlfw || liveRenderers == 0) {
        handle.deInitRenderer();
    }
}

void copyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, size_t rowBytes,
              int rows) {
    for (int row = 0; row < rows; ++row) {
        std::memcpy(to + row * toStride, from + row * fromStride, rowBytes);
    }
}

}  // namespace

bool operator==(const StitchSettings& a, const StitchSettings& b) {
    return a.calibration == b.calibration && a.frameWidth == b.frameWidth &&
           a.frameHeight == b.frameHeight && a.panoramaHeight == b.panoramaHeight &&
           a.renderType == b.renderType && a.pipeline == b.pipeline && a.exposure == b.exposure;
}

StitchRenderer::StitchRenderer(const StitchSettings& settings)
    : wanted(settings),
      output(panoramaSize(settings.panoramaHeight, settings.renderType)),
      handle(settings.calibration.c_str(), settings.panoramaHeight, settings.frameWidth,
             settings.frameHeight, settings.renderType) {
    handle.setPipeline(settings.pipeline);
    applyExposureChoice(handle, settings.exposure);
}

StitchRenderer::~StitchRenderer() {
    if (started) {
        const std::lock_guard<std::mutex> lock(lifetimeLock);
        --liveRenderers;
        endHandle(handle, onGlfw);
    }
}

StartResult StitchRenderer::start() {
    const std::lock_guard<std::mutex> lock(lifetimeLock);
    if (handle.initRenderer(0, nullptr)) {
        started = true;
        onGlfw = startedOnGlfw();
        owner = std::this_thread::get_id();
        ++liveRenderers;
        letGoOfContext();
        return StartResult::Started;
    }
    Vantorix probe(wanted.calibration.c_str(), kProbePanoramaHeight, kProbeFrameWidth,
                   kProbeFrameHeight, Vantorix::Blended);
    probe.setPipeline(wanted.pipeline);
    if (!probe.initRenderer(0, nullptr)) {
        return StartResult::RendererUnavailable;
    }
    const bool probeOnGlfw = startedOnGlfw();
    letGoOfContext();
    endHandle(probe, probeOnGlfw);
    return StartResult::SizeUnsupported;
}

void StitchRenderer::stitch(const uint8_t* frame, size_t frameStride, uint8_t* panorama,
                            size_t panoramaStride, float matrix[4][4]) {
    const size_t frameRowBytes = static_cast<size_t>(wanted.frameWidth) * 3;
    const size_t libraryFrameStride = libraryStride(wanted.frameWidth);
    const uint8_t* libraryFrame = frame;
    if (frameStride != libraryFrameStride) {
        frameCopy.resize(libraryFrameStride * wanted.frameHeight);
        copyRows(frame, frameStride, frameCopy.data(), libraryFrameStride, frameRowBytes,
                 wanted.frameHeight);
        libraryFrame = frameCopy.data();
    }

    const size_t panoramaRowBytes = static_cast<size_t>(output.width) * 3;
    const size_t libraryPanoramaStride = libraryStride(output.width);
    uint8_t* libraryPanorama = panorama;
    if (panoramaStride != libraryPanoramaStride) {
        panoramaCopy.resize(libraryPanoramaStride * output.height);
        libraryPanorama = panoramaCopy.data();
    }

    // setData only reads the frame; its parameter is not const.
    handle.setData(const_cast<uint8_t*>(libraryFrame));
    handle.updateRotation(matrix);
    handle.render(libraryPanorama);
    letGoOfContext();

    if (libraryPanorama != panorama) {
        copyRows(libraryPanorama, libraryPanoramaStride, panorama, panoramaStride, panoramaRowBytes,
                 output.height);
    }
    // The library leaves the filler bytes as it found them; a GStreamer buffer comes with
    // whatever its last user left there.
    if (panoramaStride > panoramaRowBytes) {
        for (int row = 0; row < output.height; ++row) {
            std::fill(panorama + row * panoramaStride + panoramaRowBytes,
                      panorama + (row + 1) * panoramaStride, uint8_t{0});
        }
    }
}

}  // namespace vantorix::gst
