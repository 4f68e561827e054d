// Exposure matching: how the two lenses' levels are compared where both see the same
// directions, and how the gains that even them out are followed from frame to frame. Pure CPU
// code. A pipeline measures each frame at the sample points of the overlap (the OpenGL
// pipelines in a small pass, the CPU pipeline with measureOverlap), hands the bin statistics
// to ExposureControl::feed, and applies ExposureControl::gains() to the next frame it draws.
#ifndef VANTORIX_EXPOSUREMATCH_H
#define VANTORIX_EXPOSUREMATCH_H

#include <cstdint>
#include <vector>

#include "DirectLookup.h"
#include "ExposureGains.h"

namespace vantorix {

// The overlap is cut into bins: each blend band of the Blended layout into kOverlapPolarBins
// spans of polar angle, each bin sampled at kOverlapSamplesPerBin directions (8 across the band
// by 8 down the span). A bin's statistic is each lens's mean level over the samples that both
// lenses show usably; the gains come from the bins near the median of all, so a moving object or
// a finger in front of one lens spoils a few bins, which are left out.
constexpr int kOverlapPolarBins = 16;
constexpr int kOverlapSamplesPerBin = 64;
// A sample is used when every channel of both lenses lies within these codes (out of 255),
// clear of black, where a ratio is noise, and of clipped highlights, where it is not the
// exposure's, and when the lenses' luminances differ by no more than kOverlapLargestRatio,
// beyond which they do not show the same thing.
constexpr float kOverlapDarkestCode = 8.0f;
constexpr float kOverlapBrightestCode = 247.0f;
constexpr float kOverlapLargestRatio = 4.0f;
// A bin counts when at least this share of its samples was used.
constexpr float kOverlapSmallestShare = 0.25f;

// The sample points: per bin, kOverlapSamplesPerBin records of lens 0's and lens 1's texture
// coordinates in the camera frame (u, v; v from the first row in memory). A record whose u is
// negative is no sample.
struct OverlapSamples {
    int bins = 0;
    std::vector<float> coordinates;  // bins * kOverlapSamplesPerBin * 4
};

// The sample points of a Blended layout (at any panorama height): its blend bands, where both
// lenses contribute, in the lens coordinates that the direct pipeline's lookup gives.
OverlapSamples overlapSamples(const DirectLayout& blended);

// One frame's measurement: per bin, the mean linear level of each lens and the samples used.
struct OverlapBin {
    float level[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float count = 0.0f;
};
struct OverlapStatistics {
    std::vector<OverlapBin> bins;
};

// The measurement on a BGR frame in the host's layout, sampled bilinearly as the OpenGL pass
// samples the frame texture.
OverlapStatistics measureOverlap(const OverlapSamples& samples, const uint8_t* bgr, int width,
                                 int height);
// The same measurement of bins [fromBin, toBin) alone, into statistics.bins (samples.bins
// bins, those to be measured as OverlapBin{}), so that bins may be measured on several threads.
void measureOverlapBins(const OverlapSamples& samples, const uint8_t* bgr, int width, int height,
                        int fromBin, int toBin, OverlapStatistics& statistics);

// Per channel, the mean of log(lens 1 level / lens 0 level) over the counting bins within 10 %
// of the median of all of them (what moves spoils bins far off, which are left out); false when
// fewer than three bins count (a black or blown-out frame), and the ratio is then unknown.
bool overlapLogRatios(const OverlapStatistics& statistics, double logRatio[3]);

// The gains that even out lenses whose levels differ by logRatio: each lens is moved half way,
// so that the level of the whole stays where it was. Within the accepted range.
LensGains gainsForLogRatios(const double logRatio[3]);

// The measured ratios followed over frames, in log units per channel. A change of less than
// kExposureCutLog moves the state by kExposureFollowRate of the way (exponential smoothing:
// a still scene settles and does not flicker, noise is damped); a larger change seen in two
// frames running is a cut or an exposure step, and the state takes the new value at once. A
// single odd frame (a flash) is held back.
constexpr double kExposureFollowRate = 0.5;
constexpr double kExposureCutLog = 0.08;

class ExposureFollower {
public:
    // A frame's ratios; the first one after a reset is taken as it is.
    void follow(const double logRatio[3]);
    void reset();
    bool started() const { return hasState; }
    const double* state() const { return logRatios; }

private:
    bool hasState = false;
    bool jumpSeen = false;
    double logRatios[3] = {0.0, 0.0, 0.0};
};

// What a handle holds of exposure: the gains a host set, whether matching is on, and the
// followed measurement. gains() is what the next frame is drawn with.
class ExposureControl {
public:
    // Refused, with a log line naming the value, when a gain is not finite or out of range;
    // nothing changes then.
    bool setLensGains(const float gains[6]);
    // Turning matching on starts the follower afresh.
    void setMatching(bool on);
    bool matching() const { return matchingOn; }
    // Whether a frame needs any exposure work: matching, or gains other than 1.
    bool active() const { return matchingOn || !requested.isIdentity(); }
    // A frame's measurement, while matching is on; a frame with too few usable bins keeps the
    // gains as they were.
    void feed(const OverlapStatistics& statistics);
    // Whether the follower has a value yet (the first measurement after matching was turned
    // on): a pipeline waits for that one instead of drawing the frame unmatched.
    bool followerStarted() const { return follower.started(); }
    // Matching on: the followed gains (1 until the first measurement); off: the set ones.
    LensGains gains() const;

private:
    LensGains requested;
    bool matchingOn = false;
    ExposureFollower follower;
};

}  // namespace vantorix

#endif
