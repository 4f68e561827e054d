// Starting a renderer on a virtual display. Every glfwTerminate closes the X connection and
// the next glfwInit opens a new one. An X server that loses its last client resets (Xvfb does
// unless started with -noreset, as a plain `xvfb-run -a` starts it), and a connection opened
// during the reset is dropped: initRenderer then fails in glfwInit. Benchmarks start and end
// renderers back to back, so a failed start is retried a few times after a short pause; a
// display that is really missing still fails.
#ifndef VANTORIX_BENCH_RENDERERSTART_H
#define VANTORIX_BENCH_RENDERERSTART_H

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

}  // namespace vantorix::bench

#endif
