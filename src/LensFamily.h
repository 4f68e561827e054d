// The classic fisheye projections as lens types whose field of view the calibration gives:
// equidistant (radius proportional to the angle off the axis), equisolid (to the sine of half
// the angle) and stereographic (to the tangent of half the angle). The lens mesh turns an angle
// into a radius on the image circle with them; the layout of the panorama takes its overlaps
// and its fade from the field of view.
#ifndef VANTORIX_LENSFAMILY_H
#define VANTORIX_LENSFAMILY_H

#include <cstdint>

#include "LensTypes.h"

namespace vantorix {

constexpr LensFamily lensFamilyOf(int32_t lensType) { return lensTypeFor(lensType).family; }

constexpr bool isLensFamily(int32_t lensType) { return lensFamilyOf(lensType) != LensFamily::none; }

// The family's projection at an angle off the axis, in degrees: the distance from the circle's
// centre in units of the focal length. Only its ratio to the value at the half field of view
// is used, as the radius of the circle stands for that angle.
double familyProjection(LensFamily family, double offAxisDegrees);

}  // namespace vantorix

#endif
