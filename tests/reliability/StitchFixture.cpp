// Expected regions, derived from the stitch layout. Blended (a = panorama height, output 2a x a):
// lens 1's mesh alone covers the middle, about x in [-a/2, a/2 - a/6] around the centre, and
// lens 0 alone covers both ends beyond |x| = a/2 + a/6 with full weight; the checks keep a
// margin inside both and allow for the panorama being mirrored, so they use the middle
// quarter on each side of the centre (|x| < a/4) and the outer quarters (|x| > 3a/4). Separate
// (output 2a x 2a): lens 0 fills the upper half of the target, which is the second half of the
// buffer since the first row in memory is the bottom row, and lens 1 the lower half; each is
// unfaded within 100 degrees of its half's centre, so 45 degrees across and 22.5 degrees up
// and down are safe. Rows near the poles are left out of the unmixed regions.
#include "StitchFixture.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace reliability {

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr std::size_t kGuardBytes = 64;
// Per channel: trilinear sampling and 8-bit blending each round by at most one step.
constexpr int kTolerance = 3;

constexpr Bgr kPalette[] = {
    {200, 40, 30},  {30, 60, 210}, {40, 200, 200},  {210, 200, 40},
    {180, 50, 190}, {90, 140, 60}, {120, 120, 120},
};
constexpr int kPaletteSize = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);

std::string describe(Bgr colour) {
    std::ostringstream text;
    text << "(b " << int{colour.blue} << ", g " << int{colour.green} << ", r " << int{colour.red}
         << ")";
    return text.str();
}

bool near(Bgr actual, Bgr expected) {
    return std::abs(actual.blue - expected.blue) <= kTolerance &&
           std::abs(actual.green - expected.green) <= kTolerance &&
           std::abs(actual.red - expected.red) <= kTolerance;
}

struct Vector3 {
    double x, y, z;
};

Vector3 toVector(Bgr colour) {
    return {static_cast<double>(colour.blue), static_cast<double>(colour.green),
            static_cast<double>(colour.red)};
}

double dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double largestDifference(Vector3 a, Vector3 b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
}

// p = c0 + t (c1 - c0) for some t in [0, 1], within the tolerance.
bool onSegment(Bgr pixel, Bgr colour0, Bgr colour1) {
    const Vector3 p = toVector(pixel);
    const Vector3 c0 = toVector(colour0);
    const Vector3 c1 = toVector(colour1);
    const Vector3 d{c1.x - c0.x, c1.y - c0.y, c1.z - c0.z};
    const Vector3 q{p.x - c0.x, p.y - c0.y, p.z - c0.z};
    const double t = std::clamp(dot(q, d) / dot(d, d), 0.0, 1.0);
    const Vector3 closest{c0.x + t * d.x, c0.y + t * d.y, c0.z + t * d.z};
    return largestDifference(p, closest) <= kTolerance;
}

// p = u c0 + v c1 with u, v >= 0 and u + v <= 1: a mixture of the two faded towards black.
bool inFadedTriangle(Bgr pixel, Bgr colour0, Bgr colour1) {
    const Vector3 p = toVector(pixel);
    const Vector3 c0 = toVector(colour0);
    const Vector3 c1 = toVector(colour1);
    const double a = dot(c0, c0);
    const double b = dot(c0, c1);
    const double c = dot(c1, c1);
    const double determinant = a * c - b * b;
    double u = (c * dot(c0, p) - b * dot(c1, p)) / determinant;
    double v = (a * dot(c1, p) - b * dot(c0, p)) / determinant;
    u = std::max(u, 0.0);
    v = std::max(v, 0.0);
    if (u + v > 1.0) {
        const double sum = u + v;
        u /= sum;
        v /= sum;
    }
    const Vector3 closest{u * c0.x + v * c1.x, u * c0.y + v * c1.y, u * c0.z + v * c1.z};
    return largestDifference(p, closest) <= kTolerance;
}

struct Region {
    int firstColumn, endColumn, firstRow, endRow;
    bool lens0;  // whose colour it must show
};

std::vector<Region> unmixedRegions(int width, int rows, Vantorix::RenderType type) {
    if (type == Vantorix::Separate) {
        const int half = rows / 2;  // the panorama height
        const int centreColumn = width / 2;
        const int quarter = half / 4;
        const int eighth = half / 8;
        return {
            {centreColumn - quarter, centreColumn + quarter, half / 2 - eighth, half / 2 + eighth,
             false},
            {centreColumn - quarter, centreColumn + quarter, half + half / 2 - eighth,
             half + half / 2 + eighth, true},
        };
    }
    const int a = rows;
    const int quarter = a / 4;
    return {
        {a - quarter, a + quarter, quarter, a - quarter, false},
        {0, quarter, quarter, a - quarter, true},
        {width - quarter, width, quarter, a - quarter, true},
    };
}

}  // namespace

std::size_t rowStride(int64_t width) { return static_cast<std::size_t>((width * 3 + 3) / 4 * 4); }

LensColours coloursFor(int seed) {
    const int index = ((seed % kPaletteSize) + kPaletteSize) % kPaletteSize;
    return {kPalette[index], kPalette[(index + 3) % kPaletteSize]};
}

std::vector<uint8_t> splitFrame(int width, int height, Bgr left, Bgr right) {
    const std::size_t stride = rowStride(width);
    std::vector<uint8_t> frame(stride * static_cast<std::size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        uint8_t* line = frame.data() + stride * static_cast<std::size_t>(row);
        for (int column = 0; column < width; ++column) {
            const Bgr colour = column < width / 2 ? left : right;
            line[3 * column] = colour.blue;
            line[3 * column + 1] = colour.green;
            line[3 * column + 2] = colour.red;
        }
    }
    return frame;
}

OutputFrame::OutputFrame(int width, int rows)
    : width(width),
      rows(rows),
      stride(rowStride(width)),
      bytes(stride * static_cast<std::size_t>(rows) + kGuardBytes, kSentinel) {}

OutputFrame OutputFrame::forPanorama(int panoramaHeight, Vantorix::RenderType type) {
    return OutputFrame(2 * panoramaHeight,
                       type == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight);
}

Bgr OutputFrame::pixel(int column, int row) const {
    const uint8_t* p = bytes.data() + stride * static_cast<std::size_t>(row) + 3 * column;
    return {p[0], p[1], p[2]};
}

bool OutputFrame::untouched() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == kSentinel; });
}

bool OutputFrame::fillerAndGuardIntact() const {
    const std::size_t pixelBytes = 3 * static_cast<std::size_t>(width);
    for (int row = 0; row < rows; ++row) {
        const std::size_t start = stride * static_cast<std::size_t>(row);
        for (std::size_t i = pixelBytes; i < stride; ++i) {
            if (bytes[start + i] != kSentinel) {
                return false;
            }
        }
    }
    return std::all_of(bytes.end() - kGuardBytes, bytes.end(),
                       [](uint8_t byte) { return byte == kSentinel; });
}

::testing::AssertionResult OutputFrame::allBlack() const {
    if (!fillerAndGuardIntact()) {
        return ::testing::AssertionFailure() << "filler bytes or guard overwritten";
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < width; ++column) {
            const Bgr p = pixel(column, row);
            if (p.blue != 0 || p.green != 0 || p.red != 0) {
                return ::testing::AssertionFailure()
                       << "pixel (" << column << ", " << row << ") is " << describe(p);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void OutputFrame::clear() { std::fill(bytes.begin(), bytes.end(), kSentinel); }

::testing::AssertionResult showsLenses(const OutputFrame& frame, Vantorix::RenderType type,
                                       const LensColours& colours) {
    if (!frame.fillerAndGuardIntact()) {
        return ::testing::AssertionFailure() << "filler bytes or guard overwritten";
    }
    for (const Region& region : unmixedRegions(frame.width, frame.rows, type)) {
        const Bgr expected = region.lens0 ? colours.lens0 : colours.lens1;
        for (int row = region.firstRow; row < region.endRow; ++row) {
            for (int column = region.firstColumn; column < region.endColumn; ++column) {
                const Bgr p = frame.pixel(column, row);
                if (!near(p, expected)) {
                    return ::testing::AssertionFailure()
                           << "pixel (" << column << ", " << row << ") is " << describe(p)
                           << ", lens " << (region.lens0 ? 0 : 1) << " shows "
                           << describe(expected);
                }
            }
        }
    }
    for (int row = 0; row < frame.rows; ++row) {
        for (int column = 0; column < frame.width; ++column) {
            const Bgr p = frame.pixel(column, row);
            const bool mixture = type == Vantorix::Separate
                                     ? inFadedTriangle(p, colours.lens0, colours.lens1)
                                     : onSegment(p, colours.lens0, colours.lens1);
            if (!mixture) {
                return ::testing::AssertionFailure()
                       << "pixel (" << column << ", " << row << ") is " << describe(p)
                       << ", no mixture of " << describe(colours.lens0) << " and "
                       << describe(colours.lens1);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult rendersSeed(Vantorix& handle, int panoramaHeight,
                                       Vantorix::RenderType type, int seed) {
    const LensColours colours = coloursFor(seed);
    std::vector<uint8_t> frame =
        splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
    OutputFrame output = OutputFrame::forPanorama(panoramaHeight, type);
    handle.setData(frame.data());
    handle.render(output.data());
    return showsLenses(output, type, colours);
}

}  // namespace reliability
