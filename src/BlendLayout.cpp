// The band of a family is found by bisection on its half width. The directions of a band lie
// between the meridians at 90 degrees less and more the half width from a lens mesh's centre;
// the farthest off the lens's axis lie on the outer meridian, which is sampled every degree of
// polar angle on both sides of both lenses, with each lens turned as its calibration says.
#include "BlendLayout.h"

#include <algorithm>
#include <cmath>

#include "LensFamily.h"
#include "LensMesh.h"

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPolarSamples = 180;

// Whether a band of this half width keeps every sample of the outer meridians within limit,
// or no farther out than the seam's own meridian at the same polar angle.
bool bandFits(const Mat4 orientations[2], double halfWidth, double limit) {
    const double seam = kPi / 2.0;
    const double outer = seam + halfWidth * kPi / 180.0;
    for (int lens = 0; lens < 2; ++lens) {
        for (double side : {-1.0, 1.0}) {
            for (int i = 0; i <= kPolarSamples; ++i) {
                const double polar = kPi * i / kPolarSamples;
                const double reach = offAxisDegrees(orientations[lens], kPi + side * outer, polar);
                const double allowed =
                    std::max(limit, offAxisDegrees(orientations[lens], kPi + side * seam, polar));
                if (reach > allowed) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

double blendOverlapDegrees(const Calibration& calibration) {
    const double placement = placementOverlapDegrees(calibration.lens0);
    if (!isLensFamily(calibration.lens0.lensType)) {
        return placement;
    }
    const Mat4 orientations[2] = {lensOrientation(calibration.lens0),
                                  lensOrientation(calibration.lens1)};
    const double limit = calibration.lens0.fieldOfView / 2.0 - kBlendMarginDegrees;
    double fits = kSmallestBlendDegrees / 2.0;
    double fails = placement / 2.0;
    if (bandFits(orientations, fails, limit)) {
        return placement;
    }
    for (int step = 0; step < 24 && fails - fits > 1e-4; ++step) {
        const double middle = 0.5 * (fits + fails);
        (bandFits(orientations, middle, limit) ? fits : fails) = middle;
    }
    return 2.0 * fits;
}

double separateFadeEndDegrees(const LensParams& lens) {
    return lens.fieldOfView / 2.0 - kSeparateFadeMarginDegrees;
}

}  // namespace vantorix
