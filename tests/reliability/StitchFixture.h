// The frames and buffers that the reliability suites drive the library with, and the checks of
// what a correct panorama of them looks like. The camera frame paints each lens's half of the
// frame in one flat colour, so the expected panorama follows from the stitch layout alone:
// each lens's colour where only that lens is seen, and mixtures of the two elsewhere.
#ifndef VANTORIX_TESTS_RELIABILITY_STITCHFIXTURE_H
#define VANTORIX_TESTS_RELIABILITY_STITCHFIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vantorix.h"

namespace reliability {

struct Bgr {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

// A 256 x 128 camera with two image circles of radius 60, lens 0 centred in the left half of
// the frame and lens 1 in the right half, both looking straight ahead.
constexpr const char* kCalibration = "2_60_64_64_0_0_0_60_192_64_0_0_0_256_128";
constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;

// Bytes of one BGR row padded to a multiple of 4, computed in 64 bits so that no width
// overflows it.
std::size_t rowStride(int64_t width);

// A two-colour pair for lens 0 and lens 1 that differs with the seed: different seeds give
// pairs far enough apart that a frame of one never passes for a frame of another.
struct LensColours {
    Bgr lens0;
    Bgr lens1;
};
LensColours coloursFor(int seed);

// A camera frame whose left half is one colour and whose right half is another, rows padded
// as the library expects.
std::vector<uint8_t> splitFrame(int width, int height, Bgr left, Bgr right);

// A host output buffer for width x rows BGR pixels, followed by a guard region; every byte
// starts as a sentinel, so that whatever the library writes, or writes too far, shows.
class OutputFrame {
public:
    OutputFrame(int width, int rows);
    // The buffer that render() is given for a panorama of this height and render type.
    static OutputFrame forPanorama(int panoramaHeight, Vantorix::RenderType type);

    void* data() { return bytes.data(); }
    // Pixel at column, memory row (row 0 is the first row in the buffer).
    Bgr pixel(int column, int row) const;
    // No byte has changed: not a pixel, not a filler byte, not the guard.
    bool untouched() const;
    // The filler bytes at the end of every row and the guard after the last row are intact.
    bool fillerAndGuardIntact() const;
    // Every pixel byte is zero and the rest intact.
    ::testing::AssertionResult allBlack() const;
    // Resets every byte to the sentinel.
    void clear();

    int width;
    int rows;

private:
    std::size_t stride;
    std::vector<uint8_t> bytes;
};

// The panorama of a split frame is right: each lens's own colour, unmixed, in the region where
// the stitch layout shows only that lens, and everywhere else nothing but mixtures of the two
// colours (Blended) or of them and the transparent black that the fade leaves (Separate).
// No pixel may show the clear colour, a colour of an earlier frame, or garbage.
::testing::AssertionResult showsLenses(const OutputFrame& frame, Vantorix::RenderType type,
                                       const LensColours& colours);

// One complete frame through the handle: uploads a split frame in the seed's colours,
// renders, and checks the panorama, the filler bytes and the guard.
::testing::AssertionResult rendersSeed(Vantorix& handle, int panoramaHeight,
                                       Vantorix::RenderType type, int seed);

}  // namespace reliability

#endif
