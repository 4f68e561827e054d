// The report picture of a calibration: the first frame with the fitted rims drawn on it (the
// circle in green, or in magenta the best candidate of a rim that was not accepted; the rim
// points the fit kept in yellow, those it set aside in red), and
// under it the overlap band as lens 0 sees it, as lens 1 sees it, and their difference after
// each is brought to the same mean and contrast (grey where they agree), so that a person sees
// at a glance whether the circles sit on the rims and the two lenses line up.
#ifndef VANTORIX_CALIBRATE_CALIBRATIONREPORT_H
#define VANTORIX_CALIBRATE_CALIBRATIONREPORT_H

#include "CalibrationSearch.h"
#include "Image.h"

Image reportPicture(const Image& frame, const CalibrationResult& result);

#endif
