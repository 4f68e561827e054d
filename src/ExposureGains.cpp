// The gain tables and the CPU form of the gain pass. A table per lens and channel turns the
// decode, the multiplication and the encode into one lookup per byte, and the OpenGL pass reads
// the same tables, so both give the same bytes.
#include "ExposureGains.h"

#include <algorithm>
#include <cmath>

#include "PixelRows.h"

namespace vantorix {

bool LensGains::isIdentity() const {
    return std::all_of(values.begin(), values.end(), [](float gain) { return gain == 1.0f; });
}

int firstRefusedGain(const float gains[6]) {
    for (int i = 0; i < 6; ++i) {
        // Written so that NaN fails the test.
        if (!(gains[i] >= kSmallestLensGain && gains[i] <= kLargestLensGain)) {
            return i;
        }
    }
    return -1;
}

double srgbToLinear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

GainTables gainTables(const LensGains& gains) {
    GainTables tables{};
    for (int entry = 0; entry < 6; ++entry) {
        const double gain = gains.values[static_cast<size_t>(entry)];
        for (int code = 0; code < 256; ++code) {
            const double linear = std::min(1.0, srgbToLinear(code / 255.0) * gain);
            tables[static_cast<size_t>(entry)][static_cast<size_t>(code)] =
                static_cast<uint8_t>(std::lround(linearToSrgb(linear) * 255.0));
        }
    }
    return tables;
}

int LensCircles::lensAt(int column, int row) const {
    const float x = (static_cast<float>(column) + 0.5f) * scaleX;
    const float y = (static_cast<float>(row) + 0.5f) * scaleY;
    const float dx0 = x - centre[0][0];
    const float dy0 = y - centre[0][1];
    const float dx1 = x - centre[1][0];
    const float dy1 = y - centre[1][1];
    // d1 / r1 < d0 / r0, without roots or divisions.
    return (dx1 * dx1 + dy1 * dy1) * radiusSquared[0] < (dx0 * dx0 + dy0 * dy0) * radiusSquared[1]
               ? 1
               : 0;
}

LensCircles lensCircles(const Calibration& calibration, int frameWidth, int frameHeight) {
    LensCircles circles;
    const LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    circles.scaleX = static_cast<float>(std::max(lenses[0]->frameWidth, 1)) /
                     static_cast<float>(std::max(frameWidth, 1));
    circles.scaleY = static_cast<float>(std::max(lenses[0]->frameHeight, 1)) /
                     static_cast<float>(std::max(frameHeight, 1));
    for (int lens = 0; lens < 2; ++lens) {
        circles.centre[lens][0] = lenses[lens]->centerX;
        circles.centre[lens][1] = lenses[lens]->centerY;
        // A lens of no circle (an unparsed calibration) still picks a side, never divides.
        const float radius = std::max(lenses[lens]->radius, 1e-3f);
        circles.radiusSquared[lens] = radius * radius;
    }
    return circles;
}

void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int height) {
    applyLensGains(tables, circles, bgr, width, 0, height);
}

void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int fromRow, int toRow) {
    const size_t stride = bgrRowStride(width);
    for (int row = fromRow; row < toRow; ++row) {
        uint8_t* pixel = bgr + static_cast<size_t>(row) * stride;
        for (int column = 0; column < width; ++column, pixel += 3) {
            const size_t base = 3 * static_cast<size_t>(circles.lensAt(column, row));
            pixel[0] = tables[base + 2][pixel[0]];
            pixel[1] = tables[base + 1][pixel[1]];
            pixel[2] = tables[base][pixel[2]];
        }
    }
}

LensRuns emptyLensRuns(int width, int height) {
    LensRuns runs;
    runs.width = width;
    runs.changes.resize(static_cast<size_t>(std::max(height, 0)));
    runs.firstLens.resize(static_cast<size_t>(std::max(height, 0)), 0);
    return runs;
}

void makeLensRuns(const LensCircles& circles, LensRuns& runs, int fromRow, int toRow) {
    for (int row = fromRow; row < toRow; ++row) {
        std::vector<int32_t>& changes = runs.changes[static_cast<size_t>(row)];
        changes.clear();
        int lens = circles.lensAt(0, row);
        runs.firstLens[static_cast<size_t>(row)] = static_cast<uint8_t>(lens);
        for (int column = 1; column < runs.width; ++column) {
            const int next = circles.lensAt(column, row);
            if (next != lens) {
                changes.push_back(column);
                lens = next;
            }
        }
    }
}

void applyLensGains(const GainTables& tables, const LensRuns& runs, const uint8_t* from,
                    uint8_t* to, int fromRow, int toRow) {
    const size_t stride = bgrRowStride(runs.width);
    for (int row = fromRow; row < toRow; ++row) {
        const uint8_t* const in = from + static_cast<size_t>(row) * stride;
        uint8_t* const out = to + static_cast<size_t>(row) * stride;
        const std::vector<int32_t>& changes = runs.changes[static_cast<size_t>(row)];
        int lens = runs.firstLens[static_cast<size_t>(row)];
        int32_t column = 0;
        for (size_t run = 0; run <= changes.size(); ++run, lens = 1 - lens) {
            const int32_t end = run < changes.size() ? changes[run] : runs.width;
            const std::array<uint8_t, 256>& red = tables[3 * static_cast<size_t>(lens)];
            const std::array<uint8_t, 256>& green = tables[3 * static_cast<size_t>(lens) + 1];
            const std::array<uint8_t, 256>& blue = tables[3 * static_cast<size_t>(lens) + 2];
            for (; column < end; ++column) {
                const size_t at = 3 * static_cast<size_t>(column);
                out[at] = blue[in[at]];
                out[at + 1] = green[in[at + 1]];
                out[at + 2] = red[in[at + 2]];
            }
        }
    }
}

}  // namespace vantorix
