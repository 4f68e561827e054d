// The median the calibration's robust fits share: of the circle's rim falls, of the residuals
// their weights are scaled by, of the overlap's differences. For an even count the upper of
// the two middle values, which the fits' tolerances were set with.
#ifndef VANTORIX_CALIBRATE_MEDIAN_H
#define VANTORIX_CALIBRATE_MEDIAN_H

#include <vector>

// 0 for no values.
double median(std::vector<double> values);

#endif
