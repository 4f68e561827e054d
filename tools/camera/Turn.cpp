/*
 * Builds rotation matrices from angles in degrees and multiplies them, so that a chain of turns
 * can be applied as one.
 */
#include "Turn.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Turn product(const Turn& a, const Turn& b) {
    // A result of its own lets a caller assign the product back to a or b.
    Turn result{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            result.m[row][column] = a.m[row][0] * b.m[0][column] + a.m[row][1] * b.m[1][column] +
                                    a.m[row][2] * b.m[2][column];
        }
    }
    return result;
}

Turn turnAboutX(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    return {{{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}}};
}

Turn turnAboutY(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    // The minus sits below the diagonal here, unlike x and z, because a right-handed quarter turn
    // about y carries +z to +x.
    return {{{c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}}};
}

Turn turnAboutZ(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    return {{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}};
}
