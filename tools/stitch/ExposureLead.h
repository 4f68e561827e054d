// The exposure follower of a run with several engines: a handle of the library on the Cpu
// pipeline that draws nothing and is fed every frame in stream order, so that its matched gains
// and fall-off are those one matching engine would draw each frame with, whichever engine
// then draws it.
#ifndef VANTORIX_STITCH_EXPOSURELEAD_H
#define VANTORIX_STITCH_EXPOSURELEAD_H

#include <memory>
#include <string>

#include "FrameExposure.h"
#include "Image.h"
#include "Vantorix.h"

class ExposureLead {
public:
    // Threads the handle measures with: it runs beside the reader, one frame at a time, and
    // leaves the cores to the engines.
    static constexpr int kThreads = 2;

    // Starts the handle for frames of this size; false from started() when it could not,
    // with the library's log saying why.
    ExposureLead(const std::string& calibration, int frameWidth, int frameHeight,
                 Vantorix::RenderType renderType);
    ~ExposureLead();
    ExposureLead(const ExposureLead&) = delete;
    ExposureLead& operator=(const ExposureLead&) = delete;

    bool started() const { return isStarted; }

    // Measures the next frame of the stream (a frame in the library's row layout, of the size
    // given) and returns what it is to be drawn with: the first frame is matched on itself,
    // every later one with the measurement followed up to the frame before.
    FrameExposure follow(const Image& frame);

private:
    std::unique_ptr<Vantorix> handle;
    bool isStarted = false;
};

#endif
