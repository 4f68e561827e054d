// Per-lens colour gains and how they act on a camera frame: each lens's pixels, undone from the
// sRGB transfer, multiplied by that lens's gain per channel and encoded again, before anything
// is blended. Pure CPU code shared by every pipeline: the OpenGL pipelines upload the tables
// below and look them up per texel, the CPU pipeline applies them to its copy of the frame.
#ifndef VANTORIX_EXPOSUREGAINS_H
#define VANTORIX_EXPOSUREGAINS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Calibration.h"

namespace vantorix {

// The gains a host may set, inclusive: three stops either way, more than two lenses of one
// camera ever differ by, and a bound that keeps a typing error (a gain of 100) from whitening
// the frame.
constexpr float kSmallestLensGain = 0.125f;
constexpr float kLargestLensGain = 8.0f;

// The share of light a lens may be said to lose at the outer edge of its rim (see LensRims):
// two stops, more than any lens of a camera that stitches loses where the other lens sees too.
constexpr float kLargestLensFallOff = 0.75f;

// Lens 0 red, green, blue, then lens 1: the gains (1 is no change), and each lens's fall-off
// towards its rim, the share of light lost at the outer edge of the ring that the other lens
// also sees (0 is none). The loss grows with the square of the position s across that ring
// (0 at its inner edge, 1 at its outer one): a pixel there is multiplied by
// gain (1 - fallOff)^(-s^2) in linear light.
struct LensGains {
    std::array<float, 6> values{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 6> fallOff{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float of(int lens, int channel) const { return values[3 * lens + channel]; }
    // Gains of 1 and no fall-off: nothing to do.
    bool isIdentity() const;
    bool hasFallOff() const;
    bool operator==(const LensGains& other) const {
        return values == other.values && fallOff == other.fallOff;
    }
    bool operator!=(const LensGains& other) const { return !(*this == other); }
};

// The index of the first gain that is not finite or lies outside the accepted range, or -1.
int firstRefusedGain(const float gains[6]);
// The same for fall-offs, accepted from 0 to kLargestLensFallOff.
int firstRefusedFallOff(const float fallOff[6]);

// Where each lens's rim ring lies, as shares of its radius in the frame: from start, where the
// other lens begins to see the same directions, to end, the outermost radius the lens is read
// at. The fall-off acts from start outwards; a lens whose end is not beyond its start has none.
struct LensRims {
    float start[2] = {1.0f, 1.0f};
    float end[2] = {1.0f, 1.0f};
};

// The ring is applied in steps, kRimSteps of them from its inner edge to its outer one, so that
// every pixel's correction is a table lookup; at the largest fall-off one step changes a level
// by under 1 %, well below what an 8-bit code shows.
constexpr int kRimSteps = 128;

// The sRGB transfer of a value in 0 to 1, both ways.
double srgbToLinear(double encoded);
double linearToSrgb(double linear);

// What the gains do to each 8-bit code: per lens, rim step (see LensRims; a single step 0 when
// there is no fall-off) and channel a table, the code decoded, multiplied in linear light,
// clipped at white and encoded again, rounded to the nearest code.
struct GainTables {
    int steps = 1;                                 // 1, or kRimSteps + 1 with fall-off
    std::vector<std::array<uint8_t, 256>> tables;  // [(lens * steps + step) * 3 + channel]
    const std::array<uint8_t, 256>& of(int lens, int step, int channel) const {
        return tables[static_cast<size_t>((lens * steps + (steps > 1 ? step : 0)) * 3 + channel)];
    }
};
GainTables gainTables(const LensGains& gains);

// Which lens a frame pixel belongs to: the one whose circle centre is nearer relative to its
// radius (as the camera simulator decides), in pixels of the calibration frame; and its step
// across that lens's rim ring. The OpenGL gain pass computes the same in single precision.
struct LensCircles {
    float scaleX = 1.0f;  // calibration pixels per frame pixel
    float scaleY = 1.0f;
    float centre[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    float radiusSquared[2] = {1.0f, 1.0f};
    // Per lens, the rim ring's start (a share of the radius) and 1 / its width; a scale of 0
    // is no ring.
    float rimStart[2] = {1.0f, 1.0f};
    float rimScale[2] = {0.0f, 0.0f};
    int lensAt(int column, int row) const;
    // The rim step, 0 to kRimSteps, of a pixel of lens.
    int stepAt(int column, int row, int lens) const;
};
LensCircles lensCircles(const Calibration& calibration, int frameWidth, int frameHeight);
// The circles with the rings of rims.
LensCircles withRims(LensCircles circles, const LensRims& rims);

// The gains applied to a BGR frame in the host's layout (rows padded to 4 bytes), in place; the
// second form to rows [fromRow, toRow) of it alone, bgr still pointing at its first row.
void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int height);
void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int fromRow, int toRow);

// Which lens and rim step each pixel of a frame has, as runs along each row: where each run
// starts and its lens and step (lensAt and stepAt, evaluated once per pixel when the runs are
// made), so that applying gains frame after frame is table lookups alone.
struct LensRun {
    int32_t start = 0;
    uint8_t lens = 0;
    uint8_t step = 0;
};
struct LensRuns {
    int width = 0;
    std::vector<std::vector<LensRun>> rows;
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
