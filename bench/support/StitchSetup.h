// The stitch configurations the benchmarks measure: one calibration, the panorama heights
// 960, 1920 and 2880, each fed by the natural 2:1 dual-fisheye frame of twice its height in
// width (1920x960, 3840x1920, 5760x2880), and the host buffers such a stitch needs.
#ifndef VANTORIX_BENCH_STITCHSETUP_H
#define VANTORIX_BENCH_STITCHSETUP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Vantorix.h"

namespace vantorix::bench {

// Two 1800-pixel image circles side by side on a 3840x1920 calibration frame. Positions are
// scaled by the frame size, so the string serves every 2:1 frame measured here.
constexpr const char* kCalibration = "2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_4";

// Panorama heights of the size sweep.
constexpr int64_t kSmallHeight = 960;
constexpr int64_t kMediumHeight = 1920;
constexpr int64_t kLargeHeight = 2880;

// Sizes and buffer lengths of one stitch.
struct StitchSetup {
    Vantorix::RenderType renderType = Vantorix::Blended;
    int panoramaHeight = 0;
    int frameWidth = 0;  // camera frame, 2:1
    int frameHeight = 0;
    int outputWidth = 0;  // panorama buffer: Blended 2a x a, Separate 2a x 2a
    int outputHeight = 0;
    size_t frameBytes = 0;  // rows padded to 4 bytes
    size_t outputBytes = 0;

    double outputMegapixels() const;
    // "Blended 3840x1920 -> 3840x1920": render type, camera frame, panorama buffer.
    std::string label() const;
};

StitchSetup stitchSetup(Vantorix::RenderType renderType, int panoramaHeight);

// A camera frame with a fixed pattern in every byte, so that nothing the driver could treat
// specially (all zero, one colour) is uploaded.
std::vector<uint8_t> patternedCameraFrame(const StitchSetup& setup);

// Whether a panorama buffer that started as zeros holds a drawn panorama of that frame: a
// render refused (its context current elsewhere) leaves the buffer as it was.
bool hasDrawn(const std::vector<uint8_t>& panorama);

// Frames a handle draws before it is timed: the first ones make its programs, textures and
// buffers, and a software renderer's threads.
constexpr int kWarmUpFrames = 3;
void warmUp(Vantorix& stitcher, std::vector<uint8_t>& frame, std::vector<uint8_t>& panorama);

// A small turn about the vertical that changes with the frame number, as a stabiliser's
// would, handed to updateRotation.
void turnForFrame(Vantorix& stitcher, int64_t frame);

// Bytes of one BGR row of the given width, padded to a multiple of 4.
size_t bgrRowStride(int width);

}  // namespace vantorix::bench

#endif
