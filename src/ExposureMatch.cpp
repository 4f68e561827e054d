// The overlap's sample points are the directions both lenses read: at the equator of the
// Blended layout a run of columns either side of the camera, each cut into columns of bins from
// one lens's rim to the other's. The reduction compares the lenses bin by bin, robustly among
// bins of like depth in the rims, and fits the exposure ratio and the fall-off across the
// depths; the follower smooths the result in log units, where a gain and its inverse are
// equally far from 1.
#include "ExposureMatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Log.h"
#include "PixelRows.h"

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamplesAcross = 8;
constexpr int kSamplesDown = kOverlapSamplesPerBin / kSamplesAcross;
// Rec. 709 luminance of linear RGB, for the test that both lenses show the same thing.
constexpr double kLuminance[3] = {0.2126, 0.7152, 0.0722};
// Bins within this of the median's log ratio (about 10 %) are averaged, or within this many
// times their median distance from it, whichever is wider.
constexpr double kCentralSpread = 0.1;
constexpr double kTypicalSpreads = 3.0;
// The groups' spread in rim depth (its standard deviation) below which no slope is fitted.
constexpr double kSmallestDepthSpread = 0.2;
// A group is left out of the second fit when it lies farther off the first line than this
// many times the typical group, and than kSmallestMiss (2 %, what noise alone gives).
constexpr double kMissesFromTypical = 4.0;
constexpr double kSmallestMiss = 0.02;
// The bins within this of equal depth in both rims give the exposure ratio, once the fall-off
// is known, when there are at least kSmallestBandBins of them.
constexpr double kBandDepth = 0.25;
constexpr size_t kSmallestBandBins = 8;
// ... and when that ratio lies within this (about 10 %) of the line through all depths.
constexpr double kBandFromLine = 0.1;
// A fall-off below this is taken as none: 1.5 % at the ring's outer edge, under a level there
// and a quarter of that where the blend band lies; an even camera's rims measure up to about
// 1 % (what the lenses' filtering of the frame near their edges takes off). From there to twice
// it the fall-off drawn rises to the one measured, so that a measurement moving across it does
// not switch the correction on and off.
constexpr double kNegligibleFallOff = 0.015;

struct Band {
    int first = 0;
    int last = 0;  // may lie beyond the last column, for a band round the panorama's edge
};

// A direction of the layout's pixel frame: column (continuous, may wrap) and polar angle. The
// meshes' pixel frame mirrors the azimuth: px = w/2 - azimuth w / 2 pi.
void layoutDirection(int width, double column, double polar, double direction[3]) {
    const double azimuth = (width / 2.0 - (column - width / 2.0)) / width * 2 * kPi;
    direction[0] = std::sin(polar) * std::cos(azimuth);
    direction[1] = std::sin(polar) * std::sin(azimuth);
    direction[2] = std::cos(polar);
}

// The runs of columns whose centres both lenses read at the equator.
std::vector<Band> overlapBands(const DirectLookup& lookup, int width) {
    std::vector<Band> bands;
    bool inside = false;
    for (int column = 0; column < width; ++column) {
        double direction[3];
        layoutDirection(width, column + 0.5, kPi / 2.0, direction);
        bool read[2];
        lookup.reads(direction[0], direction[1], direction[2], read);
        const bool both = read[0] && read[1];
        if (both && !inside) {
            bands.push_back({column, column});
        } else if (both) {
            bands.back().last = column;
        }
        inside = both;
    }
    // A band across the panorama's edge is one band.
    if (bands.size() > 1 && bands.front().first == 0 && bands.back().last == width - 1) {
        bands.back().last = bands.front().last + width;
        bands.erase(bands.begin());
    }
    return bands;
}

// How far out in a lens's circle a texture coordinate lies, as a share of its radius.
double radiusShare(const LensParams& lens, float u, float v) {
    const double dx = static_cast<double>(u) * lens.frameWidth - lens.centerX;
    const double dy = static_cast<double>(v) * lens.frameHeight - lens.centerY;
    return std::sqrt(dx * dx + dy * dy) / std::max(static_cast<double>(lens.radius), 1e-3);
}

// The frame's colour at texture coordinate (u, v) as OpenGL's bilinear filter with edges
// clamped reads it: RGB codes in 0 to 255.
void sampleBilinear(const uint8_t* bgr, size_t stride, int width, int height, float u, float v,
                    double rgb[3]) {
    const double x = std::clamp(static_cast<double>(u) * width - 0.5, 0.0, width - 1.0);
    const double y = std::clamp(static_cast<double>(v) * height - 0.5, 0.0, height - 1.0);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    for (int channel = 0; channel < 3; ++channel) {
        const auto at = [&](int column, int row) {
            return static_cast<double>(
                bgr[static_cast<size_t>(row) * stride + 3 * static_cast<size_t>(column) + 2 -
                    static_cast<size_t>(channel)]);
        };
        rgb[channel] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                       (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    }
}

bool usableCodes(const double rgb[3]) {
    for (int channel = 0; channel < 3; ++channel) {
        if (rgb[channel] < kOverlapDarkestCode || rgb[channel] > kOverlapBrightestCode) {
            return false;
        }
    }
    return true;
}

double median(std::vector<double>& values) {
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return 0.5 * (lower + upper);
}

// The mean of the values near their median: within kCentralSpread of it, or within
// kTypicalSpreads times the values' typical distance from it where they spread more widely (a
// column of bins from sky to buildings). As robust as the median to bins far off (what moves, a
// finger), and steadier (the median alone can jump between neighbouring bins when the samples
// they use change a little, and stands for one bin rather than the column).
double centralMean(std::vector<double>& values) {
    const double centre = median(values);
    std::vector<double> distances;
    for (double value : values) {
        distances.push_back(std::abs(value - centre));
    }
    const double spread = std::max(kCentralSpread, kTypicalSpreads * median(distances));
    double sum = 0.0;
    int count = 0;
    for (double value : values) {
        if (std::abs(value - centre) <= spread) {
            sum += value;
            ++count;
        }
    }
    // With an even count the median lies between two bins, which may both be farther off.
    return count > 0 ? sum / count : centre;
}

}  // namespace

OverlapSamples overlapSamples(const DirectLayout& blended) {
    const DirectLookup lookup(blended);
    const int width = blended.outputWidth;
    OverlapSamples samples;
    std::vector<double> radii[2];
    double nearest[2] = {1e9, 1e9};
    double farthest[2] = {0.0, 0.0};
    const std::vector<Band> bands = overlapBands(lookup, width);
    for (size_t band = 0; band < bands.size(); ++band) {
        const double first = bands[band].first;
        const double across = bands[band].last + 1 - first;
        for (int column = 0; column < kOverlapColumns; ++column) {
            for (int bin = 0; bin < kOverlapPolarBins; ++bin) {
                for (int down = 0; down < kSamplesDown; ++down) {
                    const double polar =
                        kPi * (bin + (down + 0.5) / kSamplesDown) / kOverlapPolarBins;
                    for (int step = 0; step < kSamplesAcross; ++step) {
                        const double at = first + across * (column * kSamplesAcross + step + 0.5) /
                                                      (kOverlapColumns * kSamplesAcross);
                        double direction[3];
                        layoutDirection(width, at, polar, direction);
                        float uv[4];
                        lookup.coordinates(direction[0], direction[1], direction[2], uv);
                        bool read[2];
                        lookup.reads(direction[0], direction[1], direction[2], read);
                        const bool inFrame =
                            std::all_of(uv, uv + 4, [](float c) { return c >= 0.0f && c <= 1.0f; });
                        if (!inFrame || !read[0] || !read[1]) {
                            uv[0] = -1.0f;
                        }
                        for (int lens = 0; lens < 2; ++lens) {
                            const double share =
                                radiusShare(blended.lenses[lens], uv[2 * lens], uv[2 * lens + 1]);
                            radii[lens].push_back(uv[0] < 0.0f ? -1.0 : share);
                            if (uv[0] >= 0.0f) {
                                nearest[lens] = std::min(nearest[lens], share);
                                farthest[lens] = std::max(farthest[lens], share);
                            }
                        }
                        samples.coordinates.insert(samples.coordinates.end(), uv, uv + 4);
                    }
                }
                ++samples.bins;
            }
        }
    }
    for (int lens = 0; lens < 2; ++lens) {
        if (farthest[lens] > nearest[lens]) {
            samples.rims.start[lens] = static_cast<float>(nearest[lens]);
            samples.rims.end[lens] = static_cast<float>(farthest[lens]);
        }
    }
    // Each bin's depth in both rims, as the gain pass will compute it per pixel.
    samples.rimDepth.assign(2 * static_cast<size_t>(samples.bins), 0.0f);
    for (int bin = 0; bin < samples.bins; ++bin) {
        for (int lens = 0; lens < 2; ++lens) {
            const double start = samples.rims.start[lens];
            const double width = samples.rims.end[lens] - start;
            double sum = 0.0;
            int count = 0;
            for (int sample = 0; sample < kOverlapSamplesPerBin; ++sample) {
                const double share = radii[lens][static_cast<size_t>(bin) * kOverlapSamplesPerBin +
                                                 static_cast<size_t>(sample)];
                if (share >= 0.0 && width > 0.0) {
                    const double s = std::clamp((share - start) / width, 0.0, 1.0);
                    sum += s * s;
                    ++count;
                }
            }
            samples.rimDepth[2 * static_cast<size_t>(bin) + static_cast<size_t>(lens)] =
                count > 0 ? static_cast<float>(sum / count) : 0.0f;
        }
    }
    return samples;
}

OverlapStatistics measureOverlap(const OverlapSamples& samples, const uint8_t* bgr, int width,
                                 int height) {
    OverlapStatistics statistics;
    statistics.bins.resize(static_cast<size_t>(samples.bins));
    measureOverlapBins(samples, bgr, width, height, 0, samples.bins, statistics);
    return statistics;
}

void measureOverlapBins(const OverlapSamples& samples, const uint8_t* bgr, int width, int height,
                        int fromBin, int toBin, OverlapStatistics& statistics) {
    const size_t stride = bgrRowStride(width);
    for (int bin = fromBin; bin < toBin; ++bin) {
        OverlapBin& result = statistics.bins[static_cast<size_t>(bin)];
        double sums[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
        for (int sample = 0; sample < kOverlapSamplesPerBin; ++sample) {
            const float* uv =
                &samples.coordinates[4 * (static_cast<size_t>(bin) * kOverlapSamplesPerBin +
                                          static_cast<size_t>(sample))];
            if (uv[0] < 0.0f) {
                continue;
            }
            double codes[2][3];
            sampleBilinear(bgr, stride, width, height, uv[0], uv[1], codes[0]);
            sampleBilinear(bgr, stride, width, height, uv[2], uv[3], codes[1]);
            if (!usableCodes(codes[0]) || !usableCodes(codes[1])) {
                continue;
            }
            double linear[2][3];
            double luminance[2] = {0.0, 0.0};
            for (int lens = 0; lens < 2; ++lens) {
                for (int channel = 0; channel < 3; ++channel) {
                    linear[lens][channel] = srgbToLinear(codes[lens][channel] / 255.0);
                    luminance[lens] += kLuminance[channel] * linear[lens][channel];
                }
            }
            if (luminance[1] > kOverlapLargestRatio * luminance[0] ||
                luminance[0] > kOverlapLargestRatio * luminance[1]) {
                continue;
            }
            for (int lens = 0; lens < 2; ++lens) {
                for (int channel = 0; channel < 3; ++channel) {
                    sums[lens][channel] += linear[lens][channel];
                }
            }
            result.count += 1.0f;
        }
        for (int lens = 0; lens < 2; ++lens) {
            for (int channel = 0; channel < 3; ++channel) {
                result.level[lens][channel] =
                    result.count > 0.0f ? static_cast<float>(sums[lens][channel] / result.count)
                                        : 0.0f;
            }
        }
    }
}

namespace {

// One group of bins as the fit sees it: the central ratio, the difference of the lenses' rim
// depths and the bins it stands for.
struct DepthPoint {
    double ratio = 0.0;
    double depth = 0.0;
    double weight = 0.0;
};

// Weighted least squares of ratio = offset + slope depth over the points used; false when they
// are too few or do not spread along the depth (then the slope is anybody's guess).
bool fitLine(const std::vector<DepthPoint>& points, const std::vector<bool>& used, double& offset,
             double& slope) {
    double weight = 0.0;
    double depth = 0.0;
    double ratio = 0.0;
    int count = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (used[i]) {
            weight += points[i].weight;
            depth += points[i].weight * points[i].depth;
            ratio += points[i].weight * points[i].ratio;
            ++count;
        }
    }
    if (count < 3) {
        return false;
    }
    depth /= weight;
    ratio /= weight;
    double spread = 0.0;
    double together = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (used[i]) {
            spread += points[i].weight * (points[i].depth - depth) * (points[i].depth - depth);
            together += points[i].weight * (points[i].depth - depth) * (points[i].ratio - ratio);
        }
    }
    // The bins of a band reach from one rim to the other, from -1 to 1 in depth; those of a
    // band cut down to its middle by darkness or clipping do not tell a slope.
    if (spread / weight < kSmallestDepthSpread * kSmallestDepthSpread) {
        return false;
    }
    slope = together / spread;
    offset = ratio - slope * depth;
    return true;
}

// The offset that goes with a slope held at a bound.
double offsetFor(const std::vector<DepthPoint>& points, const std::vector<bool>& used,
                 double slope) {
    double weight = 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (used[i]) {
            weight += points[i].weight;
            sum += points[i].weight * (points[i].ratio - slope * points[i].depth);
        }
    }
    return sum / weight;
}

// The line through the groups, with those far off it (what a finger or a moving object spoils
// through a whole group) left out once.
bool fitGroups(const std::vector<DepthPoint>& points, double& offset, double& slope) {
    std::vector<bool> used(points.size(), true);
    if (!fitLine(points, used, offset, slope)) {
        return false;
    }
    std::vector<double> misses;
    for (const DepthPoint& point : points) {
        misses.push_back(std::abs(point.ratio - offset - slope * point.depth));
    }
    std::vector<double> sorted = misses;
    const double limit = std::max(kSmallestMiss, kMissesFromTypical * median(sorted));
    for (size_t i = 0; i < points.size(); ++i) {
        used[i] = misses[i] <= limit;
    }
    double keptOffset = offset;
    double keptSlope = slope;
    if (fitLine(points, used, keptOffset, keptSlope)) {
        offset = keptOffset;
        slope = keptSlope;
    } else {
        std::fill(used.begin(), used.end(), true);
    }
    const double bounded = std::clamp(slope, 0.0, kLargestRimLoss);
    if (bounded != slope) {
        slope = bounded;
        offset = offsetFor(points, used, slope);
    }
    return true;
}

}  // namespace

bool fitOverlap(const OverlapSamples& samples, const OverlapStatistics& statistics,
                OverlapFit& fit) {
    const float smallestCount = kOverlapSmallestShare * kOverlapSamplesPerBin;
    const size_t bins = std::min(statistics.bins.size(), static_cast<size_t>(samples.bins));
    OverlapFit found;
    found.rimKnown = true;
    for (int channel = 0; channel < 3; ++channel) {
        // (depth difference, log ratio) of every counting bin, by depth.
        std::vector<std::pair<double, double>> measured;
        for (size_t bin = 0; bin < bins; ++bin) {
            const OverlapBin& levels = statistics.bins[bin];
            if (levels.count >= smallestCount && levels.level[0][channel] > 0.0f &&
                levels.level[1][channel] > 0.0f) {
                measured.emplace_back(static_cast<double>(samples.rimDepth[2 * bin]) -
                                          static_cast<double>(samples.rimDepth[2 * bin + 1]),
                                      std::log(static_cast<double>(levels.level[1][channel]) /
                                               levels.level[0][channel]));
            }
        }
        if (measured.size() < 3) {
            return false;
        }
        std::sort(measured.begin(), measured.end());
        std::vector<double> ratios;
        for (const auto& bin : measured) {
            ratios.push_back(bin.second);
        }
        // Groups of at least three bins each.
        const size_t groups =
            std::min(static_cast<size_t>(kOverlapDepthGroups), measured.size() / 3);
        std::vector<DepthPoint> points;
        for (size_t group = 0; group < groups; ++group) {
            const size_t first = measured.size() * group / groups;
            const size_t last = measured.size() * (group + 1) / groups;
            std::vector<double> groupRatios(ratios.begin() + static_cast<std::ptrdiff_t>(first),
                                            ratios.begin() + static_cast<std::ptrdiff_t>(last));
            DepthPoint point;
            for (size_t bin = first; bin < last; ++bin) {
                point.depth += measured[bin].first;
            }
            point.weight = static_cast<double>(last - first);
            point.depth /= point.weight;
            point.ratio = centralMean(groupRatios);
            points.push_back(point);
        }
        double offset = 0.0;
        double slope = 0.0;
        if (fitGroups(points, offset, slope)) {
            // The exposure where the blend band lies, the bins about equally deep in both rims:
            // a scene is no straight line across the depths, and the band is where it shows.
            std::vector<double> nearBand;
            for (const auto& bin : measured) {
                if (std::abs(bin.first) <= kBandDepth) {
                    nearBand.push_back(bin.second - slope * bin.first);
                }
            }
            // Unless what lies there (a flare, a finger at the band) takes it far off the line.
            if (nearBand.size() >= kSmallestBandBins) {
                const double atBand = centralMean(nearBand);
                offset = std::abs(atBand - offset) <= kBandFromLine ? atBand : offset;
            }
            found.logRatio[channel] = offset;
            found.rimLoss[channel] = slope;
        } else {
            found.logRatio[channel] = centralMean(ratios);
            found.rimKnown = false;
        }
    }
    if (!found.rimKnown) {
        std::fill(found.rimLoss, found.rimLoss + 3, 0.0);
    }
    fit = found;
    return true;
}

LensGains gainsForLogRatios(const double logRatio[3]) {
    LensGains gains;
    for (int channel = 0; channel < 3; ++channel) {
        const double half = 0.5 * logRatio[channel];
        gains.values[static_cast<size_t>(channel)] =
            std::clamp(static_cast<float>(std::exp(half)), kSmallestLensGain, kLargestLensGain);
        gains.values[static_cast<size_t>(3 + channel)] =
            std::clamp(static_cast<float>(std::exp(-half)), kSmallestLensGain, kLargestLensGain);
    }
    return gains;
}

void ExposureFollower::follow(const OverlapFit& fit) {
    const double* logRatio = fit.logRatio;
    if (!hasState) {
        std::copy(logRatio, logRatio + 3, logRatios);
        std::copy(fit.rimLoss, fit.rimLoss + 3, rimLosses);
        hasState = true;
        jumpSeen = false;
        return;
    }
    double change = 0.0;
    for (int channel = 0; channel < 3; ++channel) {
        change = std::max(change, std::abs(logRatio[channel] - logRatios[channel]));
    }
    if (change > kExposureCutLog) {
        if (!jumpSeen) {
            // Held back, fall-off and all, until the next frame confirms it.
            jumpSeen = true;
            return;
        }
        std::copy(logRatio, logRatio + 3, logRatios);
        jumpSeen = false;
    } else {
        jumpSeen = false;
        for (int channel = 0; channel < 3; ++channel) {
            logRatios[channel] += kExposureFollowRate * (logRatio[channel] - logRatios[channel]);
        }
    }
    if (fit.rimKnown) {
        for (int channel = 0; channel < 3; ++channel) {
            rimLosses[channel] += kRimFollowRate * (fit.rimLoss[channel] - rimLosses[channel]);
        }
    }
}

void ExposureFollower::reset() {
    hasState = false;
    jumpSeen = false;
    std::fill(rimLosses, rimLosses + 3, 0.0);
}

bool ExposureControl::setLensGains(const float gains[6]) {
    const int refused = firstRefusedGain(gains);
    if (refused >= 0) {
        LOG(kLogFailure, message::lensGainsRefused, refused, static_cast<double>(gains[refused]),
            static_cast<double>(kSmallestLensGain), static_cast<double>(kLargestLensGain));
        return false;
    }
    std::copy(gains, gains + 6, requested.values.begin());
    return true;
}

bool ExposureControl::setLensFallOff(const float fallOff[6]) {
    const int refused = firstRefusedFallOff(fallOff);
    if (refused >= 0) {
        LOG(kLogFailure, message::lensFallOffRefused, refused,
            static_cast<double>(fallOff[refused]), 0.0, static_cast<double>(kLargestLensFallOff));
        return false;
    }
    std::copy(fallOff, fallOff + 6, requested.fallOff.begin());
    return true;
}

void ExposureControl::setMatching(bool on) {
    if (on && !matchingOn) {
        follower.reset();
    }
    matchingOn = on;
}

void ExposureControl::feed(const OverlapSamples& samples, const OverlapStatistics& statistics) {
    OverlapFit fit;
    // A ratio that is not finite (a level of 0 slipping through) never reaches the gains.
    const auto finite = [](const double* values) {
        return std::all_of(values, values + 3, [](double value) { return std::isfinite(value); });
    };
    if (matchingOn && fitOverlap(samples, statistics, fit) && finite(fit.logRatio) &&
        finite(fit.rimLoss)) {
        follower.follow(fit);
    }
}

LensGains ExposureControl::gains() const {
    if (!matchingOn) {
        return requested;
    }
    if (!follower.started()) {
        return LensGains{};
    }
    LensGains gains = gainsForLogRatios(follower.state());
    for (int channel = 0; channel < 3; ++channel) {
        const double loss = 1.0 - std::exp(-follower.rimState()[channel]);
        // A fall-off too small to change a code is none, and costs nothing to draw.
        const double drawn = loss >= 2.0 * kNegligibleFallOff
                                 ? loss
                                 : std::max(0.0, 2.0 * (loss - kNegligibleFallOff));
        const float share = std::min(static_cast<float>(drawn), kLargestLensFallOff);
        gains.fallOff[static_cast<size_t>(channel)] = share;
        gains.fallOff[static_cast<size_t>(3 + channel)] = share;
    }
    return gains;
}

}  // namespace vantorix
