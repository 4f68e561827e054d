// What the video pipeline drives: a fixed number of independent stitch engines, each of which
// turns a camera frame into a panorama. The pipeline gives each engine a thread of its own;
// an engine is used by one thread at a time, and a thread lets go of the engine it used last
// before another thread takes it up or the engines end. Engines may still be starting when the
// pipeline begins: those that are ready stitch meanwhile, and one that fails to start is left
// out. With several engines the pipeline may follow the exposure once for all of them: it then
// measures every frame in stream order and hands the result to the engine that stitches it.
#ifndef VANTORIX_STITCH_STITCHENGINES_H
#define VANTORIX_STITCH_STITCHENGINES_H

#include "FrameExposure.h"
#include "Image.h"

class StitchEngines {
public:
    virtual ~StitchEngines() = default;

    virtual int engineCount() const = 0;

    // A camera frame and a panorama buffer of the engines' sizes, to be reused for every frame.
    virtual Image makeFrame() const = 0;
    virtual Image makePanorama() const = 0;

    // Stitches `frame` into `panorama` with engine `engine` (0 <= engine < engineCount()) on
    // the calling thread; `exposure`, when not null, is what followExposure returned for the
    // frame, and the engine draws it with that.
    virtual void stitch(int engine, const Image& frame, Image& panorama,
                        const FrameExposure* exposure) = 0;

    // Whether the frames' exposure is followed once for every engine, in stream order; only
    // then does the pipeline call followExposure.
    virtual bool followsExposure() const { return false; }
    // Measures the next frame of the stream, on the thread that reads the frames, and returns
    // what the frame is to be drawn with.
    virtual FrameExposure followExposure(const Image& frame) {
        (void)frame;
        return FrameExposure{};
    }

    // Lets go of whatever engine the calling thread used last, so that another thread can take
    // it up. Harmless on a thread that used none.
    virtual void releaseThread() = 0;

    // Runs on the thread that made the engines while the pipeline's threads stitch: starts the
    // engines that are not started yet. Returns once every engine is started or given up.
    virtual void finishStarting() {}

    // Blocks until engine `engine` has started; false when it could not be, and the pipeline
    // then goes on without it.
    virtual bool waitUntilStarted(int engine) {
        (void)engine;
        return true;
    }
};

#endif
