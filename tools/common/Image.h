// A BGR picture in memory, the common currency of the tools. Rows follow each other from the
// first row in memory (the picture's top row) on, each `stride` bytes long; pictures made here
// use the library's stride, a multiple of 4 bytes, so they go to setData and come from render
// without a copy.
#ifndef VANTORIX_TOOLS_IMAGE_H
#define VANTORIX_TOOLS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes per row in the library's frames: three bytes per pixel rounded up to a multiple of 4.
inline size_t alignedStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }
// Bytes per row in files and raw streams: three bytes per pixel, nothing between rows.
inline size_t packedStride(int width) { return static_cast<size_t>(width) * 3; }

struct Image {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    std::vector<uint8_t> pixels;

    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
    uint8_t* pixel(int x, int y) { return row(y) + 3 * static_cast<size_t>(x); }
    const uint8_t* pixel(int x, int y) const { return row(y) + 3 * static_cast<size_t>(x); }
};

// A black picture with the library's row stride.
Image makeImage(int width, int height);

#endif
