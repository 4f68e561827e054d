// The panorama that a camera frame gives: its height a is the element's height property, or
// half the frame width when that is 0; the panorama is 2a wide and a high (Blended) or 2a high
// (Separate), as the library draws it.
#ifndef VANTORIX_GST_PANORAMASIZE_H
#define VANTORIX_GST_PANORAMASIZE_H

#include <cstddef>

#include "Vantorix.h"

namespace vantorix::gst {

struct PanoramaSize {
    int width = 0;
    int height = 0;
};

// The largest height the property takes; twice it still fits an int.
constexpr int kLargestPanoramaHeight = 1 << 20;

// a: the panorama height for a frame of frameWidth pixels; 0 when there is none (width < 2).
int panoramaHeightFor(int heightProperty, int frameWidth);

PanoramaSize panoramaSize(int panoramaHeight, Vantorix::RenderType renderType);

// Bytes per row of the library's frames and panoramas: three per pixel, rounded up to 4.
inline size_t libraryStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

}  // namespace vantorix::gst

#endif
