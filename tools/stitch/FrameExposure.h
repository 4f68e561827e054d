// The exposure a frame is drawn with when one follower measures every frame of a stream for
// all of the engines: the lens gains and fall-off, in the library's order, carried with the
// frame from the reader to whichever engine stitches it.
#ifndef VANTORIX_STITCH_FRAMEEXPOSURE_H
#define VANTORIX_STITCH_FRAMEEXPOSURE_H

#include <array>

struct FrameExposure {
    // Lens 0 red, green, blue, then lens 1, as setLensGains and setLensFallOff take them.
    std::array<float, 6> gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 6> fallOff{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

#endif
