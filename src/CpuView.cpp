// The tables are made in double precision and stored in the precision the row kernels read
// them in; the grid's nodes sit on output pixel centres, the last row and column of nodes
// past the output's edge (their directions continue the output's round the sphere).
#include "CpuView.h"

#include <algorithm>
#include <cmath>

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Frame positions beyond this (a lens map far outside the frame) are held here, so that the
// kernels' fixed-point interpolation cannot overflow; any such position is clamped to the
// frame's edge when read.
constexpr double kFarthestPosition = static_cast<double>(1 << 25);

int32_t framePosition(float textureCoordinate, int32_t size) {
    const double pixels = (static_cast<double>(textureCoordinate) * size - 0.5) *
                          static_cast<double>(1 << kPositionBits);
    if (!std::isfinite(pixels)) {
        return 0;
    }
    return static_cast<int32_t>(
        std::lround(std::clamp(pixels, -kFarthestPosition, kFarthestPosition)));
}

size_t paddedToEight(int32_t count) {
    return (static_cast<size_t>(std::max(count, 0)) + 7) / 8 * 8;
}

// Alpha of a fade at an angle off its axis, as the direct pipeline computes it.
double fadeAlpha(const SeparateFade& fade, double cosine) {
    const double degrees = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / kPi;
    return std::clamp((fade.endDegrees - degrees) / fade.widthDegrees, 0.0, 1.0);
}

double linearFromSrgb(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double srgbFromLinear(double value) {
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

}  // namespace

void setLensGains(CpuView& view, const float (*gains)[3]) {
    view.gained = false;
    view.gainTable.clear();
    if (gains == nullptr) {
        return;
    }
    bool identity = true;
    for (int lens = 0; lens < 2; ++lens) {
        for (int ch = 0; ch < 3; ++ch) {
            identity = identity && gains[lens][ch] == 1.0f;
        }
    }
    if (identity) {
        return;
    }
    view.gainTable.assign(6 * static_cast<size_t>(kGainEntries), 0);
    for (int lens = 0; lens < 2; ++lens) {
        for (int ch = 0; ch < 3; ++ch) {
            const double gain = std::max(static_cast<double>(gains[lens][ch]), 0.0);
            uint16_t* table = &view.gainTable[static_cast<size_t>(3 * lens + ch) * kGainEntries];
            for (int i = 0; i < kGainEntries; ++i) {
                // Entry i stands for the middle of the samples it is read for.
                const double level = std::min((i + 0.5) / (1 << kGainIndexBits), 255.0) / 255.0;
                const double gained = srgbFromLinear(std::min(gain * linearFromSrgb(level), 1.0));
                table[i] = static_cast<uint16_t>(std::lround(gained * 255.0 * 128.0));
            }
        }
    }
    view.gained = true;
}

int gridShiftFor(int32_t outputWidth) {
    int shift = 0;
    while (shift < kLargestGridShift &&
           (2 << shift) * 360.0 / std::max(outputWidth, 1) <= kGridDegrees) {
        ++shift;
    }
    return shift;
}

CpuView makeCpuView(const DirectLookup& lookup, int32_t outputWidth, int32_t outputHeight,
                    int32_t frameWidth, int32_t frameHeight, bool separate,
                    const SeparateFade& fade) {
    CpuView view;
    view.outputWidth = outputWidth;
    view.outputHeight = outputHeight;
    view.frameWidth = frameWidth;
    view.frameHeight = frameHeight;
    view.frameStride = (static_cast<size_t>(frameWidth) * 3 + 3) / 4 * 4;
    view.separate = separate;

    view.columnCos.assign(paddedToEight(outputWidth), 1.0f);
    view.columnSin.assign(paddedToEight(outputWidth), 0.0f);
    for (int32_t c = 0; c < outputWidth; ++c) {
        const double azimuth = 2.0 * kPi * (c + 0.5) / outputWidth;
        view.columnCos[static_cast<size_t>(c)] = static_cast<float>(std::cos(azimuth));
        view.columnSin[static_cast<size_t>(c)] = static_cast<float>(std::sin(azimuth));
    }
    view.rowSin.assign(static_cast<size_t>(outputHeight), 0.0f);
    view.rowCos.assign(static_cast<size_t>(outputHeight), 0.0f);
    for (int32_t r = 0; r < outputHeight; ++r) {
        const double polar = kPi * (r + 0.5) / outputHeight;
        view.rowSin[static_cast<size_t>(r)] = static_cast<float>(std::sin(polar));
        view.rowCos[static_cast<size_t>(r)] = static_cast<float>(std::cos(polar));
    }

    view.gridShift = gridShiftFor(outputWidth);
    view.gridColumns = ((outputWidth - 1) >> view.gridShift) + 2;
    view.gridRows = ((outputHeight - 1) >> view.gridShift) + 2;
    view.grid.assign(static_cast<size_t>(view.gridColumns) * static_cast<size_t>(view.gridRows) * 4,
                     0);
    if (!separate && view.gridShift >= 3) {
        view.cellLens.assign(
            static_cast<size_t>(view.gridColumns - 1) * static_cast<size_t>(view.gridRows - 1), 0);
    }

    if (!separate) {
        // The direct pipeline's table at four texels per output column.
        view.weightTexels = azimuthWeightTexels(outputWidth, 1 << 30);
        std::vector<uint16_t> table;
        lookup.buildAzimuthWeights(view.weightTexels, table);
        const size_t texels = static_cast<size_t>(view.weightTexels);
        view.weights.assign(2 * texels + 2, 0);
        for (size_t k = 0; k < view.weights.size(); ++k) {
            const size_t texel = k % texels;
            const uint32_t weight0 = (uint32_t{table[2 * texel]} * kWeightOne + 32767) / 65535;
            const uint32_t weight1 = (uint32_t{table[2 * texel + 1]} * kWeightOne + 32767) / 65535;
            view.weights[k] = weight0 | (weight1 << 16);
        }
    } else {
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 4; ++i) {
                view.fadeAxis[half][i] = fade.axis[half][i];
            }
        }
        // The ramp runs between the cosines of the fade's end and of its start.
        const double end = std::clamp(fade.endDegrees, 0.0, 180.0);
        const double start = std::clamp(fade.endDegrees - fade.widthDegrees, 0.0, 180.0);
        const double low = std::cos(end * kPi / 180.0);
        const double high = std::cos(start * kPi / 180.0);
        const double range = std::max(high - low, 1e-6);
        view.fadeLow = static_cast<float>(low);
        view.fadeScale = static_cast<float>(kFadeSteps / range);
        view.fadeTable.assign(kFadeSteps + 2, 0.0f);
        for (int i = 0; i <= kFadeSteps; ++i) {
            view.fadeTable[static_cast<size_t>(i)] =
                static_cast<float>(fadeAlpha(fade, low + range * i / kFadeSteps));
        }
        view.fadeTable[kFadeSteps + 1] = view.fadeTable[kFadeSteps];
    }
    return view;
}

namespace {

// The turned direction of output position (column, row), pixel centres at whole numbers.
void turnedDirection(const CpuView& view, double column, double row, double turned[3]) {
    const double polar = kPi * (row + 0.5) / view.outputHeight;
    const double azimuth = 2.0 * kPi * (column + 0.5) / view.outputWidth;
    const double d[3] = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                         std::cos(polar)};
    const Mat4& m = view.rotation;
    for (int r = 0; r < 3; ++r) {
        turned[r] = m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2] + m[3][r];
    }
}

double angleBetween(const double a[3], const double b[3]) {
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
    return std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

// Which lens alone every pixel of cell (k, j) shows, or 0. The cell's pixels look within the
// largest angle from its centre to its corners (with a margin for the bending of the view
// between them); their azimuths then lie within that angle over the centre's distance from
// the vertical axis, and the stand-in for it moves by no more than the azimuth. If the weight
// table holds one lens alone over every texel that range can read, that is the cell's lens.
uint8_t cellLens(const CpuView& view, int32_t k, int32_t j) {
    const int32_t spacing = 1 << view.gridShift;
    const double left = k * spacing;
    const double top = j * spacing;
    double centre[3];
    turnedDirection(view, left + (spacing - 1) / 2.0, top + (spacing - 1) / 2.0, centre);
    double reach = 0.0;
    for (const double dx : {-0.5, spacing - 0.5}) {
        for (const double dy : {-0.5, spacing - 0.5}) {
            double corner[3];
            turnedDirection(view, left + dx, top + dy, corner);
            reach = std::max(reach, angleBetween(centre, corner));
        }
    }
    reach *= 1.5;
    const double length =
        std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    const double offAxis = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1]);
    if (!(length > 0.0) || std::asin(std::min(offAxis / length, 1.0)) < 4.0 * reach) {
        return 0;
    }
    const double spread = reach / (offAxis / length - reach);
    const double around = aroundAxis(centre[0], centre[1]);
    const double texels = view.weightTexels;
    const int64_t first =
        static_cast<int64_t>(std::floor((around - spread) * texels / 4.0 - 0.5)) - 1;
    const int64_t last =
        static_cast<int64_t>(std::floor((around + spread) * texels / 4.0 - 0.5)) + 2;
    if (last - first >= view.weightTexels) {
        return 0;
    }
    const uint32_t lens0 = kWeightOne;
    const uint32_t lens1 = static_cast<uint32_t>(kWeightOne) << 16;
    const int64_t size = view.weightTexels;
    const uint32_t entry = view.weights[static_cast<size_t>(((first % size) + size) % size)];
    if (entry != lens0 && entry != lens1) {
        return 0;
    }
    for (int64_t i = first; i <= last; ++i) {
        if (view.weights[static_cast<size_t>(((i % size) + size) % size)] != entry) {
            return 0;
        }
    }
    return entry == lens0 ? 1 : 2;
}

}  // namespace

void turnGridRows(CpuView& view, const DirectLookup& lookup, int32_t fromRow, int32_t toRow) {
    const Mat4& m = view.rotation;
    if (!view.cellLens.empty()) {
        for (int32_t j = fromRow; j < std::min(toRow, view.gridRows - 1); ++j) {
            for (int32_t k = 0; k + 1 < view.gridColumns; ++k) {
                view.cellLens[static_cast<size_t>(j) * (view.gridColumns - 1) + k] =
                    cellLens(view, k, j);
            }
        }
    }
    for (int32_t j = fromRow; j < toRow; ++j) {
        const double polar = kPi * ((j << view.gridShift) + 0.5) / view.outputHeight;
        const double sinPolar = std::sin(polar);
        const double cosPolar = std::cos(polar);
        int32_t* node = &view.grid[static_cast<size_t>(j) * view.gridColumns * 4];
        for (int32_t k = 0; k < view.gridColumns; ++k, node += 4) {
            const double azimuth = 2.0 * kPi * ((k << view.gridShift) + 0.5) / view.outputWidth;
            const double d[3] = {sinPolar * std::cos(azimuth), sinPolar * std::sin(azimuth),
                                 cosPolar};
            double turned[3];
            for (int r = 0; r < 3; ++r) {
                turned[r] = m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2] + m[3][r];
            }
            float uv[4];
            lookup.coordinates(turned[0], turned[1], turned[2], uv);
            node[0] = framePosition(uv[0], view.frameWidth);
            node[1] = framePosition(uv[1], view.frameHeight);
            node[2] = framePosition(uv[2], view.frameWidth);
            node[3] = framePosition(uv[3], view.frameHeight);
        }
    }
}

}  // namespace vantorix
