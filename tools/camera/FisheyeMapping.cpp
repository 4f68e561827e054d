// The three radial polynomials (angle in degrees to a radius in arbitrary units, only their
// ratio to the value at the rim matters) rise monotonically from 0 to the rim angle, so the
// inverse is found by Newton steps kept inside a shrinking bracket: fast where the polynomial
// is well-behaved, and never lost where it flattens. The fisheye families are written out here
// on their own, as the camera would be built, rather than taken from the library.
#include "FisheyeMapping.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

FisheyeMapping::FisheyeMapping(const vantorix::LensParams& lensIn)
    : lens(lensIn),
      family(vantorix::lensTypeFor(lensIn.lensType).family),
      halfField(family == vantorix::LensFamily::none
                    ? vantorix::lensTypeFor(lensIn.lensType).halfFieldOfView
                    : static_cast<double>(lensIn.fieldOfView) / 2.0) {
    // The coefficients as the decimal values they stand for, in double precision throughout.
    const vantorix::PolynomialTerm* terms = vantorix::lensTypeFor(lens.lensType).polynomial;
    for (std::size_t power = 0; power < vantorix::kPolynomialTerms; ++power) {
        coefficients[power] = terms[power].mantissa / static_cast<double>(terms[power].powerOfTen);
    }
    rimValue = radialPolynomial(halfField);
    // A direction is turned about x by rotation3 first, then about z by rotation1, then about
    // y by 90 degrees plus rotation2.
    orientation = product(turnAboutY(90.0 + static_cast<double>(lens.rotation2)),
                          product(turnAboutZ(lens.rotation1), turnAboutX(lens.rotation3)));
}

double FisheyeMapping::radialPolynomial(double x) const {
    const double t = x * kPi / 180.0;
    switch (family) {
        case vantorix::LensFamily::equidistant:
            return t;
        case vantorix::LensFamily::equisolid:
            return 2.0 * std::sin(t / 2.0);
        case vantorix::LensFamily::stereographic:
            return 2.0 * std::tan(t / 2.0);
        case vantorix::LensFamily::none:
            break;
    }
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    const double* c = coefficients;
    return c[0] + c[1] * x + c[2] * x2 + c[3] * x3 + c[4] * x4;
}

double FisheyeMapping::radialSlope(double x) const {
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double* c = coefficients;
    return c[1] + 2.0 * c[2] * x + 3.0 * c[3] * x2 + 4.0 * c[4] * x3;
}

double FisheyeMapping::inverseFamilyProjection(double value) const {
    switch (family) {
        case vantorix::LensFamily::equidistant:
            return value * 180.0 / kPi;
        case vantorix::LensFamily::equisolid:
            return 2.0 * std::asin(std::min(value / 2.0, 1.0)) * 180.0 / kPi;
        case vantorix::LensFamily::stereographic:
            return 2.0 * std::atan(value / 2.0) * 180.0 / kPi;
        case vantorix::LensFamily::none:
            break;
    }
    return 0.0;
}

double FisheyeMapping::inverseRadialPolynomial(double value) const {
    double low = 0.0;
    double high = halfField;
    if (value <= radialPolynomial(low)) {
        return low;
    }
    if (value >= rimValue) {
        return high;
    }
    if (family != vantorix::LensFamily::none) {
        return std::clamp(inverseFamilyProjection(value), low, high);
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

FramePoint FisheyeMapping::toFrame(const Direction& d) const {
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

bool FisheyeMapping::toDirection(const FramePoint& point, Direction& d) const {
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
