// Frames in the library's buffer layout, for the tests that feed setData and read render:
// 8-bit blue, green, red per pixel, every row starting at a multiple of 4 bytes. The filler
// bytes at the end of a row can be given a value of their own, so a test can tell whether the
// library read or wrote them.
#ifndef VANTORIX_TESTS_GLTESTFRAMES_H
#define VANTORIX_TESTS_GLTESTFRAMES_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct Bgr {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
};

inline bool operator==(const Bgr& a, const Bgr& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

// Bytes from the start of one row to the start of the next: three per pixel, rounded up to 4.
inline size_t bgrRowStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

class BgrFrame {
public:
    // Every byte, pixels and filler alike, starts as fill.
    BgrFrame(int width, int height, uint8_t fill = 0)
        : width(width),
          height(height),
          stride(bgrRowStride(width)),
          bytes(stride * static_cast<size_t>(height), fill) {}

    Bgr at(int row, int column) const {
        const uint8_t* pixel = &bytes[offsetOf(row, column)];
        return {pixel[0], pixel[1], pixel[2]};
    }
    void set(int row, int column, Bgr colour) {
        uint8_t* pixel = &bytes[offsetOf(row, column)];
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
    }
    // Writes value into the bytes past the last pixel of every row (none when width * 3 is a
    // multiple of 4).
    void fillPadding(uint8_t value) {
        for (int row = 0; row < height; ++row) {
            for (size_t byte = static_cast<size_t>(width) * 3; byte < stride; ++byte) {
                bytes[static_cast<size_t>(row) * stride + byte] = value;
            }
        }
    }
    void* data() { return bytes.data(); }

    int width;
    int height;
    size_t stride;
    std::vector<uint8_t> bytes;

private:
    size_t offsetOf(int row, int column) const {
        return static_cast<size_t>(row) * stride + static_cast<size_t>(column) * 3;
    }
};

#endif
