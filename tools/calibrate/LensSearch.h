// Choosing the lens: the step of the calibration between the circles and the confidence. Each
// lens model named (the fixed types 2, 4 and 5 and the fisheye families with their field of
// view) is fitted to the overlap coarse to fine: the fixed types each with a search over the
// whole turn of lens 1, the families with their field of view stepped through on a coarse
// level and narrowed down on finer ones; all are ranked by the
// agreement of the overlap at a quarter of the frame's size, and only the best is fitted at
// full size; the models are fitted side by side, a thread each. Pure functions of the frames'
// pyramid, no state.
#ifndef VANTORIX_CALIBRATE_LENSSEARCH_H
#define VANTORIX_CALIBRATE_LENSSEARCH_H

#include <functional>
#include <string>
#include <vector>

#include "OverlapMatch.h"

struct LensSearchSettings {
    // Both circles and lens 0's angles as they are to be used; lens 1's angles and a family's
    // field of view are where the search starts when `haveStart` is set.
    vantorix::Calibration calibration;
    std::vector<int> lensTypes;    // to rank; the best wins
    bool haveStart = false;        // lens 1 near the start, not anywhere about its axis
    bool keepFieldOfView = false;  // a family's field of view as in the start, not searched
    double noise = 1.0;            // of the frames' grey levels
    // Called before each fit with how many of the search's fits are done, of how many, and
    // what is being fitted.
    std::function<void(int done, int total, const std::string& what)> progress;
};

// How far from the start's field of view a family's is searched, degrees either way.
constexpr double kFieldOfViewReach = 10.0;

struct TypeTrial {
    int lensType = 0;
    OrientationFinding orientation;
    double fieldOfView = 0.0;     // of a fisheye family, as found; 0 for the other types
    double agreement = 0.0;       // the correlation the types are ranked by
    double agreementScale = 1.0;  // of the level it was measured on, against the frame
    double seconds = 0.0;         // spent on this type
};

// One trial per lens type, the chosen one first and fitted at full size.
std::vector<TypeTrial> searchLens(const FramePyramid& pyramid, const LensSearchSettings& settings);

#endif
