// One fisheye lens as a pair of mappings between directions and points of the camera frame,
// written as a forward/inverse pair like the projections of a remapping filter. Directions are
// in the lens's mesh frame: the frame in which the stitcher's lens mesh expresses the
// direction of each of its vertices, where (-1, 0, 0) is the lens's axis when its three
// calibration angles are 0 and +z is the panorama's zenith. Frame points are in pixels of the
// calibration frame, x from the first column, y from the first row in memory.
//
//   forward: d  -> d' = O d (O: quarter turn about y, then rotation2 about y, rotation1 about z,
//                rotation3 about x) -> angle off the axis t and around it p -> radius
//                r = radius P(t) / P(H/2), at most the circle -> (cx + r cos p, cy + r sin p)
//   inverse: (x, y) -> r, p -> t = P^-1(r P(H/2) / radius) -> d' -> d = O^T d'
//
// P is the lens type's radial polynomial, or for a fisheye family (codes 16 to 18) its
// projection: t, 2 sin(t / 2) or 2 tan(t / 2) with t in radians, and H the calibrated field of
// view; the families' inverses are closed forms.
#ifndef VANTORIX_TOOLS_FISHEYEMAPPING_H
#define VANTORIX_TOOLS_FISHEYEMAPPING_H

#include "Calibration.h"
#include "LensTypes.h"
#include "Turn.h"

struct Direction {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct FramePoint {
    double x = 0.0;
    double y = 0.0;
};

class FisheyeMapping {
public:
    explicit FisheyeMapping(const vantorix::LensParams& lens);

    // Forward: where the lens puts a direction. Directions more than halfFieldOfView() off
    // the axis land on the circle, as in the stitcher's mesh.
    FramePoint toFrame(const Direction& direction) const;
    // Inverse: the unit direction that a frame point sees; false outside the circle.
    bool toDirection(const FramePoint& point, Direction& direction) const;

    // The radial polynomial of the lens type, x in degrees off the axis.
    double radialPolynomial(double degrees) const;
    // Its inverse on [0, halfFieldOfView()]: the angle whose polynomial value is `value`
    // (values below P(0) give 0, above P(H/2) give H/2).
    double inverseRadialPolynomial(double value) const;
    double halfFieldOfView() const { return halfField; }

private:
    // Derivative of radialPolynomial, for the Newton steps of the inverse.
    double radialSlope(double degrees) const;
    // The angle in degrees whose family projection is value.
    double inverseFamilyProjection(double value) const;

    vantorix::LensParams lens;
    vantorix::LensFamily family;
    double coefficients[vantorix::kPolynomialTerms];  // of the powers 0 to 4
    double halfField;
    double rimValue;   // P(H/2)
    Turn orientation;  // O
};

#endif
