// The loop allocates nothing: the frame and the panorama are made once, the reader spreads the
// packed rows of the stream out to the library's stride in place and the writer packs them
// back in place.
#include "VideoStitch.h"

#include <string>

#include "ToolFailure.h"

VideoResult stitchVideo(RawFrameReader& input, Stitcher& stitcher, RawFrameWriter& output,
                        Progress& progress) {
    Image frame = stitcher.makeFrame();
    Image panorama = stitcher.makePanorama();
    VideoResult result;
    for (;;) {
        const RawFrameReader::Result read = input.read(frame);
        if (read == RawFrameReader::Result::End) {
            break;
        }
        if (read == RawFrameReader::Result::Truncated) {
            result.truncated = true;
            result.bytesOfLastFrame = input.bytesOfLastFrame();
            break;
        }
        stitcher.stitch(frame, panorama);
        try {
            output.write(panorama);
        } catch (const ToolFailure& failure) {
            throw ToolFailure(failure.code, std::string(failure.what()) + " after " +
                                                std::to_string(result.frames) + " whole frames");
        }
        ++result.frames;
        progress.frameDone();
    }
    return result;
}
