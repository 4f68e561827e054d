/*
 * Builds a float plane from three-byte pixels, shrinks it by averaging, and interpolates between
 * its samples. at() checks no bounds, so the code here holds indices to the last row and column
 * itself.
 */
#include "LuminancePlane.h"

#include <algorithm>
#include <cmath>

bool LuminancePlane::sample(double x, double y, double& value) const {
    value = 0.0;
    // Written as a negated conjunction so that a NaN coordinate, which fails every comparison, is
    // refused too.
    if (!(x >= 0.0 && y >= 0.0 && x <= width && y <= height) || width == 0 || height == 0) {
        return false;
    }
    // Sample c sits at c + 0.5, hence the shift: in a width of 4, x = 2.25 gives fx = 1.75, so
    // columns 1 and 2 mix with ax = 0.75.
    const double fx = std::clamp(x - 0.5, 0.0, width - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(fx), width - 1);
    const int y0 = std::min(static_cast<int>(fy), height - 1);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const double ax = fx - x0;
    const double ay = fy - y0;
    const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
    const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax;
    value = top + (bottom - top) * ay;
    return true;
}

LuminancePlane luminanceOf(const Image& picture) {
    LuminancePlane plane;
    plane.width = picture.width;
    plane.height = picture.height;
    plane.values.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* pixel = picture.row(y);
        for (int x = 0; x < picture.width; ++x, pixel += 3) {
            // The weights add up to 1, so grey levels stay within the bytes' range.
            plane.at(x, y) = 0.114f * pixel[0] + 0.587f * pixel[1] + 0.299f * pixel[2];
        }
    }
    return plane;
}

LuminancePlane halved(const LuminancePlane& plane) {
    LuminancePlane half;
    half.width = std::max(1, (plane.width + 1) / 2);
    half.height = std::max(1, (plane.height + 1) / 2);
    half.values.resize(static_cast<size_t>(half.width) * half.height);
    for (int y = 0; y < half.height; ++y) {
        // With height 5, half row 2 reads row 4 twice, as row 5 does not exist.
        const int y0 = std::min(2 * y, plane.height - 1);
        const int y1 = std::min(2 * y + 1, plane.height - 1);
        for (int x = 0; x < half.width; ++x) {
            const int x0 = std::min(2 * x, plane.width - 1);
            const int x1 = std::min(2 * x + 1, plane.width - 1);
            half.at(x, y) =
                0.25f * (plane.at(x0, y0) + plane.at(x1, y0) + plane.at(x0, y1) + plane.at(x1, y1));
        }
    }
    return half;
}
