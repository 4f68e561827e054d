// Standing the panorama upright: the step of the calibration after lens 1's angles are found
// and trusted. Straight lines of the world (building edges, poles, door frames) are found in
// both circles with OpenCV's line segment detector; each segment, read through the lens model,
// lies on a great circle of the sphere, and the world's vertical lines all share the vertical
// vanishing direction, which their great circles' normals are perpendicular to. That
// direction is found robustly among the segments (pairs of them propose it, the most agree),
// the brighter of its two ends (the sky) taken as up, and the whole camera (both lenses
// together, lens 1 relative to lens 0 as fitted) turned so that it points to the panorama's
// zenith, with lens 1's axis kept at the panorama's middle. With too few vertical segments the
// sample's convention stands instead: lens 0 turned a quarter about its axis. Pure functions
// of the frame and the calibration, no state.
#ifndef VANTORIX_CALIBRATE_CAMERALEVEL_H
#define VANTORIX_CALIBRATE_CAMERALEVEL_H

#include <string>

#include "Calibration.h"
#include "LuminancePlane.h"
#include "OverlapMatch.h"
#include "Turn.h"

struct LevelFinding {
    bool found = false;  // from the frame's vertical lines; false: the convention
    std::string note;    // what was done, with its figures, or why the convention stands
    vantorix::Calibration calibration;  // both lenses turned upright
    int segments = 0;                   // line segments long enough to use
    int verticalSegments = 0;           // of those, on the vertical found
    double residual = 0.0;              // RMS angle of those off the vertical, degrees
    double uncertainty = 0.0;           // of the vertical, degrees (one standard deviation)
    double skyContrast = 0.0;           // mean level towards up less towards down, grey levels
    double tilt = 0.0;                  // of the camera as it was, degrees off upright
};

// Lens 0's angles of the sample's convention: a quarter turn about its axis.
constexpr LensAngles kUprightConvention{0.0, 0.0, 90.0};

LevelFinding levelCamera(const LuminancePlane& frame, const vantorix::Calibration& calibration);

// The calibration of the same camera when the world is turned by `turn` (a direction w of the
// old world is turn * w in the new one): both lenses' angles changed alike.
vantorix::Calibration turnedCamera(const vantorix::Calibration& calibration, const Turn& turn);

// The angles whose lens orientation (lensOrientation) is `orientation`.
LensAngles anglesOf(const Turn& orientation);

#endif
