// The stitch tool's video mode: raw BGR24 camera frames in, raw BGR24 panoramas out, one frame
// at a time over buffers made once: read -> setData -> render -> write.
#ifndef VANTORIX_STITCH_VIDEOSTITCH_H
#define VANTORIX_STITCH_VIDEOSTITCH_H

#include <cstddef>
#include <cstdint>

#include "Progress.h"
#include "RawFrames.h"
#include "Stitcher.h"

struct VideoResult {
    uint64_t frames = 0;          // whole frames stitched and written
    bool truncated = false;       // the input ended inside a frame
    size_t bytesOfLastFrame = 0;  // how far into that frame, when truncated
};

// Stitches every frame of the input into the output until the input ends. Throws a
// ToolFailure when reading or writing fails.
VideoResult stitchVideo(RawFrameReader& input, Stitcher& stitcher, RawFrameWriter& output,
                        Progress& progress);

#endif
