// What the Cpu pipeline knows of a frame before it reads one: the tables fixed at initRenderer
// (each output column's and row's direction, the Blended weights by azimuth, the Separate fade)
// and the grid of the current view, which holds each lens's camera-frame position at every
// few output columns and rows, read from a table by direction that is evaluated exactly with
// the direct pipeline's lookup of the lens layout (DirectLookup.h) once per renderer, and
// interpolated between. A new view rotation is a new grid; the row kernels (CpuRows.h) read
// the rest per pixel.
#ifndef VANTORIX_CPUVIEW_H
#define VANTORIX_CPUVIEW_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DirectLookup.h"
#include "Mat4.h"

namespace vantorix {

// Output pixels from one grid node to the next, across and down, as a power of two: the
// largest, up to 16, that keeps the nodes within kGridDegrees of each other. That is about
// the spacing of the direct pipeline's lookup texels (0.7 degrees): between nodes 0.75
// degrees apart (8 pixels of a 3840-pixel panorama) the lens maps of a 3840 x 1920 frame
// bend from the straight line by at most a few hundredths of a frame pixel away from the lens
// axes, where the radial polynomials' constant terms leave a cone of a third of a pixel.
constexpr double kGridDegrees = 0.75;
constexpr int kLargestGridShift = 4;
int gridShiftFor(int32_t outputWidth);
// The texels along a face of the direction table: as many as the grid has nodes round the
// equator (so a texel spans a quarter of a node's spacing or less there: a 90-degree face for
// a 360-degree row of nodes), from 64 to kLargestDirectionFace (0.35 degrees, under half the
// nodes' 0.75, which adds a fifth to their interpolation error at most).
constexpr int kLargestDirectionFace = 256;
int directionFaceSize(int32_t outputWidth, int gridShift);
// Frame positions are fixed point with this many bits below the pixel.
constexpr int kPositionBits = 8;
// Weights and fades are fixed point with 1.0 at this value.
constexpr int kWeightOne = 1 << 14;
// Entries of the Separate fade table across its ramp.
constexpr int kFadeSteps = 256;

// A Separate half fades out by the angle between its direction and an axis: from full at
// end - width degrees to nothing at end. The cosine of that angle is axis . d + axis[3], d
// being the half's own direction.
struct SeparateFade {
    float axis[2][4] = {};  // lens 0's half (the upper), lens 1's
    double endDegrees = 0.0;
    double widthDegrees = 1.0;
};

struct CpuView {
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    size_t frameStride = 0;
    bool separate = false;

    // Output column c looks along azimuth 2 pi (c + 0.5) / width, row r along polar angle
    // pi (r + 0.5) / height, as the direct pipeline's pixels do; padded to a multiple of 8.
    std::vector<float> columnCos;
    std::vector<float> columnSin;
    std::vector<float> rowSin;
    std::vector<float> rowCos;

    // Each lens's frame position (pixels, 0 the centre of the first; lens 0's x and y, lens
    // 1's x and y) by direction, evaluated exactly with the lens layout at the texels of a
    // cube: face f looks along axis f / 2 (+ for even f, - for odd), and its texel (s, t) at
    // u = 2 (s - 0.5) / directionFace - 1 on the next axis and v likewise on the one after,
    // s and t from 0 to directionFace + 1 (a texel beyond each edge). The grid's nodes are read
    // from it bilinearly under each rotation, which costs a fraction of evaluating them.
    int32_t directionFace = 0;
    std::vector<float> directions;

    // The rotation the grid was made for (Mat4 layout).
    Mat4 rotation = Mat4::identity();
    // Nodes are 1 << gridShift output pixels apart; the cosine and sine of each node column's
    // azimuth, the sine and cosine of each node row's polar angle.
    int32_t gridShift = 0;
    std::vector<double> nodeColumnCos;
    std::vector<double> nodeColumnSin;
    std::vector<double> nodeRowSin;
    std::vector<double> nodeRowCos;
    // gridRows x gridColumns nodes of four positions each, lens 0's x and y, lens 1's x and
    // y, in frame pixels (0 the centre of the first) with kPositionBits below the pixel.
    int32_t gridColumns = 0;
    int32_t gridRows = 0;
    std::vector<int32_t> grid;
    // For grid cells of 4 pixels or more: the lens that every pixel of the cell shows alone
    // and at full strength under the current rotation (1 lens 0, 2 lens 1; Blended from the
    // range of azimuths the cell can look in, Separate from the range of angles off its
    // half's fade axis), 3 where a Separate cell shows nothing, or 0 where the weights must be
    // read pixel by pixel. A marked cell would read the same weights pixel by pixel, so the
    // mark only saves the reading.
    std::vector<uint8_t> cellLens;
    // For the marks: for each entry of the weight table, the last entry up to which the table
    // holds the same weights.
    std::vector<int32_t> weightRuns;

    // Blended: the direct pipeline's weight table by the azimuth's stand-in (aroundAxis),
    // weightTexels texels wrapping round, stored twice over so that an index needs no wrap:
    // entry k holds texel k mod weightTexels, lens 0's weight in the low 16 bits and lens 1's
    // in the high, kWeightOne for 1.
    int32_t weightTexels = 0;
    std::vector<uint32_t> weights;

    // Separate: the fades, and alpha by the cosine of the angle off the axis, linear between
    // kFadeSteps + 1 entries from fadeLow (the cosine at the end) up; the last entry is
    // repeated so that the top of the range needs no test.
    float fadeAxis[2][4] = {};
    float fadeLow = 0.0f;
    double fadeStartDegrees = 0.0;  // full up to here, nothing beyond the end
    double fadeEndDegrees = 0.0;
    float fadeScale = 0.0f;
    std::vector<float> fadeTable;
};

// The tables of a view for the given layout; the grid is sized but not yet made.
CpuView makeCpuView(const DirectLookup& lookup, int32_t outputWidth, int32_t outputHeight,
                    int32_t frameWidth, int32_t frameHeight, bool separate,
                    const SeparateFade& fade);

// Makes rows [fromRow, toRow) of the direction table (6 * (directionFace + 2) rows in all),
// once per renderer.
void makeDirectionRows(CpuView& view, const DirectLookup& lookup, int32_t fromRow, int32_t toRow);
// Makes grid rows [fromRow, toRow) for view.rotation, from the direction table.
void turnGridRows(CpuView& view, int32_t fromRow, int32_t toRow);
// Marks the cells of cell rows [fromRow, toRow) (CpuView::cellLens) for view.rotation, from
// the turned directions of their corner nodes; scratch holds 6 * gridColumns floats. Reads
// nothing of the grid, so it may run beside turnGridRows.
void markCells(CpuView& view, int32_t fromRow, int32_t toRow, float* scratch);

}  // namespace vantorix

#endif
