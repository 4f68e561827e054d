// The whole calibration of a camera from its frames: the image circles of every frame,
// combined into one pair and checked for agreement, then the lens and lens 1's angles from the
// overlap (LensSearch.h), then the decision whether to trust them (CalibrationConfidence.h),
// then, when wanted, the whole camera stood upright (CameraLevel.h).
// The result says how sure it is and, when it is not, why. Pure functions of the frames' grey
// levels, no state.
#ifndef VANTORIX_CALIBRATE_CALIBRATIONSEARCH_H
#define VANTORIX_CALIBRATE_CALIBRATIONSEARCH_H

#include <functional>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CalibrationConfidence.h"
#include "CameraLevel.h"
#include "CircleFit.h"
#include "LensSearch.h"
#include "LuminancePlane.h"
#include "OverlapMatch.h"

struct SearchSettings {
    // Lens types to try; the one whose overlap agrees best wins.
    std::vector<int> lensTypes{vantorix::kDefaultLensType};
    LensAngles lens0;        // lens 0's angles, kept as given
    bool haveStart = false;  // lens 1's angles near `lens1Start`, not anywhere about its axis
    LensAngles lens1Start;
    double startFieldOfView = 0.0;  // of a fisheye family, from the start
    bool keepFieldOfView = false;   // the start's field of view kept, not searched near it
    bool level = false;             // the camera stood upright at the end (CameraLevel.h)
    // Called before each fit of the lens search (LensSearch.h).
    std::function<void(int done, int total, const std::string& what)> progress;
};

struct CalibrationResult {
    bool confident = false;
    std::string problem;  // what was missing or uncertain, when not confident
    std::vector<CirclePair> circlesPerFrame;
    Circle circles[2];            // combined over the frames
    double circleSpread[2] = {};  // largest distance of one frame's centre from the combined
    bool circlesFound = false;
    std::vector<TypeTrial> trials;  // one per lens type tried, the chosen one first
    ConfidenceDecision confidence;  // of the chosen one's answer
    LevelFinding level;             // when levelled
    vantorix::Calibration calibration;
    double noise = 0.0;          // of the surround, grey levels
    double circleSeconds = 0.0;  // spent on the circles
};

// The circles of `result.circlesPerFrame` combined into `result.circles` and
// `result.circleSpread`; false, with the problem, when a frame has none or a frame's circle
// lies further from the combined one than 0.25 % of its radius (at least a pixel, or four of
// the fits' spreads if larger).
bool combineCircles(CalibrationResult& result);

CalibrationResult searchCalibration(const std::vector<LuminancePlane>& frames,
                                    const SearchSettings& settings);

// The calibration string: "2_" then per lens radius, centre x, centre y and the three angles,
// then the frame size and the lens type, and a fisheye family's field of view. Pixels and the
// field of view with two decimals, angles with three, trailing zeros dropped.
std::string calibrationText(const vantorix::Calibration& calibration);

#endif
