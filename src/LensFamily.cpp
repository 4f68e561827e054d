/*
 * Converts degrees off the axis to radians once, then applies the family's closed formula.
 */
#include "LensFamily.h"

#include <cmath>

namespace vantorix {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double familyProjection(LensFamily family, double offAxisDegrees) {
    const double angle = offAxisDegrees * kPi / 180.0;
    switch (family) {
        case LensFamily::equidistant:
            return angle;
        case LensFamily::equisolid:
            return 2.0 * std::sin(angle / 2.0);
        case LensFamily::stereographic:
            // Grows without bound towards 180 degrees off the axis; 90 degrees gives 2.0.
            return 2.0 * std::tan(angle / 2.0);
        case LensFamily::none:
            break;
    }
    // Reached for none, whose lenses LensProjection::radialPolynomial sends to their polynomial
    // instead.
    return 0.0;
}

}  // namespace vantorix
