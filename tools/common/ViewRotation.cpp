// The three turns are composed in double precision and rounded to float once.
#include "ViewRotation.h"

#include <cmath>

namespace {

// Builds the 4x4 float matrix that turns a view by yaw, pitch and roll. Each angle, given in
// degrees, becomes a right-handed 3x3 turn about one axis, and product() chains the three in
// double precision. viewRotationMatrix() then pads the result to 4x4 and stores it column first.
// The sign and order of the turns must agree with the help text, which states the same formula to
// users.
constexpr double kPi = 3.14159265358979323846;

struct Matrix3 {
    double m[3][3];  // m[row][column]
};

Matrix3 product(const Matrix3& a, const Matrix3& b) {
    Matrix3 result{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += a.m[row][k] * b.m[k][column];
            }
            result.m[row][column] = sum;
        }
    }
    return result;
}

// Right-handed turns by `degrees` about the x, y and z axes.
Matrix3 turnAboutX(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    return {{{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}}};
}

Matrix3 turnAboutY(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    return {{{c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}}};
}

Matrix3 turnAboutZ(double degrees) {
    const double c = std::cos(degrees * kPi / 180.0);
    const double s = std::sin(degrees * kPi / 180.0);
    return {{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}};
}

}  // namespace

const char* const kViewRotationHelp =
    "View rotation (degrees; applied to the stitched panorama, default 0):\n"
    "  --yaw DEG     turn the view right (the centre shows what lay DEG to its right)\n"
    "  --pitch DEG   turn the view up (the centre shows what lay DEG above it)\n"
    "  --roll DEG    turn the picture clockwise about its centre\n"
    "  The view is rolled first, then pitched, then yawed: M = Rz(yaw) Ry(pitch) Rx(-roll),\n"
    "  with +z up (the panorama's top row), the centre column looking along -x and +y a\n"
    "  quarter of the width left of the centre; each output direction d shows the panorama\n"
    "  in direction M d.\n";

void viewRotationMatrix(const ViewAngles& angles, float matrix[4][4]) {
    // The rightmost factor acts first, so roll precedes pitch and yaw; swapping factors changes
    // every view that combines angles. With yaw 90 alone, the centre direction (-1, 0, 0) becomes
    // (0, -1, 0), a quarter of the width to the right.
    const Matrix3 rotation = product(turnAboutZ(angles.yaw),
                                     product(turnAboutY(angles.pitch), turnAboutX(-angles.roll)));
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            const bool inner = column < 3 && row < 3;
            const double identity = column == row ? 1.0 : 0.0;
            // The first index is the column, the reverse of Matrix3: matrix[0][1] takes m[1][0],
            // which is sin(yaw) for a pure yaw.
            matrix[column][row] = static_cast<float>(inner ? rotation.m[row][column] : identity);
        }
    }
}
