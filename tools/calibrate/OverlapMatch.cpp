// The band spans the angles off lens 1's axis that both lenses see, less a margin at each
// rim: from 180 - H/2 to H/2 of the lens type. Its cells are about one pixel of the level
// apart. Both strips are compared as the detail of the logarithm of their levels (a small
// window's mean less a larger one's), which an exposure difference and vignetting do not
// reach; the residual of a cell is the difference of the two in units of its noise, and
// Gauss-Newton takes its derivatives by finite differences of whole strips, which keeps the
// lens model a black box.
#include "OverlapMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "FisheyeMapping.h"
#include "PanoramaPlacement.h"
#include "Median.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMostRadialOffset = 6.0;  // degrees, searched either way across the band
// The band's sectors round lens 1's axis in which the offset across the band is measured, the
// least share of the band's detail a sector must hold to count, and the correlation at its
// best shift that counts as a clear agreement.
constexpr int kOffsetSectors = 8;
constexpr double kLeastSectorShare = 0.05;
constexpr double kClearAgreement = 0.5;
constexpr double kBandMargin = 0.5;  // degrees kept clear of each rim, besides the pixels below
constexpr int kWindowHalf = 4;       // the normalisation window is 9 x 9 cells
constexpr int kDeepestLevel = 6;

vantorix::LensParams scaledLens(const vantorix::LensParams& lens, double scale) {
    vantorix::LensParams scaled = lens;
    scaled.centerX = static_cast<float>(lens.centerX * scale);
    scaled.centerY = static_cast<float>(lens.centerY * scale);
    scaled.radius = static_cast<float>(lens.radius * scale);
    return scaled;
}

// One level of the pyramid: the frames at 1 / 2^k, both lenses scaled to it, the band's
// cells as lens-frame directions of lens 1, and lens 1's strip of each frame normalised.
struct Level {
    double scale = 1.0;
    std::vector<LuminancePlane> frames;
    vantorix::LensParams lens0;
    vantorix::LensParams lens1;
    double noise = 1.0;
    int columns = 0;
    int rows = 0;
    std::vector<Direction> cells;  // lens 1's frame
    std::vector<BandStrip> lens1Strips;
    std::vector<BandStrip> lens1Filtered;
    std::vector<std::vector<float>> lens1Noise;
    std::vector<BandStrip> lens1Searched;  // through the search's passband
    double logOffset = 1.0;                // added to the levels before the logarithm
};

// Weighted local mean and contrast over a window that wraps round the axis and stops at the
// band's edges.
// `spread`, when given, receives the local standard deviation of each cell.
BandStrip normalised(const BandStrip& strip, double floor, std::vector<float>* spread = nullptr) {
    const int columns = strip.columns;
    const int rows = strip.rows;
    const size_t count = strip.values.size();
    std::vector<double> sumW(count), sumV(count), sumVV(count);
    // Across the columns first (wrapping), then across the rows.
    for (int row = 0; row < rows; ++row) {
        const size_t base = static_cast<size_t>(row) * columns;
        double w = 0.0;
        double v = 0.0;
        double vv = 0.0;
        for (int d = -kWindowHalf; d <= kWindowHalf; ++d) {
            const size_t i = base + static_cast<size_t>((d + columns) % columns);
            w += strip.weights[i];
            v += strip.weights[i] * strip.values[i];
            vv += strip.weights[i] * strip.values[i] * strip.values[i];
        }
        for (int column = 0; column < columns; ++column) {
            sumW[base + column] = w;
            sumV[base + column] = v;
            sumVV[base + column] = vv;
            const size_t leaving =
                base + static_cast<size_t>((column - kWindowHalf + columns) % columns);
            const size_t entering =
                base + static_cast<size_t>((column + kWindowHalf + 1) % columns);
            w += strip.weights[entering] - strip.weights[leaving];
            v += strip.weights[entering] * strip.values[entering] -
                 strip.weights[leaving] * strip.values[leaving];
            vv += strip.weights[entering] * strip.values[entering] * strip.values[entering] -
                  strip.weights[leaving] * strip.values[leaving] * strip.values[leaving];
        }
    }
    BandStrip result;
    result.columns = columns;
    result.rows = rows;
    result.values.assign(count, 0.0f);
    result.weights.assign(count, 0.0f);
    const double fullWindow = (2.0 * kWindowHalf + 1.0) * (2.0 * kWindowHalf + 1.0);
    if (spread != nullptr) {
        spread->assign(count, 0.0f);
    }
    for (int row = 0; row < rows; ++row) {
        const int from = std::max(0, row - kWindowHalf);
        const int to = std::min(rows - 1, row + kWindowHalf);
        for (int column = 0; column < columns; ++column) {
            double w = 0.0;
            double v = 0.0;
            double vv = 0.0;
            for (int r = from; r <= to; ++r) {
                const size_t i = static_cast<size_t>(r) * columns + column;
                w += sumW[i];
                v += sumV[i];
                vv += sumVV[i];
            }
            const size_t cell = static_cast<size_t>(row) * columns + column;
            if (strip.weights[cell] <= 0.0f || w < 0.5 * fullWindow) {
                continue;
            }
            const double mean = v / w;
            const double variance = std::max(0.0, vv / w - mean * mean);
            if (spread != nullptr) {
                (*spread)[cell] = static_cast<float>(std::sqrt(variance));
            }
            result.values[cell] = static_cast<float>((strip.values[cell] - mean) /
                                                     std::sqrt(variance + floor * floor));
            result.weights[cell] = 1.0f;
        }
    }
    return result;
}

// Window sums of the weights and the weighted values, (2 half + 1)^2 cells, wrapping round the
// axis and cut at the band's edges.
void windowSums(const BandStrip& strip, const std::vector<float>& values, int half,
                std::vector<double>& sumW, std::vector<double>& sumV) {
    const int columns = strip.columns;
    const int rows = strip.rows;
    const size_t count = values.size();
    std::vector<double> rowW(count), rowV(count);
    for (int row = 0; row < rows; ++row) {
        const size_t base = static_cast<size_t>(row) * columns;
        double w = 0.0;
        double v = 0.0;
        for (int d = -half; d <= half; ++d) {
            const size_t i = base + static_cast<size_t>((d + columns) % columns);
            w += strip.weights[i];
            v += strip.weights[i] * values[i];
        }
        for (int column = 0; column < columns; ++column) {
            rowW[base + column] = w;
            rowV[base + column] = v;
            const size_t leaving = base + static_cast<size_t>((column - half + columns) % columns);
            const size_t entering = base + static_cast<size_t>((column + half + 1) % columns);
            w += strip.weights[entering] - strip.weights[leaving];
            v += strip.weights[entering] * values[entering] -
                 strip.weights[leaving] * values[leaving];
        }
    }
    sumW.assign(count, 0.0);
    sumV.assign(count, 0.0);
    for (int column = 0; column < columns; ++column) {
        double w = 0.0;
        double v = 0.0;
        for (int r = 0; r <= std::min(half, rows - 1); ++r) {
            w += rowW[static_cast<size_t>(r) * columns + column];
            v += rowV[static_cast<size_t>(r) * columns + column];
        }
        for (int row = 0; row < rows; ++row) {
            const size_t i = static_cast<size_t>(row) * columns + column;
            sumW[i] = w;
            sumV[i] = v;
            if (row + half + 1 < rows) {
                w += rowW[static_cast<size_t>(row + half + 1) * columns + column];
                v += rowV[static_cast<size_t>(row + half + 1) * columns + column];
            }
            if (row - half >= 0) {
                w -= rowW[static_cast<size_t>(row - half) * columns + column];
                v -= rowV[static_cast<size_t>(row - half) * columns + column];
            }
        }
    }
}

// The strip as the fit compares it: the logarithm of the level, so that an exposure
// difference between the lenses is a constant and vignetting a smooth term, less its mean
// over a 9 x 9 window, of the mean over a 3 x 3 window. Both windows are symmetric, so a
// constant or a slope across the window (exposure, vignetting) gives nothing and what is
// left is the scene's detail; cells whose large window is not whole are dropped, as a cut
// window would turn a slope into an offset. `offset` keeps the logarithm of dark, noisy
// levels from blowing up their noise.
//
// `noise`, when given, receives each cell's noise in the logarithm relative to the noise of
// the level: 1 / (local mean + offset). Where a lens is darker (its rim, a dark exposure) the
// logarithm magnifies the noise, and a fit that left it unweighted would drift towards the
// angles that put the band on the brighter pixels.
//
// The search for a start uses wider windows, whose broader peak a coarse grid of angles does
// not step over, and keeps cut windows: it needs to land near the answer, not on it.
struct Passband {
    int inner;
    int outer;
    bool whole;  // only cells whose outer window is whole
};
constexpr Passband kFitPassband{2, 5, true};
constexpr Passband kSearchPassband{2, 6, false};

BandStrip bandPassed(const BandStrip& strip, double offset, std::vector<float>* noise = nullptr,
                     const Passband& passband = kFitPassband) {
    const int kInner = passband.inner;
    const int kOuter = passband.outer;
    std::vector<float> logs(strip.values.size());
    for (size_t i = 0; i < logs.size(); ++i) {
        logs[i] = static_cast<float>(std::log(std::max(0.0, double{strip.values[i]}) + offset));
    }
    std::vector<double> innerW, innerV, outerW, outerV;
    windowSums(strip, logs, kInner, innerW, innerV);
    windowSums(strip, logs, kOuter, outerW, outerV);
    const double whole = passband.whole ? (2.0 * kOuter + 1.0) * (2.0 * kOuter + 1.0) - 0.5
                                        : 0.5 * (2.0 * kOuter + 1.0) * (2.0 * kOuter + 1.0);
    std::vector<double> levelW, levelV;
    if (noise != nullptr) {
        windowSums(strip, strip.values, kOuter, levelW, levelV);
        noise->assign(logs.size(), 0.0f);
    }
    BandStrip result;
    result.columns = strip.columns;
    result.rows = strip.rows;
    result.values.assign(logs.size(), 0.0f);
    result.weights.assign(logs.size(), 0.0f);
    for (size_t i = 0; i < logs.size(); ++i) {
        if (outerW[i] >= whole) {
            result.values[i] = static_cast<float>(innerV[i] / innerW[i] - outerV[i] / outerW[i]);
            result.weights[i] = 1.0f;
            if (noise != nullptr) {
                (*noise)[i] =
                    static_cast<float>(1.0 / (std::max(0.0, levelV[i] / levelW[i]) + offset));
            }
        }
    }
    return result;
}

// A reading of the level at a point of a lens's circle, false when it would take in the rim:
// the bilinear taps reach a pixel out, a pixel of the level averages half a pixel either way,
// and the rim of the full frame is blurred by a pixel or two (the optics, JPEG).
bool sampleInside(const LuminancePlane& plane, const vantorix::LensParams& lens, double scale,
                  const FramePoint& point, double& value) {
    // Squared distances: the fit reads every cell of the band many times, and hypot's care
    // for overflow costs more than the rest of the test.
    const double clearance = 1.5 + 2.0 * scale;
    const double reach = lens.radius - clearance;
    const double dx = point.x - lens.centerX;
    const double dy = point.y - lens.centerY;
    value = 0.0;
    return reach >= 0.0 && dx * dx + dy * dy <= reach * reach &&
           plane.sample(point.x, point.y, value);
}

// The noise of a strip: the robust spread of the differences of neighbouring cells round the
// axis, which a smooth scene hardly adds to.
double stripNoise(const BandStrip& strip) {
    std::vector<double> differences;
    for (int row = 0; row < strip.rows; ++row) {
        for (int column = 0; column + 1 < strip.columns; ++column) {
            const size_t i = static_cast<size_t>(row) * strip.columns + column;
            if (strip.weights[i] > 0.0f && strip.weights[i + 1] > 0.0f) {
                differences.push_back(std::fabs(strip.values[i] - strip.values[i + 1]));
            }
        }
    }
    return 1.4826 * median(differences) / std::sqrt(2.0);
}

// The contrast floor of the normalisation: a few times the noise of the level.
double contrastFloor(const Level& level) { return 1.0 + level.noise; }

Level makeLevel(std::vector<LuminancePlane> frames, const vantorix::Calibration& calibration,
                double scale, double noise) {
    Level level;
    level.scale = scale;
    level.frames = std::move(frames);
    level.lens0 = scaledLens(calibration.lens0, scale);
    level.lens1 = scaledLens(calibration.lens1, scale);
    level.noise = noise;
    const FisheyeMapping model(level.lens1);
    const double halfField = model.halfFieldOfView();
    const double from = 180.0 - halfField + kBandMargin;
    const double to = halfField - kBandMargin;
    const double rim = model.radialPolynomial(halfField);
    const auto radiusAt = [&](double degrees) {
        return level.lens1.radius * model.radialPolynomial(degrees) / rim;
    };
    level.rows = std::max(4, static_cast<int>(std::ceil(radiusAt(to) - radiusAt(from))));
    level.columns = std::max(64, static_cast<int>(std::ceil(2.0 * kPi * radiusAt(90.0))));
    level.cells.reserve(static_cast<size_t>(level.rows) * level.columns);
    std::vector<FramePoint> points;
    points.reserve(level.cells.capacity());
    for (int row = 0; row < level.rows; ++row) {
        const double offAxis = from + (row + 0.5) * (to - from) / level.rows;
        const double r = radiusAt(offAxis);
        const double sinOff = std::sin(offAxis * kPi / 180.0);
        const double cosOff = std::cos(offAxis * kPi / 180.0);
        for (int column = 0; column < level.columns; ++column) {
            const double around = 2.0 * kPi * (column + 0.5) / level.columns;
            level.cells.push_back({sinOff * std::cos(around), sinOff * std::sin(around), cosOff});
            points.push_back({level.lens1.centerX + r * std::cos(around),
                              level.lens1.centerY + r * std::sin(around)});
        }
    }
    for (const LuminancePlane& frame : level.frames) {
        BandStrip strip;
        strip.columns = level.columns;
        strip.rows = level.rows;
        strip.values.resize(points.size());
        strip.weights.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            double value = 0.0;
            strip.weights[i] =
                sampleInside(frame, level.lens1, scale, points[i], value) ? 1.0f : 0.0f;
            strip.values[i] = static_cast<float>(value);
        }
        level.lens1Strips.push_back(std::move(strip));
    }
    level.noise = std::max(noise, stripNoise(level.lens1Strips.front()));
    level.logOffset = 1.0 + 4.0 * level.noise;
    for (const BandStrip& strip : level.lens1Strips) {
        level.lens1Noise.emplace_back();
        level.lens1Filtered.push_back(bandPassed(strip, level.logOffset, &level.lens1Noise.back()));
        level.lens1Searched.push_back(bandPassed(strip, level.logOffset, nullptr, kSearchPassband));
    }
    return level;
}

// Brings lens 0's strip to the level of lens 1's where both see the scene. Each lens darkens
// towards its rim in its own way and the two are exposed differently, so the ratio of the
// two readings of one direction is a smooth function of how far off each lens's axis it
// lies: in the logarithm, a quadratic in the band's row (lens 1's radius) plus a quadratic in
// lens 0's radius, fitted by least squares. Left alone, the vignetting would pass the local
// normalisation as gradients of the scene, opposite in the two lenses, and pull the band
// sideways. `radius0` is each cell's distance from lens 0's centre over its radius.
void matchLevels(BandStrip& strip, const BandStrip& reference, const std::vector<float>& radius0) {
    constexpr int kTerms = 5;
    using Terms = Eigen::Matrix<double, kTerms, 1>;
    const auto terms = [&](size_t i) {
        const double u = (static_cast<double>(i / strip.columns) + 0.5) / strip.rows - 0.5;
        const double w = radius0[i] - 0.9;
        return Terms(1.0, u, u * u, w, w * w);
    };
    Eigen::Matrix<double, kTerms, kTerms> normal = Eigen::Matrix<double, kTerms, kTerms>::Zero();
    Terms right = Terms::Zero();
    for (size_t i = 0; i < strip.values.size(); ++i) {
        if (strip.weights[i] <= 0.0f || reference.weights[i] <= 0.0f) {
            continue;
        }
        const Terms t = terms(i);
        normal += t * t.transpose();
        right += t * std::log((reference.values[i] + 1.0) / (strip.values[i] + 1.0));
    }
    const Eigen::LDLT<Eigen::Matrix<double, kTerms, kTerms>> solver(normal);
    if (solver.info() != Eigen::Success || !(solver.rcond() > 1e-12)) {
        return;
    }
    const Terms fit = solver.solve(right);
    for (size_t i = 0; i < strip.values.size(); ++i) {
        const double logGain = fit.dot(terms(i));
        strip.values[i] = static_cast<float>((strip.values[i] + 1.0) * std::exp(logGain) - 1.0);
    }
}

// Lens 0's strip of one frame for lens 1's angles; `levelled`: brought to lens 1's level, as
// the report shows it.
BandStrip lens0Strip(const Level& level, size_t frame, const LensAngles& angles,
                     bool levelled = false) {
    const Turn turn = lensOrientation(angles);
    const FisheyeMapping lens0(level.lens0);
    BandStrip strip;
    strip.columns = level.columns;
    strip.rows = level.rows;
    strip.values.resize(level.cells.size());
    strip.weights.resize(level.cells.size());
    const LuminancePlane& plane = level.frames[frame];
    // Each cell's distance from lens 0's centre, wanted only to bring the strip to lens 1's
    // level.
    std::vector<float> radius0(levelled ? level.cells.size() : 0);
    for (size_t i = 0; i < level.cells.size(); ++i) {
        const Direction& l = level.cells[i];
        // The world direction of the cell: O's inverse, its transpose, applied to the
        // lens-frame direction.
        const Direction world{turn.m[0][0] * l.x + turn.m[1][0] * l.y + turn.m[2][0] * l.z,
                              turn.m[0][1] * l.x + turn.m[1][1] * l.y + turn.m[2][1] * l.z,
                              turn.m[0][2] * l.x + turn.m[1][2] * l.y + turn.m[2][2] * l.z};
        const FramePoint point = lens0.toFrame(PanoramaPlacement::toLensFrame(world, 0));
        double value = 0.0;
        const bool seen = sampleInside(plane, level.lens0, level.scale, point, value);
        strip.values[i] = static_cast<float>(value);
        strip.weights[i] = seen ? 1.0f : 0.0f;
        if (levelled) {
            radius0[i] = static_cast<float>(
                std::hypot(point.x - level.lens0.centerX, point.y - level.lens0.centerY) /
                level.lens0.radius);
        }
    }
    if (levelled) {
        matchLevels(strip, level.lens1Strips[frame], radius0);
    }
    return strip;
}

struct Residuals {
    std::vector<float> values;
    std::vector<float> weights;
};

Residuals residualsAt(const Level& level, const LensAngles& angles) {
    Residuals residuals;
    for (size_t frame = 0; frame < level.frames.size(); ++frame) {
        std::vector<float> noise;
        const BandStrip strip =
            bandPassed(lens0Strip(level, frame, angles), level.logOffset, &noise);
        const BandStrip& other = level.lens1Filtered[frame];
        const std::vector<float>& otherNoise = level.lens1Noise[frame];
        for (size_t i = 0; i < strip.values.size(); ++i) {
            // In units of the noise of the difference, the same everywhere in the band.
            const double spread = std::hypot(noise[i], otherNoise[i]);
            residuals.values.push_back(
                spread > 0.0 ? static_cast<float>((strip.values[i] - other.values[i]) / spread)
                             : 0.0f);
            residuals.weights.push_back(strip.weights[i] * other.weights[i]);
        }
    }
    return residuals;
}

// Normalised correlation of the two strips where both are seen.
// `searching`: through the search's passband.
double correlationAt(const Level& level, const LensAngles& angles, bool searching = false) {
    double both = 0.0;
    double first = 0.0;
    double second = 0.0;
    for (size_t frame = 0; frame < level.frames.size(); ++frame) {
        const BandStrip strip = bandPassed(lens0Strip(level, frame, angles), level.logOffset,
                                           nullptr, searching ? kSearchPassband : kFitPassband);
        const BandStrip& other =
            searching ? level.lens1Searched[frame] : level.lens1Filtered[frame];
        for (size_t i = 0; i < strip.values.size(); ++i) {
            const double w = strip.weights[i] * other.weights[i];
            both += w * strip.values[i] * other.values[i];
            first += w * strip.values[i] * strip.values[i];
            second += w * other.values[i] * other.values[i];
        }
    }
    return first > 0.0 && second > 0.0 ? both / std::sqrt(first * second) : -1.0;
}

// How far lens 0's picture of the band lies from lens 1's across the band, in degrees off
// lens 1's axis: the shift of rows, within `most` degrees, at which the strips' detail agrees
// best, to a tenth of a row by a parabola through the peak. Turning lens 1 moves its picture
// along the band or tilts it across, but cannot push it outwards all round, which is what a
// wrong field of view or family does (about 0.9 degree for each degree of field of view):
// features that cross the band radially still agree at the wrong shift, so the correlation
// alone can pass such an answer. A right answer peaks at no shift.
double radialOffsetAt(const Level& level, const LensAngles& angles, double most) {
    const double halfField = FisheyeMapping(level.lens1).halfFieldOfView();
    const double degreesPerRow =
        (2.0 * halfField - 180.0 - 2.0 * kBandMargin) / std::max(1, level.rows);
    if (!(degreesPerRow > 0.0)) {
        return 0.0;
    }
    const int reach = std::min(level.rows / 2, static_cast<int>(std::ceil(most / degreesPerRow)));
    std::vector<BandStrip> strips;
    for (size_t frame = 0; frame < level.frames.size(); ++frame) {
        strips.push_back(bandPassed(lens0Strip(level, frame, angles), level.logOffset));
    }
    std::vector<std::vector<double>> sums(kOffsetSectors,
                                          std::vector<double>(3 * (2 * reach + 1), 0.0));
    for (int shift = -reach; shift <= reach; ++shift) {
        for (size_t frame = 0; frame < strips.size(); ++frame) {
            const BandStrip& strip = strips[frame];
            const BandStrip& other = level.lens1Filtered[frame];
            for (int row = std::max(0, -shift); row < level.rows && row + shift < level.rows;
                 ++row) {
                const size_t i = static_cast<size_t>(row) * level.columns;
                const size_t j = static_cast<size_t>(row + shift) * level.columns;
                for (int column = 0; column < level.columns; ++column) {
                    const double w = strip.weights[i + column] * other.weights[j + column];
                    double* sum = &sums[static_cast<size_t>(column * kOffsetSectors /
                                                            level.columns)][3 * (shift + reach)];
                    sum[0] += w * strip.values[i + column] * other.values[j + column];
                    sum[1] += w * strip.values[i + column] * strip.values[i + column];
                    sum[2] += w * other.values[j + column] * other.values[j + column];
                }
            }
        }
    }
    // Each sector that holds a fair share of the band's detail and agrees clearly at its best
    // shift gives its own offset; the figure is the largest of them, NaN when no sector
    // agrees clearly anywhere (then the correlation refuses the answer anyway).
    double total = 0.0;
    for (const std::vector<double>& sum : sums) {
        total += std::sqrt(sum[3 * reach + 1] * sum[3 * reach + 2]);
    }
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (const std::vector<double>& sum : sums) {
        if (!(std::sqrt(sum[3 * reach + 1] * sum[3 * reach + 2]) >= kLeastSectorShare * total)) {
            continue;
        }
        std::vector<double> byShift;
        for (size_t k = 0; k < sum.size(); k += 3) {
            byShift.push_back(sum[k + 1] > 0.0 && sum[k + 2] > 0.0
                                  ? sum[k] / std::sqrt(sum[k + 1] * sum[k + 2])
                                  : -1.0);
        }
        const size_t peak =
            static_cast<size_t>(std::max_element(byShift.begin(), byShift.end()) - byShift.begin());
        if (!(byShift[peak] >= kClearAgreement)) {
            continue;
        }
        double rows = static_cast<double>(peak) - reach;
        if (peak > 0 && peak + 1 < byShift.size()) {
            const double curve = byShift[peak - 1] - 2.0 * byShift[peak] + byShift[peak + 1];
            if (curve < 0.0) {
                rows += 0.5 * (byShift[peak - 1] - byShift[peak + 1]) / curve;
            }
        }
        // Lens 0's row r shows what lens 1's row r + rows shows: its picture lies inwards.
        const double offset = -rows * degreesPerRow;
        largest = !(std::fabs(offset) <= std::fabs(largest)) ? offset : largest;
    }
    return largest;
}

double huber(double e, double scale) {
    const double a = std::fabs(e);
    return a <= scale ? 0.5 * e * e : scale * (a - 0.5 * scale);
}

LensAngles moved(LensAngles angles, int index, double by) {
    (index == 0 ? angles.rotation1 : index == 1 ? angles.rotation2 : angles.rotation3) += by;
    return angles;
}

using Matrix3 = Eigen::Matrix3d;
using Vector3 = Eigen::Vector3d;

// The fit's linear model at one set of angles: the normal equations J^T W J and J^T W e of
// the robustly weighted residuals, with J by finite differences of whole strips, and the
// spread of the gradient between sectors of the band (the sum over the sectors of g g^T, g a
// sector's J^T W e less the mean of the sectors).
struct Linearisation {
    Residuals here;
    Matrix3 normal = Matrix3::Zero();
    Vector3 gradient = Vector3::Zero();  // J^T W e
    Matrix3 sectorSpread = Matrix3::Zero();
    double scale = 0.0;  // of the Huber weights, from the median residual
};

// Sectors round the axis for the spread of the angles: neighbouring cells share noise and
// any fault of the model, sectors far apart hardly do.
constexpr int kSectors = 16;

// The finite-difference step of the angles on a level, degrees.
double differenceStep(const Level& level) { return 0.02 / level.scale; }

Linearisation linearise(const Level& level, const LensAngles& angles) {
    Linearisation result;
    result.here = residualsAt(level, angles);
    const Residuals& here = result.here;
    std::vector<double> absolute;
    for (size_t i = 0; i < here.values.size(); ++i) {
        if (here.weights[i] > 0.0f) {
            absolute.push_back(std::fabs(here.values[i]));
        }
    }
    const double scale = std::max(0.05, 1.4826 * median(absolute));
    result.scale = scale;
    const double step = differenceStep(level);
    Residuals moves[3];
    for (int j = 0; j < 3; ++j) {
        moves[j] = residualsAt(level, moved(angles, j, step));
    }
    const size_t cellCount = level.cells.size();
    std::vector<Vector3> gradients(kSectors * level.frames.size(), Vector3::Zero());
    for (size_t i = 0; i < here.values.size(); ++i) {
        double w = here.weights[i];
        for (const Residuals& m : moves) {
            w *= m.weights[i];
        }
        if (w <= 0.0) {
            continue;
        }
        const double e = here.values[i];
        w *= std::fabs(e) <= scale ? 1.0 : scale / std::fabs(e);
        const Vector3 j((moves[0].values[i] - e) / step, (moves[1].values[i] - e) / step,
                        (moves[2].values[i] - e) / step);
        result.normal += w * j * j.transpose();
        result.gradient += w * e * j;
        const size_t column = (i % cellCount) % static_cast<size_t>(level.columns);
        const size_t sector =
            (i / cellCount) * kSectors + column * kSectors / static_cast<size_t>(level.columns);
        gradients[sector] += w * e * j;
    }
    Vector3 mean = Vector3::Zero();
    for (const Vector3& g : gradients) {
        mean += g / static_cast<double>(gradients.size());
    }
    const double count = static_cast<double>(gradients.size());
    for (const Vector3& g : gradients) {
        result.sectorSpread += (g - mean) * (g - mean).transpose() * count / (count - 1.0);
    }
    return result;
}

// The Gauss-Newton step from the linearised angles, damped by `damping` on the diagonal;
// false when the normal equations are singular.
bool stepOf(const Linearisation& model, double damping, Vector3& step) {
    Matrix3 damped = model.normal;
    damped.diagonal() += damping * model.normal.diagonal() + Vector3::Constant(1e-9);
    const Eigen::LDLT<Matrix3> solver(damped);
    if (solver.info() != Eigen::Success || !(solver.rcond() > 1e-15)) {
        return false;
    }
    step = solver.solve(-model.gradient);
    return step.allFinite();
}

LensAngles movedBy(LensAngles angles, const Vector3& delta) {
    angles.rotation1 += delta[0];
    angles.rotation2 += delta[1];
    angles.rotation3 += delta[2];
    return angles;
}

// Levenberg-Marquardt steps from `start` on one level.
LensAngles refine(const Level& level, LensAngles angles, int iterations) {
    double damping = 1e-3;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const Linearisation model = linearise(level, angles);
        bool improved = false;
        double largest = 0.0;
        for (int attempt = 0; attempt < 4 && !improved; ++attempt) {
            Vector3 delta;
            if (!stepOf(model, damping, delta)) {
                break;
            }
            // No step larger than a few pixels of the level.
            const double limit = 1.0 / level.scale;
            delta = delta.cwiseMax(-limit).cwiseMin(limit);
            largest = delta.cwiseAbs().maxCoeff();
            const LensAngles next = movedBy(angles, delta);
            const Residuals there = residualsAt(level, next);
            // Both costs over the cells seen at both angles, so that cells coming into view
            // or leaving it do not decide the step.
            double before = 0.0;
            double after = 0.0;
            for (size_t i = 0; i < model.here.values.size(); ++i) {
                const double w = model.here.weights[i] * there.weights[i];
                before += w * huber(model.here.values[i], model.scale);
                after += w * huber(there.values[i], model.scale);
            }
            if (after <= before) {
                angles = next;
                damping = std::max(1e-6, damping / 3.0);
                improved = true;
            } else {
                damping *= 8.0;
            }
        }
        if (!improved || largest < 0.002) {
            break;
        }
    }
    return angles;
}

// The best angles on the coarsest level: every turn about lens 1's axis (or those near the
// start), then a small grid about the other two axes round the best few (fewer and coarser
// when `quick`).
LensAngles coarseSearch(const Level& level, const LensAngles& start, bool wholeTurn, bool quick) {
    struct Candidate {
        double correlation;
        LensAngles angles;
    };
    std::vector<Candidate> turns;
    const double stepDegrees = (quick ? 2.0 : 1.0) * std::max(1.0, 2.0 * 360.0 / level.columns);
    const double reach = wholeTurn ? 180.0 : 10.0;
    for (double offset = -reach; offset < reach; offset += stepDegrees) {
        LensAngles angles = start;
        angles.rotation3 = start.rotation3 + offset;
        turns.push_back({correlationAt(level, angles, true), angles});
    }
    std::sort(turns.begin(), turns.end(),
              [](const Candidate& a, const Candidate& b) { return a.correlation > b.correlation; });
    std::vector<LensAngles> seeds;
    for (const Candidate& candidate : turns) {
        bool distinct = true;
        for (const LensAngles& seed : seeds) {
            distinct = distinct && std::fabs(std::remainder(
                                       seed.rotation3 - candidate.angles.rotation3, 360.0)) > 10.0;
        }
        if (distinct) {
            seeds.push_back(candidate.angles);
        }
        if (seeds.size() == (quick ? 2u : 3u)) {
            break;
        }
    }
    Candidate best{-2.0, start};
    const std::vector<double> offsets =
        quick ? std::vector<double>{-5.0, 0.0, 5.0}
              : std::vector<double>{-6.0, -4.0, -2.0, 0.0, 2.0, 4.0, 6.0};
    const std::vector<double> turnOffsets =
        quick ? std::vector<double>{0.0} : std::vector<double>{-stepDegrees, 0.0, stepDegrees};
    for (const LensAngles& seed : seeds) {
        for (const double d1 : offsets) {
            for (const double d2 : offsets) {
                for (const double d3 : turnOffsets) {
                    LensAngles angles{start.rotation1 + d1, start.rotation2 + d2,
                                      seed.rotation3 + d3};
                    const double correlation = correlationAt(level, angles, true);
                    if (correlation > best.correlation) {
                        best = {correlation, angles};
                    }
                }
            }
        }
    }
    return best.angles;
}

// Spread of the angles: the sandwich H^-1 S H^-1 of the normal equations H and the spread S
// of the gradient between sectors, which counts noise shared by neighbouring cells and
// sectors that pull different ways (a scene that does not pin the angles down, a fault of the
// lens model) where the normal equations alone would not.
void spreadOf(const Linearisation& model, double uncertainty[3]) {
    const Eigen::FullPivLU<Matrix3> solver(model.normal);
    if (!solver.isInvertible()) {
        std::fill(uncertainty, uncertainty + 3, std::numeric_limits<double>::infinity());
        return;
    }
    const Matrix3 inverse = solver.inverse();
    const Matrix3 covariance = inverse * model.sectorSpread * inverse;
    for (int k = 0; k < 3; ++k) {
        uncertainty[k] = std::sqrt(std::max(0.0, covariance(k, k)));
    }
}

double wrapDegrees(double angle) { return std::remainder(angle, 360.0); }

}  // namespace

Turn lensOrientation(const LensAngles& angles) {
    return product(turnAboutY(90.0 + angles.rotation2),
                   product(turnAboutZ(angles.rotation1), turnAboutX(angles.rotation3)));
}

FramePyramid framePyramid(const std::vector<LuminancePlane>& frames, int levels) {
    FramePyramid pyramid;
    pyramid.levels.push_back(frames);
    for (int k = 1; k < levels; ++k) {
        std::vector<LuminancePlane> halves;
        for (const LuminancePlane& plane : pyramid.levels.back()) {
            halves.push_back(halved(plane));
        }
        pyramid.levels.push_back(std::move(halves));
    }
    return pyramid;
}

int coarsestLevel(const vantorix::Calibration& calibration) {
    // The coarsest level keeps circles of 40 pixels and a band a dozen pixels wide.
    const double smallest = std::min(calibration.lens0.radius, calibration.lens1.radius);
    const FisheyeMapping model1(calibration.lens1);
    const double bandWidth =
        smallest * (1.0 - model1.radialPolynomial(180.0 - model1.halfFieldOfView()) /
                              model1.radialPolynomial(model1.halfFieldOfView()));
    return std::clamp(
        static_cast<int>(std::floor(std::log2(std::min(smallest / 40.0, bandWidth / 12.0)))), 0,
        kDeepestLevel);
}

OrientationFinding matchOverlap(const std::vector<LuminancePlane>& frames,
                                const OverlapSettings& settings) {
    if (frames.empty()) {
        return {};
    }
    return matchOverlap(framePyramid(frames, coarsestLevel(settings.calibration) + 1), settings);
}

namespace {

// The levels a fit or a measurement needs, from `finest` to `last`; those finer stay empty.
std::vector<Level> levelsOf(const FramePyramid& pyramid, const OverlapSettings& settings,
                            int finest, int last) {
    std::vector<Level> levels(static_cast<size_t>(last) + 1);
    for (int k = finest; k <= last; ++k) {
        levels[k] = makeLevel(pyramid.levels[k], settings.calibration, std::ldexp(1.0, -k),
                              settings.noise * std::ldexp(1.0, -k));  // four pixels averaged
    }
    return levels;
}

// The coarsest level of the calibration that the pyramid holds and the finest wanted; false
// when the pyramid holds no frame.
bool levelRange(const FramePyramid& pyramid, const OverlapSettings& settings, int& coarsest,
                int& finest) {
    if (pyramid.levels.empty() || pyramid.levels.front().empty()) {
        return false;
    }
    coarsest =
        std::min(coarsestLevel(settings.calibration), static_cast<int>(pyramid.levels.size()) - 1);
    finest = std::clamp(settings.finestLevel, 0, coarsest);
    return true;
}

// The figures of lens 1's angles on the levels made, the finest of them `finest`.
OrientationFinding figuresAt(const std::vector<Level>& levels, int finest,
                             const LensAngles& angles) {
    OrientationFinding finding;
    finding.lens1 = angles;
    finding.finestLevel = finest;
    const Level& level = levels[finest];
    const FisheyeMapping model(level.lens1);
    finding.bandFrom = 180.0 - model.halfFieldOfView() + kBandMargin;
    finding.bandTo = model.halfFieldOfView() - kBandMargin;
    const Linearisation linear = linearise(level, angles);
    double sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < linear.here.values.size(); ++i) {
        sum += linear.here.weights[i] * linear.here.values[i] * linear.here.values[i];
        weight += linear.here.weights[i];
    }
    finding.mismatch = weight > 0.0 ? std::sqrt(sum / weight) : 0.0;
    spreadOf(linear, finding.uncertainty);
    Vector3 step;
    finding.remainingStep = stepOf(linear, 0.0, step) ? step.cwiseAbs().maxCoeff()
                                                      : std::numeric_limits<double>::infinity();

    // Agreement and detail on every level: fine detail at full resolution, a smooth scene
    // under noise on a coarser level. Detail is local contrast above the contrast floor, in
    // lens 1's band.
    finding.correlation = -1.0;
    finding.levelCorrelations.assign(levels.size(), kNotMeasured);
    for (size_t k = 0; k < levels.size(); ++k) {
        const Level& each = levels[k];
        if (each.frames.empty()) {
            continue;
        }
        finding.levelCorrelations[k] = correlationAt(each, angles);
        finding.correlation = std::max(finding.correlation, finding.levelCorrelations[k]);
        std::vector<float> spread;
        const BandStrip& band = each.lens1Strips.front();
        const BandStrip seenCells = normalised(band, contrastFloor(each), &spread);
        long textured = 0;
        long seen = 0;
        for (size_t i = 0; i < band.values.size(); ++i) {
            if (seenCells.weights[i] > 0.0f) {
                ++seen;
                textured += spread[i] > 2.0 * contrastFloor(each) ? 1 : 0;
            }
        }
        if (seen > 0) {
            finding.texturedFraction =
                std::max(finding.texturedFraction, static_cast<double>(textured) / seen);
        }
    }
    finding.fitCorrelation = finding.levelCorrelations[finest];
    // Only the full size decides confidence, and the search's many coarser fits need not pay.
    if (finest == 0) {
        finding.radialOffset = radialOffsetAt(level, angles, kMostRadialOffset);
    }
    finding.band1 = level.lens1Strips.front();
    finding.band0 = lens0Strip(level, 0, angles, true);
    return finding;
}

}  // namespace

OrientationFinding matchOverlap(const FramePyramid& pyramid, const OverlapSettings& settings) {
    const vantorix::Calibration& calibration = settings.calibration;
    int coarsest = 0;
    int finestLevel = 0;
    if (!levelRange(pyramid, settings, coarsest, finestLevel)) {
        return {};
    }

    // Levels finer than the finest wanted stay empty, and so do those above the first fitted
    // when the search for a start is left out, except in the last fit, which measures the
    // detail of the band on every level.
    const int lastMade =
        settings.searchStart || finestLevel == 0 ? coarsest : std::min(coarsest, finestLevel + 1);
    const std::vector<Level> levels = levelsOf(pyramid, settings, finestLevel, lastMade);

    const LensAngles start{calibration.lens1.rotation1, calibration.lens1.rotation2,
                           calibration.lens1.rotation3};
    LensAngles angles =
        settings.searchStart
            ? coarseSearch(levels.back(), start, settings.searchWholeTurn, settings.quickSearch)
            : start;
    // From a start that is close already, the level above the finest is enough.
    const int firstFitted = settings.searchStart ? coarsest : std::min(coarsest, finestLevel + 1);
    for (int k = firstFitted; k >= finestLevel; --k) {
        angles = refine(levels[k], angles,
                        settings.iterations > 0 ? settings.iterations
                        : k == 0                ? 6
                                                : 10);
    }
    angles.rotation3 = wrapDegrees(angles.rotation3);
    return figuresAt(levels, finestLevel, angles);
}

OrientationFinding measureOverlap(const FramePyramid& pyramid, const OverlapSettings& settings) {
    const vantorix::Calibration& calibration = settings.calibration;
    int coarsest = 0;
    int finestLevel = 0;
    if (!levelRange(pyramid, settings, coarsest, finestLevel)) {
        return {};
    }
    const std::vector<Level> levels = levelsOf(pyramid, settings, finestLevel, coarsest);
    return figuresAt(
        levels, finestLevel,
        {calibration.lens1.rotation1, calibration.lens1.rotation2, calibration.lens1.rotation3});
}
