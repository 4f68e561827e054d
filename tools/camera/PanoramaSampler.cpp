// Four neighbours weighted by distance; the column index wraps modulo the width.
#include "PanoramaSampler.h"

#include <algorithm>
#include <cmath>

void samplePanorama(const Image& panorama, double column, double row, uint8_t bgr[3]) {
    // Half a pixel off puts whole numbers on pixel centres. Column 0.25 gives x = -0.25, so left
    // is -1 and fx 0.75: a quarter of the last column, three quarters of the first.
    const double x = column - 0.5;
    const double y = std::clamp(row - 0.5, 0.0, static_cast<double>(panorama.height - 1));
    const double left = std::floor(x);
    const double top = std::floor(y);
    const double fx = x - left;
    const double fy = y - top;
    const int width = panorama.width;
    // % keeps the sign of its left side, hence the second round: -1 in a width of 8 becomes 7.
    const int x0 = ((static_cast<int>(left) % width) + width) % width;
    const int x1 = (x0 + 1) % width;
    const int y0 = static_cast<int>(top);
    // On the last row y0 + 1 would read past the picture.
    const int y1 = std::min(y0 + 1, panorama.height - 1);
    const uint8_t* a = panorama.pixel(x0, y0);
    const uint8_t* b = panorama.pixel(x1, y0);
    const uint8_t* c = panorama.pixel(x0, y1);
    const uint8_t* d = panorama.pixel(x1, y1);
    for (int channel = 0; channel < 3; ++channel) {
        const double upper = a[channel] + fx * (b[channel] - a[channel]);
        const double lower = c[channel] + fx * (d[channel] - c[channel]);
        const double value = upper + fy * (lower - upper);
        bgr[channel] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
}
