// The three radial polynomials (angle in degrees to a radius in arbitrary units, only their
// ratio to the value at the rim matters) rise monotonically from 0 to the rim angle, so the
// inverse is found by Newton steps kept inside a shrinking bracket: fast where the polynomial
// is well-behaved, and never lost where it flattens.
#include "LensModel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double halfFieldFor(int lensType) {
    switch (lensType) {
        case 2:
            return 105.0;
        case 5:
            return 110.0;
        default:
            return 118.0;
    }
}

}  // namespace

LensModel::LensModel(const vantorix::LensParams& lensIn)
    : lens(lensIn), halfField(halfFieldFor(lensIn.lensType)) {
    rimValue = radialPolynomial(halfField);
    // A direction is turned about x by rotation3 first, then about z by rotation1, then about
    // y by 90 degrees plus rotation2.
    orientation = product(turnAboutY(90.0 + static_cast<double>(lens.rotation2)),
                          product(turnAboutZ(lens.rotation1), turnAboutX(lens.rotation3)));
}

double LensModel::radialPolynomial(double x) const {
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    switch (lens.lensType) {
        case 2:
            return 0.0192 * x - 7.897e-6 * x2 - 1.045e-7 * x3 - 2.494e-9 * x4;
        case 5:
            return 0.0169 * x - 3.77e-5 * x2 + 6.883e-7 * x3 - 4.166e-9 * x4;
        default:
            return 0.0007 + 0.0183 * x + 8.474e-6 * x2 - 5.955e-7 * x3 + 1.014e-9 * x4;
    }
}

double LensModel::radialSlope(double x) const {
    const double x2 = x * x;
    const double x3 = x2 * x;
    switch (lens.lensType) {
        case 2:
            return 0.0192 - 2.0 * 7.897e-6 * x - 3.0 * 1.045e-7 * x2 - 4.0 * 2.494e-9 * x3;
        case 5:
            return 0.0169 - 2.0 * 3.77e-5 * x + 3.0 * 6.883e-7 * x2 - 4.0 * 4.166e-9 * x3;
        default:
            return 0.0183 + 2.0 * 8.474e-6 * x - 3.0 * 5.955e-7 * x2 + 4.0 * 1.014e-9 * x3;
    }
}

double LensModel::inverseRadialPolynomial(double value) const {
    double low = 0.0;
    double high = halfField;
    if (value <= radialPolynomial(low)) {
        return low;
    }
    if (value >= rimValue) {
        return high;
    }
    double x = halfField * value / rimValue;
    for (int step = 0; step < 100; ++step) {
        const double residual = radialPolynomial(x) - value;
        if (residual == 0.0) {
            return x;
        }
        if (residual > 0.0) {
            high = x;
        } else {
            low = x;
        }
        const double slope = radialSlope(x);
        double next = slope > 0.0 ? x - residual / slope : 0.5 * (low + high);
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        if (std::fabs(next - x) <= 1e-13 * std::max(1.0, x)) {
            return next;
        }
        x = next;
    }
    return x;
}

FramePoint LensModel::toFrame(const Direction& d) const {
    const double lx =
        orientation.m[0][0] * d.x + orientation.m[0][1] * d.y + orientation.m[0][2] * d.z;
    const double ly =
        orientation.m[1][0] * d.x + orientation.m[1][1] * d.y + orientation.m[1][2] * d.z;
    const double lz =
        orientation.m[2][0] * d.x + orientation.m[2][1] * d.y + orientation.m[2][2] * d.z;
    const double offAxis = std::min(std::atan2(std::hypot(lx, ly), lz) * 180.0 / kPi, halfField);
    const double around = std::atan2(ly, lx);
    const double r = lens.radius * radialPolynomial(offAxis) / rimValue;
    return {lens.centerX + r * std::cos(around), lens.centerY + r * std::sin(around)};
}

bool LensModel::toDirection(const FramePoint& point, Direction& d) const {
    const double dx = point.x - lens.centerX;
    const double dy = point.y - lens.centerY;
    const double r = std::hypot(dx, dy);
    if (!(lens.radius > 0.0f) || r > lens.radius) {
        return false;
    }
    const double offAxis = inverseRadialPolynomial(r / lens.radius * rimValue) * kPi / 180.0;
    const double around = std::atan2(dy, dx);
    const double lx = std::sin(offAxis) * std::cos(around);
    const double ly = std::sin(offAxis) * std::sin(around);
    const double lz = std::cos(offAxis);
    // O is a rotation: its inverse is its transpose.
    d.x = orientation.m[0][0] * lx + orientation.m[1][0] * ly + orientation.m[2][0] * lz;
    d.y = orientation.m[0][1] * lx + orientation.m[1][1] * ly + orientation.m[2][1] * lz;
    d.z = orientation.m[0][2] * lx + orientation.m[1][2] * ly + orientation.m[2][2] * lz;
    return true;
}
