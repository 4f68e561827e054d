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

// The overlap is cut into bins: each of its two bands (the directions both lenses see, either
// side of the camera) into kOverlapColumns columns from one lens's rim to the other's, each
// column into kOverlapPolarBins spans of polar angle, each bin sampled at kOverlapSamplesPerBin
// directions (8 across the column by 8 down the span). A bin's statistic is each lens's mean
// level over the samples that both lenses show usably. How deep a bin lies in each lens's rim
// tells the lenses' exposure apart from their fall-off towards the rim: the ratio of the
// lenses' levels changes across the band as each lens darkens towards its rim, and not with
// the exposure. The bins of like depth are reduced together, and those near their median count,
// so a moving object or a finger in front of one lens spoils a few bins, which are left out.
constexpr int kOverlapColumns = 8;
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
// The largest fall-off a measurement gives, as -log of the share kept at the rim's outer edge.
constexpr double kLargestRimLoss = 1.3862943611198906;  // log(4): kLargestLensFallOff

// The sample points: per bin, kOverlapSamplesPerBin records of lens 0's and lens 1's texture
// coordinates in the camera frame (u, v; v from the first row in memory). A record whose u is
// negative is no sample. Per bin also, per lens, the mean of s^2 over its samples, s the
// sample's position across that lens's rim ring (LensRims): where the bin lies in each lens's
// fall-off. A band's rims need not run along its columns (a lens turned about its axis tilts
// them), so a column's bins may lie at different depths.
struct OverlapSamples {
    int bins = 0;
    std::vector<float> coordinates;  // bins * kOverlapSamplesPerBin * 4
    std::vector<float> rimDepth;     // bins * 2
    LensRims rims;
};

// The sample points of a Blended layout (at any panorama height): the directions both lenses
// read, in the lens coordinates that the direct pipeline's lookup gives, and the lenses' rims.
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

// What a frame's overlap shows, per channel: the exposure ratio, log(lens 1 / lens 0) where
// both lenses are equally deep in their rims, and the fall-off, -log of the share of light each
// lens keeps at its rim's outer edge (both lenses alike: one camera's lenses are one design).
// The counting bins are sorted by the difference of the lenses' rim depths and cut into
// kOverlapDepthGroups groups of as many bins; per group, the mean of log(lens 1 / lens 0) over
// the bins near the group's median; across the groups, a straight line in the depth
// difference, fitted by least squares with the groups far off it left out. The fall-off is the
// line's slope, never below 0 (a lens does not brighten towards its rim) nor beyond
// kLargestRimLoss; the ratio is the mean, near their median, of the bins about equally deep in
// both rims with the fall-off taken off, where the blend band lies (or the line's offset when
// they are too few or lie more than 10 % off it). When the groups do not spread over the rims (a
// scene too dark in most of them) it is unknown and the ratio is the mean of all bins near their
// median. False when fewer than three bins count (a black or blown-out frame): nothing is known
// then.
constexpr int kOverlapDepthGroups = 8;
struct OverlapFit {
    double logRatio[3] = {0.0, 0.0, 0.0};
    double rimLoss[3] = {0.0, 0.0, 0.0};
    bool rimKnown = false;
};
bool fitOverlap(const OverlapSamples& samples, const OverlapStatistics& statistics,
                OverlapFit& fit);

// The gains that even out lenses whose levels differ by logRatio: each lens is moved half way,
// so that the level of the whole stays where it was. Within the accepted range.
LensGains gainsForLogRatios(const double logRatio[3]);

// The measured ratios followed over frames, in log units per channel. A change of less than
// kExposureCutLog moves the state by kExposureFollowRate of the way (exponential smoothing:
// a still scene settles and does not flicker, noise is damped); a larger change seen in two
// frames running is a cut or an exposure step, and the state takes the new value at once. A
// single odd frame (a flash) is held back. The fall-off belongs to the lenses, not to the
// exposure: it moves kRimFollowRate of the way each frame, and does not jump at a cut.
constexpr double kExposureFollowRate = 0.5;
constexpr double kExposureCutLog = 0.08;
constexpr double kRimFollowRate = 0.25;

class ExposureFollower {
public:
    // A frame's fit; the first one after a reset is taken as it is.
    void follow(const OverlapFit& fit);
    void reset();
    bool started() const { return hasState; }
    const double* state() const { return logRatios; }
    const double* rimState() const { return rimLosses; }

private:
    bool hasState = false;
    bool jumpSeen = false;
    double logRatios[3] = {0.0, 0.0, 0.0};
    double rimLosses[3] = {0.0, 0.0, 0.0};
};

// What a handle holds of exposure: the gains and fall-off a host set, whether matching is on,
// and the followed measurement. gains() is what the next frame is drawn with.
class ExposureControl {
public:
    // Refused, with a log line naming the value, when a gain is not finite or out of range;
    // nothing changes then.
    bool setLensGains(const float gains[6]);
    // The same for the fall-off.
    bool setLensFallOff(const float fallOff[6]);
    // Turning matching on starts the follower afresh.
    void setMatching(bool on);
    bool matching() const { return matchingOn; }
    // Whether a frame needs any exposure work: matching, or gains other than 1 or a fall-off.
    bool active() const { return matchingOn || !requested.isIdentity(); }
    // Whether the lenses' rims are needed: matching, or a fall-off set.
    bool needsRims() const { return matchingOn || requested.hasFallOff(); }
    // A frame's measurement at samples, while matching is on; a frame with too few usable bins
    // keeps the gains as they were.
    void feed(const OverlapSamples& samples, const OverlapStatistics& statistics);
    // Whether the follower has a value yet (the first measurement after matching was turned
    // on): a pipeline waits for that one instead of drawing the frame unmatched.
    bool followerStarted() const { return follower.started(); }
    // Matching on: the followed gains and fall-off (none until the first measurement); off: the
    // set ones.
    LensGains gains() const;

private:
    LensGains requested;
    bool matchingOn = false;
    ExposureFollower follower;
};

}  // namespace vantorix

#endif
