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

// A frame position in pixels (0 the centre of the first) in the grid's fixed point.
int32_t fixedPosition(double pixels) {
    const double fixed = pixels * static_cast<double>(1 << kPositionBits);
    if (!std::isfinite(fixed)) {
        return 0;
    }
    // Rounded half away from zero, as lround does, without the call.
    const double held = std::clamp(fixed, -kFarthestPosition, kFarthestPosition);
    return static_cast<int32_t>(held + (held >= 0.0 ? 0.5 : -0.5));
}

// The face of the direction table that direction d selects (its largest component's axis and
// sign), and d's place on it: u and v from -1 to 1 across the face.
int faceOf(const double d[3], double& u, double& v) {
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (std::abs(d[a]) > std::abs(d[axis])) {
            axis = a;
        }
    }
    const double major = std::abs(d[axis]);
    u = d[(axis + 1) % 3] / major;
    v = d[(axis + 2) % 3] / major;
    return 2 * axis + (d[axis] < 0.0 ? 1 : 0);
}

// Texel i of a face row lies at u = 2 (i - 1 + 0.5) / size - 1: one texel beyond the face at
// each end, so that every direction the face takes is read between texels of the face alone.
double texelPlace(int i, int size) { return 2.0 * (i - 0.5) / size - 1.0; }

size_t paddedToEight(int32_t count) {
    return (static_cast<size_t>(std::max(count, 0)) + 7) / 8 * 8;
}

// Alpha of a fade at an angle off its axis, as the direct pipeline computes it.
double fadeAlpha(const SeparateFade& fade, double cosine) {
    const double degrees = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / kPi;
    return std::clamp((fade.endDegrees - degrees) / fade.widthDegrees, 0.0, 1.0);
}

}  // namespace

int directionFaceSize(int32_t outputWidth, int gridShift) {
    return std::clamp(outputWidth >> gridShift, 64, kLargestDirectionFace);
}

void makeDirectionRows(CpuView& view, const DirectLookup& lookup, int32_t fromRow, int32_t toRow) {
    const int size = view.directionFace;
    const int side = size + 2;
    for (int32_t faceRow = fromRow; faceRow < toRow; ++faceRow) {
        const int face = faceRow / side;
        const int t = faceRow % side;
        const int axis = face / 2;
        for (int s = 0; s < side; ++s) {
            double d[3];
            d[axis] = face % 2 == 0 ? 1.0 : -1.0;
            d[(axis + 1) % 3] = texelPlace(s, size);
            d[(axis + 2) % 3] = texelPlace(t, size);
            float uv[4];
            lookup.coordinates(d[0], d[1], d[2], uv);
            float* texel = &view.directions[4 * (static_cast<size_t>(faceRow) * side + s)];
            texel[0] = static_cast<float>(static_cast<double>(uv[0]) * view.frameWidth - 0.5);
            texel[1] = static_cast<float>(static_cast<double>(uv[1]) * view.frameHeight - 0.5);
            texel[2] = static_cast<float>(static_cast<double>(uv[2]) * view.frameWidth - 0.5);
            texel[3] = static_cast<float>(static_cast<double>(uv[3]) * view.frameHeight - 0.5);
        }
    }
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
    view.directionFace = directionFaceSize(outputWidth, view.gridShift);
    const size_t side = static_cast<size_t>(view.directionFace) + 2;
    view.directions.assign(6 * side * side * 4, 0.0f);
    view.gridColumns = ((outputWidth - 1) >> view.gridShift) + 2;
    view.gridRows = ((outputHeight - 1) >> view.gridShift) + 2;
    // The nodes' directions before the rotation: pixel centres every 1 << gridShift.
    for (int32_t k = 0; k < view.gridColumns; ++k) {
        const double azimuth = 2.0 * kPi * ((k << view.gridShift) + 0.5) / outputWidth;
        view.nodeColumnCos.push_back(std::cos(azimuth));
        view.nodeColumnSin.push_back(std::sin(azimuth));
    }
    for (int32_t j = 0; j < view.gridRows; ++j) {
        const double polar = kPi * ((j << view.gridShift) + 0.5) / outputHeight;
        view.nodeRowSin.push_back(std::sin(polar));
        view.nodeRowCos.push_back(std::cos(polar));
    }
    view.grid.assign(static_cast<size_t>(view.gridColumns) * static_cast<size_t>(view.gridRows) * 4,
                     0);
    if (view.gridShift >= 2) {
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
        view.weightRuns.assign(view.weights.size(), 0);
        for (size_t k = view.weights.size(); k-- > 0;) {
            const bool same = k + 1 < view.weights.size() && view.weights[k + 1] == view.weights[k];
            view.weightRuns[k] = same ? view.weightRuns[k + 1] : static_cast<int32_t>(k);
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
        view.fadeEndDegrees = end;
        view.fadeStartDegrees = start;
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

uint8_t blendedCellLens(const CpuView& view, const double centre[3], double reach);
uint8_t separateCellLens(const CpuView& view, const double centre[3], double reach);

// The turned directions of node row j, unit length, three floats per node.
void nodeDirectionRow(const CpuView& view, int32_t j, float* directions) {
    const Mat4& m = view.rotation;
    const double sinPolar = view.nodeRowSin[static_cast<size_t>(j)];
    const double cosPolar = view.nodeRowCos[static_cast<size_t>(j)];
    for (int32_t k = 0; k < view.gridColumns; ++k) {
        const double d[3] = {sinPolar * view.nodeColumnCos[static_cast<size_t>(k)],
                             sinPolar * view.nodeColumnSin[static_cast<size_t>(k)], cosPolar};
        double turned[3];
        for (int r = 0; r < 3; ++r) {
            turned[r] = m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2] + m[3][r];
        }
        const double length =
            std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
        for (int r = 0; r < 3; ++r) {
            directions[3 * k + r] = static_cast<float>(length > 0.0 ? turned[r] / length : 0.0);
        }
    }
}

// Which lens alone every pixel of cell (k, j) shows, or 0, from the directions of node rows j
// (above) and j + 1 (below). The cell's pixel centres lie in
// the square between its four corner nodes, so they look within the largest angle from the
// corners' mean to a corner (with a margin for the bending of the view between them); their
// azimuths then lie within that angle over the mean's distance from the vertical axis, and the
// stand-in for the azimuth moves by no more than the azimuth. If the weight table holds one
// lens alone over every texel that range can read, that is the cell's lens.
uint8_t cellLens(const CpuView& view, int32_t k, const float* above, const float* below) {
    const size_t at = 3 * static_cast<size_t>(k);
    const float* corners[4] = {above + at, above + at + 3, below + at, below + at + 3};
    double unit[4][3];
    double centre[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        for (int r = 0; r < 3; ++r) {
            unit[i][r] = corners[i][r];
            centre[r] += unit[i][r];
        }
    }
    const double length =
        std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    if (!(length > 0.0)) {
        return 0;
    }
    double reach = 0.0;
    for (int i = 0; i < 4; ++i) {
        double chord = 0.0;
        for (int r = 0; r < 3; ++r) {
            const double d = unit[i][r] - centre[r] / length;
            chord += d * d;
        }
        reach = std::max(reach, std::sqrt(chord));
    }
    // A chord is shorter than its arc by a ten-thousandth at these sizes; the margin is for
    // the view's bending inside the cell.
    reach *= 1.5;
    for (int r = 0; r < 3; ++r) {
        centre[r] /= length;
    }
    return view.separate ? separateCellLens(view, centre, reach)
                         : blendedCellLens(view, centre, reach);
}

// Blended: the weights over the azimuths the cell can look in.
uint8_t blendedCellLens(const CpuView& view, const double centre[3], double reach) {
    // centre is a unit vector: no overflow or underflow for hypot to guard against, and the
    // margins below are far wider than the last bit sqrt may differ by.
    const double offAxis = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1]);
    if (!(offAxis > 4.0 * reach)) {
        return 0;
    }
    const double spread = reach / (offAxis - reach);
    const double around = aroundAxis(centre[0], centre[1]);
    const double quarter = view.weightTexels / 4.0;
    const double first = std::floor((around - spread) * quarter - 0.5) - 1.0 + view.weightTexels;
    const double last = std::floor((around + spread) * quarter - 0.5) + 2.0 + view.weightTexels;
    if (!(first >= 0.0) || !(last < static_cast<double>(view.weightRuns.size()))) {
        return 0;
    }
    const size_t from = static_cast<size_t>(first);
    if (view.weightRuns[from] < static_cast<int32_t>(last)) {
        return 0;
    }
    const uint32_t entry = view.weights[from];
    return entry == kWeightOne ? 1 : (entry == uint32_t{kWeightOne} << 16 ? 2 : 0);
}

// Separate: a cell clear of the line between the halves shows one lens; its half's direction
// moves by at most twice as much as the cell's (the half doubles the polar angle), and so does
// the angle off the fade's axis. A cell whose angle stays short of the fade's start by that
// shows its lens at full strength; one that stays beyond its end shows nothing (3).
uint8_t separateCellLens(const CpuView& view, const double centre[3], double reach) {
    // A hundredth of a degree more, for the single precision of the pixels' own fades.
    const double margin = 2.0 * reach + 1e-4 * kPi / 180.0 * 100.0;
    if (!(std::abs(centre[2]) > std::sin(std::min(2.0 * reach, kPi / 2.0)))) {
        return 0;
    }
    const bool upper = centre[2] < 0.0;
    const double sign = upper ? -2.0 : 2.0;
    const double half[3] = {sign * centre[2] * centre[0], sign * centre[2] * centre[1],
                            sign * (centre[2] * centre[2] - 0.5)};
    const float* axis = view.fadeAxis[upper ? 0 : 1];
    const double cosine = axis[0] * half[0] + axis[1] * half[1] + axis[2] * half[2] + axis[3];
    const double offAxis = std::acos(std::clamp(cosine, -1.0, 1.0));
    if (offAxis + margin < view.fadeStartDegrees * kPi / 180.0) {
        return upper ? 1 : 2;
    }
    if (offAxis - margin > view.fadeEndDegrees * kPi / 180.0) {
        return 3;
    }
    return 0;
}

}  // namespace

void markCells(CpuView& view, int32_t fromRow, int32_t toRow, float* scratch) {
    if (view.cellLens.empty()) {
        return;
    }
    const int32_t last = std::min(toRow, view.gridRows - 1);
    if (fromRow >= last) {
        return;
    }
    float* rows[2] = {scratch, scratch + 3 * static_cast<size_t>(view.gridColumns)};
    nodeDirectionRow(view, fromRow, rows[0]);
    for (int32_t j = fromRow; j < last; ++j) {
        nodeDirectionRow(view, j + 1, rows[1]);
        for (int32_t k = 0; k + 1 < view.gridColumns; ++k) {
            view.cellLens[static_cast<size_t>(j) * (view.gridColumns - 1) + k] =
                cellLens(view, k, rows[0], rows[1]);
        }
        std::swap(rows[0], rows[1]);
    }
}

void turnGridRows(CpuView& view, int32_t fromRow, int32_t toRow) {
    const Mat4& m = view.rotation;
    const int size = view.directionFace;
    const size_t side = static_cast<size_t>(size) + 2;
    for (int32_t j = fromRow; j < toRow; ++j) {
        const double sinPolar = view.nodeRowSin[static_cast<size_t>(j)];
        const double cosPolar = view.nodeRowCos[static_cast<size_t>(j)];
        int32_t* node = &view.grid[static_cast<size_t>(j) * view.gridColumns * 4];
        for (int32_t k = 0; k < view.gridColumns; ++k, node += 4) {
            const double d[3] = {sinPolar * view.nodeColumnCos[static_cast<size_t>(k)],
                                 sinPolar * view.nodeColumnSin[static_cast<size_t>(k)], cosPolar};
            double turned[3];
            for (int r = 0; r < 3; ++r) {
                turned[r] = m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2] + m[3][r];
            }
            double u = 0.0;
            double v = 0.0;
            const int face = faceOf(turned, u, v);
            if (!std::isfinite(u) || !std::isfinite(v)) {
                node[0] = node[1] = node[2] = node[3] = 0;
                continue;
            }
            // Bilinear between the four texels around (u, v), inside the face's border.
            const double x = std::clamp((u + 1.0) / 2.0 * size + 0.5, 0.0, size + 1.0);
            const double y = std::clamp((v + 1.0) / 2.0 * size + 0.5, 0.0, size + 1.0);
            const size_t x0 = std::min(static_cast<size_t>(x), static_cast<size_t>(size));
            const size_t y0 = std::min(static_cast<size_t>(y), static_cast<size_t>(size));
            const double fx = x - static_cast<double>(x0);
            const double fy = y - static_cast<double>(y0);
            const float* row0 =
                &view.directions[4 * ((static_cast<size_t>(face) * side + y0) * side + x0)];
            const float* row1 = row0 + 4 * side;
            for (int i = 0; i < 4; ++i) {
                const double top = row0[i] + (row0[4 + i] - static_cast<double>(row0[i])) * fx;
                const double bottom = row1[i] + (row1[4 + i] - static_cast<double>(row1[i])) * fx;
                node[i] = fixedPosition(top + (bottom - top) * fy);
            }
        }
    }
}

}  // namespace vantorix
