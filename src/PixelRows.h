// The host's frames are 3-byte BGR pixels in rows padded to 4 bytes; the driver stores and
// reads 4-byte RGBA pixels at the speed of a copy, and 3-byte formats one pixel at a time. These
// two conversions move whole rows between the two layouts on the CPU, with SIMD shuffles where
// the processor has them. Pure functions on memory; no OpenGL.
#ifndef VANTORIX_PIXELROWS_H
#define VANTORIX_PIXELROWS_H

#include <cstddef>
#include <cstdint>

namespace vantorix {

// Bytes from one BGR row to the next: three per pixel, rounded up to a multiple of 4.
inline size_t bgrRowStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

// rows x width pixels: BGR rows starting bgrStride bytes apart into tightly packed RGBA with
// alpha 255. The filler at the end of each BGR row is not read.
void bgrRowsToRgba(const uint8_t* bgr, size_t bgrStride, uint8_t* rgba, int width, int rows);

// rows x width tightly packed RGBA pixels into BGR rows starting bgrStride bytes apart; alpha
// is dropped and the filler at the end of each BGR row is not written.
void rgbaToBgrRows(const uint8_t* rgba, uint8_t* bgr, size_t bgrStride, int width, int rows);

}  // namespace vantorix

#endif
