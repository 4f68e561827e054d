// The clock of a frame's stages. In the benchmark build (VANTORIX_STAGE_TIMING) each stage is
// closed by glFinish, so that the GPU work is charged to the stage that issued it, and its
// seconds are kept for the last frame; in the normal build the clock is empty and every call
// compiles to nothing, so a frame issues exactly the calls it would without it.
#ifndef VANTORIX_STAGECLOCK_H
#define VANTORIX_STAGECLOCK_H

#include <chrono>

#if VANTORIX_STAGE_TIMING
#include <GL/glew.h>
#endif

namespace vantorix {

// Seconds on the monotonic clock, on either context road; only differences count.
inline double clockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds of each stage of a frame.
struct StageSeconds {
    double upload = 0.0;        // RGBA conversion and copy of the camera frame
    double mipmaps = 0.0;       // glGenerateMipmap of the input texture
    double lensPass = 0.0;      // pass 1 into the panorama texture
    double rotationPass = 0.0;  // pass 2 into the output renderbuffer (0: skipped)
    double directPass = 0.0;    // the direct pipeline's one pass into the output renderbuffer
    double readback = 0.0;      // completeness test, glReadPixels and BGR packing
};

#if VANTORIX_STAGE_TIMING

class StageClock {
public:
    // Starts the first stage once the GPU has finished the work issued before it.
    void start() {
        glFinish();
        mark = clockSeconds();
    }
    // Starts the first stage at a time the caller has just read.
    void startAt(double now) { mark = now; }
    // Waits for the GPU, charges the seconds since the last mark to stage and moves the mark on.
    void close(double StageSeconds::*stage) {
        glFinish();
        const double now = clockSeconds();
        seconds.*stage = now - mark;
        mark = now;
    }
    const StageSeconds& lastFrame() const { return seconds; }

private:
    StageSeconds seconds;
    double mark = 0.0;
};

#else

class StageClock {
public:
    void start() {}
    void startAt(double) {}
    void close(double StageSeconds::*) {}
};

#endif

}  // namespace vantorix

#endif
