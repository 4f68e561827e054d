// The overlap's sample points come from the Blended layout's blend bands: a column belongs to
// a band where both lenses' weights are above zero, each run of such columns is one band. The
// reduction compares the lenses bin by bin and averages the bins near the median, and the
// follower smooths the result in log units, where a gain and its inverse are equally far from 1.
#include "ExposureMatch.h"

#include <algorithm>
#include <cmath>

#include "Log.h"
#include "PixelRows.h"

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamplesAcross = 8;
constexpr int kSamplesDown = kOverlapSamplesPerBin / kSamplesAcross;
// Rec. 709 luminance of linear RGB, for the test that both lenses show the same thing.
constexpr double kLuminance[3] = {0.2126, 0.7152, 0.0722};
// Bins within this of the median's log ratio (about 10 %) are averaged.
constexpr double kCentralSpread = 0.1;

struct Band {
    int first = 0;
    int last = 0;
};

std::vector<Band> blendBands(const DirectLookup& lookup, int width) {
    std::vector<Band> bands;
    bool inside = false;
    for (int column = 0; column < width; ++column) {
        double weight[2];
        lookup.blendedWeights(-width / 2.0 + column + 0.5, weight);
        const bool both = weight[0] > 1e-4 && weight[1] > 1e-4;
        if (both && !inside) {
            bands.push_back({column, column});
        } else if (both) {
            bands.back().last = column;
        }
        inside = both;
    }
    return bands;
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

// The mean of the values within kCentralSpread of their median: as robust as the median to
// bins far off (what moves, a finger), and steadier where the bins spread evenly (the median
// alone can jump between neighbouring bins when the samples they use change a little).
double centralMean(std::vector<double>& values) {
    const double centre = median(values);
    double sum = 0.0;
    int count = 0;
    for (double value : values) {
        if (std::abs(value - centre) <= kCentralSpread) {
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
    for (const Band& band : blendBands(lookup, width)) {
        for (int bin = 0; bin < kOverlapPolarBins; ++bin) {
            for (int down = 0; down < kSamplesDown; ++down) {
                const double polar = kPi * (bin + (down + 0.5) / kSamplesDown) / kOverlapPolarBins;
                for (int across = 0; across < kSamplesAcross; ++across) {
                    const double column =
                        band.first + (band.last + 1 - band.first) * (across + 0.5) / kSamplesAcross;
                    // The meshes' pixel frame mirrors the azimuth: px = w/2 - azimuth w / 2 pi.
                    const double azimuth = (width / 2.0 - (column - width / 2.0)) / width * 2 * kPi;
                    float uv[4];
                    lookup.coordinates(std::sin(polar) * std::cos(azimuth),
                                       std::sin(polar) * std::sin(azimuth), std::cos(polar), uv);
                    const bool inFrame =
                        std::all_of(uv, uv + 4, [](float c) { return c >= 0.0f && c <= 1.0f; });
                    if (!inFrame) {
                        uv[0] = -1.0f;
                    }
                    samples.coordinates.insert(samples.coordinates.end(), uv, uv + 4);
                }
            }
            ++samples.bins;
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

bool overlapLogRatios(const OverlapStatistics& statistics, double logRatio[3]) {
    const float smallestCount = kOverlapSmallestShare * kOverlapSamplesPerBin;
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<double> ratios;
        for (const OverlapBin& bin : statistics.bins) {
            if (bin.count >= smallestCount && bin.level[0][channel] > 0.0f &&
                bin.level[1][channel] > 0.0f) {
                ratios.push_back(
                    std::log(static_cast<double>(bin.level[1][channel]) / bin.level[0][channel]));
            }
        }
        if (ratios.size() < 3) {
            return false;
        }
        logRatio[channel] = centralMean(ratios);
    }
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

void ExposureFollower::follow(const double logRatio[3]) {
    if (!hasState) {
        std::copy(logRatio, logRatio + 3, logRatios);
        hasState = true;
        jumpSeen = false;
        return;
    }
    double change = 0.0;
    for (int channel = 0; channel < 3; ++channel) {
        change = std::max(change, std::abs(logRatio[channel] - logRatios[channel]));
    }
    if (change > kExposureCutLog) {
        if (jumpSeen) {
            std::copy(logRatio, logRatio + 3, logRatios);
            jumpSeen = false;
        } else {
            jumpSeen = true;
        }
        return;
    }
    jumpSeen = false;
    for (int channel = 0; channel < 3; ++channel) {
        logRatios[channel] += kExposureFollowRate * (logRatio[channel] - logRatios[channel]);
    }
}

void ExposureFollower::reset() {
    hasState = false;
    jumpSeen = false;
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

void ExposureControl::setMatching(bool on) {
    if (on && !matchingOn) {
        follower.reset();
    }
    matchingOn = on;
}

void ExposureControl::feed(const OverlapStatistics& statistics) {
    double logRatio[3];
    // A ratio that is not finite (a level of 0 slipping through) never reaches the gains.
    if (matchingOn && overlapLogRatios(statistics, logRatio) &&
        std::all_of(logRatio, logRatio + 3, [](double ratio) { return std::isfinite(ratio); })) {
        follower.follow(logRatio);
    }
}

LensGains ExposureControl::gains() const {
    if (!matchingOn) {
        return requested;
    }
    if (!follower.started()) {
        return LensGains{};
    }
    return gainsForLogRatios(follower.state());
}

}  // namespace vantorix
