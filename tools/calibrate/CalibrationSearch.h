// The whole calibration of a camera from its frames: the image circles of every frame,
// combined into one pair and checked for agreement, then lens 1's angles from the overlap,
// for one lens type or the best of several. The result says how sure it is and, when it is
// not, why. Pure functions of the frames' grey levels, no state.
#ifndef VANTORIX_CALIBRATE_CALIBRATIONSEARCH_H
#define VANTORIX_CALIBRATE_CALIBRATIONSEARCH_H

#include <string>
#include <vector>

#include "Calibration.h"
#include "CircleFit.h"
#include "LuminancePlane.h"
#include "OverlapMatch.h"

struct SearchSettings {
    // Lens types to try; the one whose overlap agrees best wins.
    std::vector<int> lensTypes{vantorix::kDefaultLensType};
    LensAngles lens0;        // lens 0's angles, kept as given
    bool haveStart = false;  // lens 1's angles near `lens1Start`, not anywhere about its axis
    LensAngles lens1Start;
    double startFieldOfView = 0.0;  // of a fisheye family, from the start; 0: searched
};

struct TypeTrial {
    int lensType = 0;
    OrientationFinding orientation;
    double fieldOfView = 0.0;     // of a fisheye family, as found; 0 for the other types
    double agreement = 0.0;       // the correlation the types are ranked by
    double agreementScale = 1.0;  // of the level it was measured on, against the frame
    double seconds = 0.0;         // spent on this type
    size_t fits = 0;              // the index of its fit's settings, within the search
};

struct CalibrationResult {
    bool confident = false;
    std::string problem;  // what was missing or uncertain, when not confident
    std::vector<CirclePair> circlesPerFrame;
    Circle circles[2];            // combined over the frames
    double circleSpread[2] = {};  // largest distance of one frame's centre from the combined
    bool circlesFound = false;
    std::vector<TypeTrial> trials;  // one per lens type tried, the chosen one first
    vantorix::Calibration calibration;
    double noise = 0.0;          // of the surround, grey levels
    double circleSeconds = 0.0;  // spent on the circles
};

CalibrationResult searchCalibration(const std::vector<LuminancePlane>& frames,
                                    const SearchSettings& settings);

// The calibration string: "2_" then per lens radius, centre x, centre y and the three angles,
// then the frame size and the lens type, and a fisheye family's field of view. Pixels and the
// field of view with two decimals, angles with three, trailing zeros dropped.
std::string calibrationText(const vantorix::Calibration& calibration);

#endif
