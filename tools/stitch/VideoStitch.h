// The stitch tool's video mode: camera frames from a source (a raw BGR24 stream, a video
// file), panoramas to a sink. A reader thread fills the slots of a fixed frame ring, one worker
// thread per engine stitches every n-th frame, and a writer thread sends the panoramas on
// strictly in input order, so reading and writing overlap the stitching even with a single
// engine.
#ifndef VANTORIX_STITCH_VIDEOSTITCH_H
#define VANTORIX_STITCH_VIDEOSTITCH_H

#include <cstddef>
#include <cstdint>

#include "FrameStreams.h"
#include "Progress.h"
#include "RawFrames.h"
#include "StitchEngines.h"

struct VideoResult {
    uint64_t frames = 0;          // whole frames stitched and written
    bool truncated = false;       // the input ended inside a frame (or with another fault)
    size_t bytesOfLastFrame = 0;  // how far into that frame, when truncated
};

// Slots in the frame ring for a number of engines: one being read, one per engine, one being
// written, and one more so that the reader can run a frame ahead.
size_t ringSlotsFor(int engineCount);

// Stitches every frame of the input into the output until the input ends, with all of the
// engines; the calling thread starts the engines not started yet (finishStarting) and waits. It
// lets go of any engine it holds first, and the engines' workers let go of theirs before it
// returns, so the engines can be ended on the calling thread afterwards. Frames before a truncated
// last frame or a read error are all written. Throws a ToolFailure when reading or writing fails; a
// write failure stops the run at once, naming the frames written before it.
VideoResult stitchVideo(RawFrameReader& input, StitchEngines& engines, RawFrameWriter& output,
                        Progress& progress);

// The same over any source and sink; `truncated` then means that the source ended Broken.
VideoResult stitchVideo(FrameSource& input, StitchEngines& engines, FrameSink& output,
                        Progress& progress);

#endif
