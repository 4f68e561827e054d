// The view rotation's matrix, entry by entry, against turns worked out by hand, in the layout
// updateRotation reads (matrix[i][j] = column i, row j), and what it does to the direction at
// the centre of the view.
#include <gtest/gtest.h>

#include <cmath>

#include "ViewRotation.h"

namespace {

struct Vector {
    double x, y, z;
};

// M d with M given column by column, as the rotation pass computes it.
Vector apply(const float matrix[4][4], const Vector& d) {
    return {matrix[0][0] * d.x + matrix[1][0] * d.y + matrix[2][0] * d.z + matrix[3][0],
            matrix[0][1] * d.x + matrix[1][1] * d.y + matrix[2][1] * d.z + matrix[3][1],
            matrix[0][2] * d.x + matrix[1][2] * d.y + matrix[2][2] * d.z + matrix[3][2]};
}

struct Turn {
    const char* what;
    ViewAngles angles;
    // Where the three axes go, worked out by hand: M x, M y, M z.
    Vector imageOfX, imageOfY, imageOfZ;
};

// Rz(90): x -> y, y -> -x. Ry(90): x -> -z, z -> x. Rx(-90) for roll 90: y -> -z, z -> y.
// Yaw 90 with pitch 90: Rz(90) Ry(90), pitch first: x -> -z -> -z, y -> y -> -x, z -> x -> y.
// Yaw 90 with roll 90: Rz(90) Rx(-90), roll first: x -> x -> y, y -> -z -> -z, z -> y -> -x.
const Turn kTurns[] = {
    {"identity", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {"yaw 90", {90, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {"pitch 90", {0, 90, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    {"roll 90", {0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {"yaw 90 and pitch 90", {90, 90, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {"yaw 90 and roll 90", {90, 0, 90}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
    {"yaw 180", {180, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

void expectNear(const Vector& actual, const Vector& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-6) << what;
}

TEST(ViewRotation, AxesGoWhereTheTurnsTakeThem) {
    for (const Turn& turn : kTurns) {
        float matrix[4][4];
        viewRotationMatrix(turn.angles, matrix);
        expectNear(apply(matrix, {1, 0, 0}), turn.imageOfX, turn.what);
        expectNear(apply(matrix, {0, 1, 0}), turn.imageOfY, turn.what);
        expectNear(apply(matrix, {0, 0, 1}), turn.imageOfZ, turn.what);
    }
}

// The columns are the images of the axes: matrix[0] is M x. The fourth row and column are the
// identity's, so the rotation pass's w = 1 adds nothing.
TEST(ViewRotation, ColumnsAreStoredFirstAsUpdateRotationReadsThem) {
    float matrix[4][4];
    viewRotationMatrix({90, 0, 0}, matrix);
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(matrix[i][j], expected[i][j], 1e-7) << "column " << i << " row " << j;
        }
    }
}

// The centre of the view looks along -x (azimuth 180 degrees, column W/2 of the rotation pass,
// whose azimuth grows with the column). Yaw turns it to a larger azimuth (right), pitch raises
// it, roll leaves it.
TEST(ViewRotation, CentreOfTheViewTurnsRightAndUp) {
    constexpr double kPi = 3.14159265358979323846;
    float matrix[4][4];
    viewRotationMatrix({30, 20, 45}, matrix);
    const Vector centre = apply(matrix, {-1, 0, 0});
    double azimuth = std::atan2(centre.y, centre.x) * 180.0 / kPi;
    azimuth += azimuth < 0 ? 360.0 : 0.0;
    EXPECT_NEAR(azimuth, 210.0, 1e-5);
    EXPECT_NEAR(std::asin(centre.z) * 180.0 / kPi, 20.0, 1e-5);
}

}  // namespace
