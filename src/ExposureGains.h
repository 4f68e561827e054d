// Per-lens colour gains and how they act on a camera frame: each lens's pixels, undone from the
// sRGB transfer, multiplied by that lens's gain per channel and encoded again, before anything
// is blended. Pure CPU code shared by every pipeline: the OpenGL pipelines upload the tables
// below and look them up per texel, the CPU pipeline applies them to its copy of the frame.
#ifndef VANTORIX_EXPOSUREGAINS_H
#define VANTORIX_EXPOSUREGAINS_H

#include <array>
#include <cstdint>
#include <vector>

#include "Calibration.h"

namespace vantorix {

// The gains a host may set, inclusive: three stops either way, more than two lenses of one
// camera ever differ by, and a bound that keeps a typing error (a gain of 100) from whitening
// the frame.
constexpr float kSmallestLensGain = 0.125f;
constexpr float kLargestLensGain = 8.0f;

// Lens 0 red, green, blue, then lens 1; 1 is no change.
struct LensGains {
    std::array<float, 6> values{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float of(int lens, int channel) const { return values[3 * lens + channel]; }
    bool isIdentity() const;
    bool operator==(const LensGains& other) const { return values == other.values; }
    bool operator!=(const LensGains& other) const { return values != other.values; }
};

// The index of the first gain that is not finite or lies outside the accepted range, or -1.
int firstRefusedGain(const float gains[6]);

// The sRGB transfer of a value in 0 to 1, both ways.
double srgbToLinear(double encoded);
double linearToSrgb(double linear);

// What a gain does to each 8-bit code: tables[3 * lens + channel][code], the code decoded,
// multiplied in linear light, clipped at white and encoded again, rounded to the nearest code.
using GainTables = std::array<std::array<uint8_t, 256>, 6>;
GainTables gainTables(const LensGains& gains);

// Which lens a frame pixel belongs to: the one whose circle centre is nearer relative to its
// radius (as the camera simulator decides), in pixels of the calibration frame. The OpenGL
// gain pass computes the same in single precision.
struct LensCircles {
    float scaleX = 1.0f;  // calibration pixels per frame pixel
    float scaleY = 1.0f;
    float centre[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    float radiusSquared[2] = {1.0f, 1.0f};
    int lensAt(int column, int row) const;
};
LensCircles lensCircles(const Calibration& calibration, int frameWidth, int frameHeight);

// The gains applied to a BGR frame in the host's layout (rows padded to 4 bytes), in place; the
// second form to rows [fromRow, toRow) of it alone, bgr still pointing at its first row.
void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int height);
void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int fromRow, int toRow);

// Which lens each pixel of a frame belongs to, as runs along each row: the lens of a row's
// first pixel and the columns where it changes (lensAt, evaluated once per pixel when the runs
// are made), so that applying gains frame after frame is table lookups alone.
struct LensRuns {
    int width = 0;
    std::vector<std::vector<int32_t>> changes;  // per row: the first column of each new run
    std::vector<uint8_t> firstLens;             // per row
};
LensRuns emptyLensRuns(int width, int height);
// Fills rows [fromRow, toRow) of runs made by emptyLensRuns.
void makeLensRuns(const LensCircles& circles, LensRuns& runs, int fromRow, int toRow);
// The bytes of the form with circles, over rows [fromRow, toRow) that makeLensRuns filled,
// read from one frame (in the host's layout) and written into another of the same layout, or
// into the same one; filler is neither read nor written.
void applyLensGains(const GainTables& tables, const LensRuns& runs, const uint8_t* from,
                    uint8_t* to, int fromRow, int toRow);

}  // namespace vantorix

#endif
