// The limits and why they stand where they do are in the table below; the figures come from
// OverlapMatch's measurement of the final answer on the full-size level, never from a coarser
// level, where a wrong answer can still agree well (a smooth scene, a blurred seam) and the
// correlation read there once let wrong answers through.
#include "CalibrationConfidence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The offset across the band: right answers measured -0.15 to +0.23 deg on the simulated
// cameras of the tables and -0.19 on the real city frame; lens 1 a degree off gave 1.04-1.08,
// a field of view 2 degrees off 2.2-3.5 and 5 degrees off 5.8-6.3, the wrong family 4-6, and
// the garden frame's disagreeing lenses -6.05. 0.6 deg keeps clear of both.
//
// Below a sixth of the band with detail above the noise, the few features left decide the
// angles alone, and the simulated dark, smooth scenes measured showed errors of tenths of a
// degree that the spread between sectors did not reveal.
const ConfidenceLimits kConfidenceLimits{
    0.16,  // textured share
    0.35,  // full-size correlation
    0.05,  // step left, degrees
    0.1,   // uncertainty, degrees
    0.6,   // offset across the band, degrees
};

namespace {

template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[300];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

ConfidenceDecision decideConfidence(const OrientationFinding& finding,
                                    const ConfidenceLimits& limits) {
    ConfidenceDecision decision;
    const double correlation =
        finding.levelCorrelations.empty() ? kNotMeasured : finding.levelCorrelations.front();
    const double worst =
        std::max({finding.uncertainty[0], finding.uncertainty[1], finding.uncertainty[2]});
    std::string byLevel;
    for (const double each : finding.levelCorrelations) {
        byLevel += each <= -1.0 ? " -" : format(" %.2f", each);  // -1: no cell seen by both
    }
    const std::string acrossTheBand =
        std::isnan(finding.radialOffset)
            ? std::string("lens 0 off lens 1 across the band: no sector agrees clearly")
            : format("lens 0 off lens 1 across the band %+.2f deg (at most %.2f)",
                     finding.radialOffset, limits.largestRadialOffset);
    decision.figures =
        "correlation by level from full size:" + byLevel + "; " +
        format(
            "full-size correlation %.3f (at least %.2f), %.0f %% textured (at least %.0f %%), "
            "step left %.3f deg (at most %.2f), +/- %.3f deg (at most %.2f), ",
            correlation, limits.leastFullSizeCorrelation, 100.0 * finding.texturedFraction,
            100.0 * limits.leastTexturedFraction, finding.remainingStep,
            limits.largestRemainingStep, worst, limits.largestUncertainty) +
        acrossTheBand;
    if (finding.finestLevel != 0 || correlation == kNotMeasured) {
        decision.problem = "the overlap was not measured at the frame's own size";
    } else if (finding.texturedFraction < limits.leastTexturedFraction) {
        decision.problem = format(
            "the overlap has too little texture to turn lens 1 by: %.0f %% of the band "
            "shows detail above the noise, %.0f %% needed",
            100.0 * finding.texturedFraction, 100.0 * limits.leastTexturedFraction);
    } else if (!(correlation >= limits.leastFullSizeCorrelation)) {
        decision.problem = format(
            "the lenses do not agree in the overlap: correlation %.2f at the frame's own size "
            "after the fit, %.2f needed",
            correlation, limits.leastFullSizeCorrelation);
    } else if (!(finding.remainingStep <= limits.largestRemainingStep)) {
        decision.problem = format(
            "the fit has not settled: it would still move lens 1 by %.2f degrees (at most %.2f)",
            finding.remainingStep, limits.largestRemainingStep);
    } else if (!(worst <= limits.largestUncertainty)) {
        decision.problem =
            format("lens 1's angles are uncertain: +/- %.2f degrees (more than %.2f)", worst,
                   limits.largestUncertainty);
    } else if (std::fabs(finding.radialOffset) > limits.largestRadialOffset) {
        decision.problem = format(
            "the lens model does not fit the overlap: lens 0's picture lies %.2f degrees %s "
            "lens 1's across the band (at most %.2f), as a wrong field of view or lens type leaves "
            "it",
            std::fabs(finding.radialOffset), finding.radialOffset > 0.0 ? "outside" : "inside",
            limits.largestRadialOffset);
    } else {
        decision.confident = true;
    }
    return decision;
}
