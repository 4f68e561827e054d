// Reading a camera frame from a PNG or JPEG file and writing a panorama as PNG, in the row layout
// that Vantorix takes and gives: three bytes per pixel (blue, green, red), each row starting at a
// multiple of 4 bytes.
#ifndef VANTORIX_EXAMPLE_FRAMEFILE_H
#define VANTORIX_EXAMPLE_FRAMEFILE_H

#include <cstddef>
#include <string>
#include <vector>

// Bytes per row of a Vantorix frame of this width.
inline size_t vantorixStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

struct BgrFrame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // vantorixStride(width) * height bytes, top row first
};

// Decodes a PNG or a JPEG (told apart by their first bytes); false with a message on failure.
bool readFrame(const std::string& path, BgrFrame& frame, std::string& error);
// Writes the frame as an 8-bit RGB PNG, the first row in memory as the picture's top row.
bool writePng(const std::string& path, const BgrFrame& frame, std::string& error);

#endif
