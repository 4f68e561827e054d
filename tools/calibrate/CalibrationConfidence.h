// Whether a calibration is to be trusted: the last step of the calibration, after lens 1's
// angles are fitted. It reads the figures of the final answer at the frame's own size (how well
// both lenses agree there, how far the fit would still move lens 1, how uncertain its angles
// are, how much of the overlap shows detail) and accepts the answer only when every figure is
// within the limits measured on simulated cameras, right and deliberately wrong, and on real
// frames. Pure functions, no state.
#ifndef VANTORIX_CALIBRATE_CALIBRATIONCONFIDENCE_H
#define VANTORIX_CALIBRATE_CALIBRATIONCONFIDENCE_H

#include <string>

#include "OverlapMatch.h"

// The limits an answer must keep.
struct ConfidenceLimits {
    double leastTexturedFraction;
    double leastFullSizeCorrelation;  // of the overlap's detail at the frame's own size
    double largestRemainingStep;      // degrees the fit would still move lens 1
    double largestUncertainty;        // degrees, one standard deviation of any angle
    double largestRadialOffset;       // degrees between both lenses' pictures across the band
};

extern const ConfidenceLimits kConfidenceLimits;

struct ConfidenceDecision {
    bool confident = false;
    std::string problem;  // the first limit missed, with its figure, when not confident
    std::string figures;  // every figure the decision read, against its limit
};

// The decision on a finding measured at full size (finestLevel 0); a finding of a coarser
// level is never confident.
ConfidenceDecision decideConfidence(const OrientationFinding& finding,
                                    const ConfidenceLimits& limits = kConfidenceLimits);

#endif
