// Finding the two image circles of a dual-fisheye frame. The surround of the circles is
// measured in the frame's corners. On a copy of the frame shrunk to at most 1400 pixels across
// and lightly smoothed, a first circle per half of the frame comes from the outermost lit
// pixels of its rows and columns (a barrel ring or a halo round the image counts as lit);
// rays cast across that circle list every strong fall of the grey level, and the circle that
// most rays agree on is taken (CircleConsensus.h), so that a finger over the rim, a flare or a
// ring edge is outvoted. On the frame itself the rim is then measured on each ray where that
// circle predicts it, and a robust least-squares circle is fitted to the rim points. Rays
// whose rim would lie beyond the frame's edge or on the other circle are not cast, so circles
// that are cut by the frame or touch each other are measured where they can be seen. Every
// limit is a share of the radius, so a frame scaled up or down gives the same answer in its
// own pixels. Pure functions of the luminance plane, no state.
#ifndef VANTORIX_CALIBRATE_CIRCLEFIT_H
#define VANTORIX_CALIBRATE_CIRCLEFIT_H

#include <string>
#include <vector>

#include "LuminancePlane.h"

struct Circle {
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
};

struct RimPoint {
    double x = 0.0;
    double y = 0.0;
    bool inlier = false;
};

// The level and the noise of the frame outside the circles, grey levels.
struct Surround {
    double level = 0.0;
    double noise = 0.0;
};

struct CircleFinding {
    bool found = false;
    std::string problem;  // what was missing, when not found
    Circle circle;
    std::vector<RimPoint> rimPoints;  // of the last round, for the report
    int raysCast = 0;                 // rays whose rim lies in the frame, off the other circle
    int inliers = 0;                  // rim points that agree with the circle
    double residual = 0.0;            // RMS distance of the inliers from the circle, pixels
    double centreUncertainty = 0.0;   // one standard deviation of the fit, pixels
    double radiusUncertainty = 0.0;
    double contrast = 0.0;  // median fall of the grey level across the rim
    // The best circle the rim points gave, also when it was not accepted (then `circle` holds
    // it, for the report and the message).
    bool haveCandidate = false;
    int rimsSeen = 0;            // rays that show a rim within 4 % of the radius of the circle
    int seenAgreeing = 0;        // of those, the rays whose rim lies on the circle
    double agreeingShare = 0.0;  // inliers / raysCast: the share of the rim that agreed
    double residualLimit = 0.0;  // the largest residual accepted for a circle of this radius
};

struct CirclePair {
    Surround surround;
    CircleFinding lens[2];  // lens 0 in the left half of the frame, lens 1 in the right
    bool found() const { return lens[0].found && lens[1].found; }
};

// Circles through points, least squares of the distances from the circle, the points weighted
// down by their distance (Tukey's biweight) so that stray points drop out; `inlier` is set on
// the points that are kept. Needs three points or more; false when they give no circle.
bool fitCircle(std::vector<RimPoint>& points, Circle& circle, double& residual,
               double& centreUncertainty, double& radiusUncertainty);

Surround measureSurround(const LuminancePlane& frame);

CirclePair findImageCircles(const LuminancePlane& frame);

#endif
