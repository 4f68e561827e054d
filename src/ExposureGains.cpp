// The gain tables and the CPU form of the gain pass. A table per lens, rim step and channel
// turns the decode, the multiplication and the encode into one lookup per byte, and the OpenGL
// pass reads the same tables, so both give the same bytes.
#include "ExposureGains.h"

#include <algorithm>
#include <cmath>

#include "PixelRows.h"

namespace vantorix {

// The comparison is exact, so a gain that differs from 1 in its last bit, or a NaN, already makes
// the gains count as a change.
bool LensGains::isIdentity() const {
    return std::all_of(values.begin(), values.end(), [](float gain) { return gain == 1.0f; }) &&
           !hasFallOff();
}

bool LensGains::hasFallOff() const {
    return std::any_of(fallOff.begin(), fallOff.end(), [](float loss) { return loss != 0.0f; });
}

namespace {

// Written so that NaN fails the test.
int firstOutside(const float values[6], float smallest, float largest) {
    // Values are numbered 3 * lens + channel, red first, so a result of 4 names the second lens's
    // green. The first misfit wins, and -1 means that all six fit.
    for (int i = 0; i < 6; ++i) {
        if (!(values[i] >= smallest && values[i] <= largest)) {
            return i;
        }
    }
    return -1;
}

// The linear level of every code, and the level from which each code is the nearest one: the
// tables of the rim steps are many and change with every followed frame, so they are made by
// walking these instead of by two powers per entry.
struct TransferSteps {
    std::array<double, 256> decoded{};
    std::array<double, 256> lowestOf{};  // [m]: the smallest level that encodes to m or more
    TransferSteps() {
        for (int code = 0; code < 256; ++code) {
            decoded[static_cast<size_t>(code)] = srgbToLinear(code / 255.0);
            // Half a code down is where rounding switches to this code: lowestOf[128] is the level
            // of 127.5 / 255 = 0.5, about 0.214. Entry 0 comes from a negative input and is never
            // read, because the walk starts at entry 1.
            lowestOf[static_cast<size_t>(code)] = srgbToLinear((code - 0.5) / 255.0);
        }
    }
};

// Decodes, multiplies and encodes each code with full powers. With gain 2, code 128 decodes to
// about 0.216, doubles to 0.432 and encodes to 176; code 188 passes 1.0 and is held at 255 by the
// clamp, without which the byte would wrap.
void fillExactly(std::array<uint8_t, 256>& table, double gain) {
    for (int code = 0; code < 256; ++code) {
        const double linear = std::min(1.0, srgbToLinear(code / 255.0) * gain);
        table[static_cast<size_t>(code)] =
            static_cast<uint8_t>(std::lround(linearToSrgb(linear) * 255.0));
    }
}

// Gives the nearest code as fillExactly does, but without powers. Inputs are visited in rising
// order and the gain must not be negative, so the result never falls and encoded carries over from
// one code to the next: at most 255 advances for the whole table.
void fillByWalking(std::array<uint8_t, 256>& table, double gain) {
    static const TransferSteps steps;
    size_t encoded = 0;
    for (size_t code = 0; code < 256; ++code) {
        const double linear = std::min(1.0, steps.decoded[code] * gain);
        // The bound on encoded comes first because it keeps encoded + 1 inside the table.
        while (encoded < 255 && linear >= steps.lowestOf[encoded + 1]) {
            ++encoded;
        }
        table[code] = static_cast<uint8_t>(encoded);
    }
}

}  // namespace

int firstRefusedGain(const float gains[6]) {
    return firstOutside(gains, kSmallestLensGain, kLargestLensGain);
}

int firstRefusedFallOff(const float fallOff[6]) {
    return firstOutside(fallOff, 0.0f, kLargestLensFallOff);
}

// The straight segment near black also takes the slightly negative input behind lowestOf[0], which
// would give NaN in the power.
double srgbToLinear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Tables lie by lens, then step, then channel, at (lens * steps + step) * 3 + channel. Without
// fall-off a single step per lens is enough; with it both rim edges need a table, hence kRimSteps
// + 1.
GainTables gainTables(const LensGains& gains) {
    GainTables tables;
    tables.steps = gains.hasFallOff() ? kRimSteps + 1 : 1;
    tables.tables.resize(static_cast<size_t>(2 * tables.steps * 3));
    for (int lens = 0; lens < 2; ++lens) {
        for (int channel = 0; channel < 3; ++channel) {
            const size_t entry = static_cast<size_t>(3 * lens + channel);
            const double gain = gains.values[entry];
            // The rim's inner edge and everything within it: the gain alone.
            fillExactly(tables.tables[static_cast<size_t>(lens * tables.steps * 3 + channel)],
                        gain);
            // The share of light left at the rim's outer edge. It must stay above zero, since it
            // is raised to a negative power below.
            const double kept = 1.0 - static_cast<double>(gains.fallOff[entry]);
            for (int step = 1; step < tables.steps; ++step) {
                const double s = static_cast<double>(step) / kRimSteps;
                // The boost grows with the square of the way across the rim. A fall-off of 0.2
                // keeps 0.8, so the gain is multiplied by about 1.057 halfway and by 1.25 at the
                // outer edge; a channel without fall-off keeps the plain gain at every step.
                fillByWalking(
                    tables.tables[static_cast<size_t>((lens * tables.steps + step) * 3 + channel)],
                    gain * std::pow(kept, -s * s));
            }
        }
    }
    return tables;
}

// Picks the lens whose centre is nearer in units of its own radius, measured from the pixel's
// middle. With radii 100 and 50 and distances 60 and 40, 0.6 beats 0.8 and lens 0 wins; a tie also
// goes to lens 0.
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

int LensCircles::stepAt(int column, int row, int lens) const {
    if (rimScale[lens] == 0.0f) {
        return 0;
    }
    const float dx = (static_cast<float>(column) + 0.5f) * scaleX - centre[lens][0];
    const float dy = (static_cast<float>(row) + 0.5f) * scaleY - centre[lens][1];
    const float radius = std::sqrt((dx * dx + dy * dy) / radiusSquared[lens]);
    // For a rim from 0.8 to 1.0 the scale is 5, so a pixel at 0.9 of the radius is 0.5 across. The
    // clamp keeps the rounded step between 0 and kRimSteps, also outside the circle.
    const float across = std::clamp((radius - rimStart[lens]) * rimScale[lens], 0.0f, 1.0f);
    return static_cast<int>(across * static_cast<float>(kRimSteps) + 0.5f);
}

LensCircles lensCircles(const Calibration& calibration, int frameWidth, int frameHeight) {
    LensCircles circles;
    const LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    // Frame pixels are scaled to calibration pixels: a 3840 wide calibration and a 1920 wide frame
    // give 2. Lens 0's frame size serves both lenses, so both centres are read in the same
    // coordinates.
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

LensCircles withRims(LensCircles circles, const LensRims& rims) {
    for (int lens = 0; lens < 2; ++lens) {
        const float width = rims.end[lens] - rims.start[lens];
        circles.rimStart[lens] = rims.start[lens];
        // A rim that is too thin or reversed gets scale 0, which stepAt reads as no rim.
        circles.rimScale[lens] = width > 1e-4f ? 1.0f / width : 0.0f;
    }
    return circles;
}

void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int height) {
    applyLensGains(tables, circles, bgr, width, 0, height);
}

// Works in place on rows fromRow up to but not including toRow, so bands that share no row touch
// different pixels.
void applyLensGains(const GainTables& tables, const LensCircles& circles, uint8_t* bgr, int width,
                    int fromRow, int toRow) {
    const size_t stride = bgrRowStride(width);
    for (int row = fromRow; row < toRow; ++row) {
        uint8_t* pixel = bgr + static_cast<size_t>(row) * stride;
        for (int column = 0; column < width; ++column, pixel += 3) {
            const int lens = circles.lensAt(column, row);
            // Tables of a single step hold nothing beyond step 0, so the rim is not consulted for
            // them.
            const int step = tables.steps > 1 ? circles.stepAt(column, row, lens) : 0;
            // Pixels are stored blue first while tables count from red, hence the reversed channel
            // numbers.
            pixel[0] = tables.of(lens, step, 2)[pixel[0]];
            pixel[1] = tables.of(lens, step, 1)[pixel[1]];
            pixel[2] = tables.of(lens, step, 0)[pixel[2]];
        }
    }
}

LensRuns emptyLensRuns(int width, int height) {
    LensRuns runs;
    runs.width = width;
    // Every row gets its list now, so filling separate row ranges later never resizes the outer
    // vector.
    runs.rows.resize(static_cast<size_t>(std::max(height, 0)));
    return runs;
}

void makeLensRuns(const LensCircles& circles, LensRuns& runs, int fromRow, int toRow) {
    for (int row = fromRow; row < toRow; ++row) {
        std::vector<LensRun>& line = runs.rows[static_cast<size_t>(row)];
        // Clearing lets a row be rebuilt when the circles change.
        line.clear();
        for (int column = 0; column < runs.width; ++column) {
            const int lens = circles.lensAt(column, row);
            const int step = circles.stepAt(column, row, lens);
            if (line.empty() || line.back().lens != lens || line.back().step != step) {
                line.push_back({column, static_cast<uint8_t>(lens), static_cast<uint8_t>(step)});
            }
        }
    }
}

// Unlike the per-pixel form, this takes each run's step as it stands, so runs made with rims need
// tables that hold all the rim steps. A row without runs leaves its output untouched.
void applyLensGains(const GainTables& tables, const LensRuns& runs, const uint8_t* from,
                    uint8_t* to, int fromRow, int toRow) {
    const size_t stride = bgrRowStride(runs.width);
    for (int row = fromRow; row < toRow; ++row) {
        const uint8_t* const in = from + static_cast<size_t>(row) * stride;
        uint8_t* const out = to + static_cast<size_t>(row) * stride;
        const std::vector<LensRun>& line = runs.rows[static_cast<size_t>(row)];
        for (size_t run = 0; run < line.size(); ++run) {
            // A run stores only its start; it ends where the next begins, or at the row's width.
            const int32_t end = run + 1 < line.size() ? line[run + 1].start : runs.width;
            const std::array<uint8_t, 256>& red = tables.of(line[run].lens, line[run].step, 0);
            const std::array<uint8_t, 256>& green = tables.of(line[run].lens, line[run].step, 1);
            const std::array<uint8_t, 256>& blue = tables.of(line[run].lens, line[run].step, 2);
            for (int32_t column = line[run].start; column < end; ++column) {
                const size_t at = 3 * static_cast<size_t>(column);
                out[at] = blue[in[at]];
                out[at + 1] = green[in[at + 1]];
                out[at + 2] = red[in[at + 2]];
            }
        }
    }
}

}  // namespace vantorix
