// Starting a renderer on a virtual display. Every glfwTerminate closes the X connection and
// the next glfwInit opens a new one. An X server that loses its last client resets (Xvfb does
// unless started with -noreset, as a plain `xvfb-run -a` starts it), and a connection opened
// during the reset is dropped: initRenderer then fails in glfwInit. Benchmarks start and end
// renderers back to back, so a failed start is retried a few times after a short pause; a
// display that is really missing still fails.
#ifndef VANTORIX_BENCH_RENDERERSTART_H
#define VANTORIX_BENCH_RENDERERSTART_H

#include <EGL/egl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>

namespace vantorix::bench {

constexpr int kStartAttempts = 5;
constexpr std::chrono::milliseconds kPauseBeforeRetry{20};

// start: a callable returning true on success, e.g. a lambda around initRenderer.
template <typename Start>
bool startWithRetries(Start start) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(kPauseBeforeRetry);
        }
        if (start()) {
            return true;
        }
    }
    return false;
}

// Lets go of whatever context of the library is current on the calling thread, on either
// road, so that the engine's next setData on another thread can take it there.
inline void releaseCurrentContext() {
    glfwMakeContextCurrent(nullptr);
    eglBindAPI(EGL_OPENGL_API);
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

}  // namespace vantorix::bench

#endif
