// The 4x4 matrix operations against hand-derived figures: the projection and view that make up
// the view-projection matrix of both passes, the order of a product, and the rotations that
// orient the lens meshes. Elements are read as m[column][row].
#include <gtest/gtest.h>

#include <cmath>

#include "Mat4.h"

using vantorix::Mat4;
using vantorix::Vec3f;

namespace {

// Single-precision results of a handful of operations: a few units in the last place.
constexpr float kTolerance = 1e-6f;

struct Point4 {
    float x, y, z, w;
};

// Column vector on the right, written out independently of multiply().
Point4 transform(const Mat4& m, const Point4& p) {
    Point4 out{};
    float* result = &out.x;
    for (int r = 0; r < 4; ++r) {
        result[r] = m[0][r] * p.x + m[1][r] * p.y + m[2][r] * p.z + m[3][r] * p.w;
    }
    return out;
}

void expectColumns(const Mat4& m, const float (&expected)[4][4], float tolerance = kTolerance) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(m[c][r], expected[c][r], tolerance) << "column " << c << ", row " << r;
        }
    }
}

Mat4 translationX(float amount) {
    Mat4 m = Mat4::identity();
    m[3][0] = amount;
    return m;
}

Mat4 scalingX(float factor) {
    Mat4 m = Mat4::identity();
    m[0][0] = factor;
    return m;
}

// The panorama view of a 1920 x 960 target: orthographic over the target, seen from z = -1.
Mat4 targetProjection() { return vantorix::ortho(-960.0f, 960.0f, -480.0f, 480.0f, 0.1f, 1000.0f); }
Mat4 targetView() {
    return vantorix::lookAt({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

}  // namespace

TEST(Mat4Test, IdentityHasOnesOnTheDiagonalOnly) {
    const Mat4 m = Mat4::identity();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.elements[i], (i % 5 == 0) ? 1.0f : 0.0f) << "element " << i;
    }
}

TEST(Mat4Test, SubscriptReadsColumnThenRow) {
    Mat4 m;
    m.elements[4 * 3 + 1] = 7.0f;
    EXPECT_EQ(m[3][1], 7.0f);
    EXPECT_EQ(m[1][3], 0.0f);
}

TEST(Mat4Test, OrthoOfTheTargetScalesAndShiftsDepth) {
    const float expected[4][4] = {{1.0f / 960.0f, 0, 0, 0},
                                  {0, 1.0f / 480.0f, 0, 0},
                                  {0, 0, static_cast<float>(-2.0 / 999.9), 0},
                                  {0, 0, static_cast<float>(-1000.1 / 999.9), 1}};
    expectColumns(targetProjection(), expected);
}

TEST(Mat4Test, OrthoOfAnOffCentreBoxMapsItsCornersOntoTheUnitCube) {
    const Mat4 m = vantorix::ortho(10.0f, 30.0f, -4.0f, 12.0f, 1.0f, 9.0f);
    const Point4 nearCorner = transform(m, {10.0f, -4.0f, -1.0f, 1.0f});
    const Point4 farCorner = transform(m, {30.0f, 12.0f, -9.0f, 1.0f});
    EXPECT_NEAR(nearCorner.x, -1.0f, kTolerance);
    EXPECT_NEAR(nearCorner.y, -1.0f, kTolerance);
    EXPECT_NEAR(nearCorner.z, -1.0f, kTolerance);
    EXPECT_NEAR(farCorner.x, 1.0f, kTolerance);
    EXPECT_NEAR(farCorner.y, 1.0f, kTolerance);
    EXPECT_NEAR(farCorner.z, 1.0f, kTolerance);
}

TEST(Mat4Test, LookAtFromBehindMirrorsXAndDepth) {
    const float expected[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, -1, 1}};
    const Mat4 view = targetView();
    expectColumns(view, expected);
    // (x, y, z) goes to (-x, y, -z - 1).
    const Point4 p = transform(view, {3.0f, 5.0f, 7.0f, 1.0f});
    EXPECT_NEAR(p.x, -3.0f, kTolerance);
    EXPECT_NEAR(p.y, 5.0f, kTolerance);
    EXPECT_NEAR(p.z, -8.0f, kTolerance);
    EXPECT_NEAR(p.w, 1.0f, kTolerance);
}

TEST(Mat4Test, LookAtNormalisesTheViewingDirection) {
    // Eye on +x looking at the origin from 5 units away: view -z is world -x, view +x is
    // world -z, view +y is world +y.
    const Mat4 view = vantorix::lookAt({5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f});
    const float expected[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -5, 1}};
    expectColumns(view, expected);
}

TEST(Mat4Test, ViewProjectionPutsTheTopRightPointOnTheTopLeftCorner) {
    const Mat4 mvp =
        vantorix::multiply(vantorix::multiply(targetProjection(), targetView()), Mat4::identity());
    const float expected[4][4] = {{-1.0f / 960.0f, 0, 0, 0},
                                  {0, 1.0f / 480.0f, 0, 0},
                                  {0, 0, static_cast<float>(2.0 / 999.9), 0},
                                  {0, 0, static_cast<float>((2.0 - 1000.1) / 999.9), 1}};
    expectColumns(mvp, expected);
    EXPECT_NEAR(mvp[3][2], -0.9982f, 1e-4f);

    const Point4 corner = transform(mvp, {960.0f, 480.0f, 0.0f, 1.0f});
    EXPECT_NEAR(corner.x, -1.0f, kTolerance);
    EXPECT_NEAR(corner.y, 1.0f, kTolerance);
    EXPECT_NEAR(corner.w, 1.0f, kTolerance);
}

TEST(Mat4Test, MultiplyAppliesTheRightOperandFirst) {
    const Mat4 translate = translationX(1.0f);
    const Mat4 scale = scalingX(2.0f);

    const Mat4 scaleThenTranslate = vantorix::multiply(translate, scale);
    EXPECT_FLOAT_EQ(scaleThenTranslate[0][0], 2.0f);
    EXPECT_FLOAT_EQ(scaleThenTranslate[3][0], 1.0f);
    EXPECT_FLOAT_EQ(transform(scaleThenTranslate, {3.0f, 0.0f, 0.0f, 1.0f}).x, 7.0f);

    const Mat4 translateThenScale = vantorix::multiply(scale, translate);
    EXPECT_FLOAT_EQ(translateThenScale[0][0], 2.0f);
    EXPECT_FLOAT_EQ(translateThenScale[3][0], 2.0f);
    EXPECT_FLOAT_EQ(transform(translateThenScale, {3.0f, 0.0f, 0.0f, 1.0f}).x, 8.0f);
}

TEST(Mat4Test, MultiplyOfGeneralMatricesFollowsTheRowByColumnRule) {
    Mat4 a;
    Mat4 b;
    for (int i = 0; i < 16; ++i) {
        a.elements[i] = static_cast<float>(i + 1);
        b.elements[i] = static_cast<float>(16 - i);
    }
    // Worked out by hand: (A*B)[c][r] = sum over k of A[k][r] * B[c][k].
    // Column 0 of B is (16, 15, 14, 13); row 0 of A is (1, 5, 9, 13): 16 + 75 + 126 + 169.
    const Mat4 product = vantorix::multiply(a, b);
    EXPECT_FLOAT_EQ(product[0][0], 386.0f);
    // Column 3 of B is (4, 3, 2, 1); row 2 of A is (3, 7, 11, 15): 12 + 21 + 22 + 15.
    EXPECT_FLOAT_EQ(product[3][2], 70.0f);
    // Column 1 of B is (12, 11, 10, 9); row 3 of A is (4, 8, 12, 16): 48 + 88 + 120 + 144.
    EXPECT_FLOAT_EQ(product[1][3], 400.0f);
}

TEST(Mat4Test, MultiplyResultMayReplaceAnOperand) {
    Mat4 m = translationX(1.0f);
    m = vantorix::multiply(m, scalingX(2.0f));
    EXPECT_FLOAT_EQ(m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(m[3][0], 1.0f);
}

TEST(Mat4Test, QuarterTurnAboutYTakesXToMinusZ) {
    const float c = std::cos(1.5707964f);  // about -4.37e-8
    const Mat4 m = vantorix::rotate(Mat4::identity(), 1.5707964f, {0.0f, 1.0f, 0.0f});
    const float expected[4][4] = {{c, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, c, 0}, {0, 0, 0, 1}};
    expectColumns(m, expected, 1e-7f);
    EXPECT_LT(m[0][0], 0.0f);  // cosf of the float just above pi/2

    const Point4 x = transform(m, {1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(x.z, -1.0f, kTolerance);
    const Point4 z = transform(m, {0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_NEAR(z.x, 1.0f, kTolerance);
}

TEST(Mat4Test, QuarterTurnAboutZTakesXToY) {
    const Mat4 m = vantorix::rotate(Mat4::identity(), 1.5707964f, {0.0f, 0.0f, 1.0f});
    const Point4 x = transform(m, {1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(x.x, 0.0f, kTolerance);
    EXPECT_NEAR(x.y, 1.0f, kTolerance);
    EXPECT_NEAR(x.z, 0.0f, kTolerance);
    const Point4 y = transform(m, {0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_NEAR(y.x, -1.0f, kTolerance);
    EXPECT_NEAR(y.y, 0.0f, kTolerance);
}

TEST(Mat4Test, RotationAboutAnObliqueAxisFollowsTheRightHandRule) {
    // A third of a turn about (1, 1, 1) cycles the axes: x -> y -> z -> x.
    const float third = static_cast<float>(2.0 * 3.14159265358979323846 / 3.0);
    const Mat4 m = vantorix::rotate(Mat4::identity(), third, {1.0f, 1.0f, 1.0f});
    const float expected[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
    expectColumns(m, expected, 1e-6f);
}

TEST(Mat4Test, RotateNormalisesTheAxis) {
    const Mat4 unit = vantorix::rotate(Mat4::identity(), 0.7f, {0.0f, 0.0f, 1.0f});
    const Mat4 longer = vantorix::rotate(Mat4::identity(), 0.7f, {0.0f, 0.0f, 2.0f});
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(longer.elements[i], unit.elements[i], kTolerance) << "element " << i;
    }
    EXPECT_NEAR(unit[0][0], std::cos(0.7f), kTolerance);
    EXPECT_NEAR(unit[0][1], std::sin(0.7f), kTolerance);
}

TEST(Mat4Test, RotateActsBeforeTheGivenMatrixAndKeepsItsTranslation) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) {
        m.elements[i] = static_cast<float>(i) * 0.5f - 3.0f;
    }
    for (float angle : {0.0f, 0.3f, 2.0f, -4.5f}) {
        const Mat4 rotated = vantorix::rotate(m, angle, {0.3f, -0.5f, 0.8f});
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(rotated[3][r], m[3][r]) << "angle " << angle << ", row " << r;
        }
    }

    // M * R(z, 90 degrees): +x first becomes +y, which M sends to its column 1.
    const Mat4 rotated = vantorix::rotate(m, 1.5707964f, {0.0f, 0.0f, 1.0f});
    const Point4 image = transform(rotated, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(image.x, m[1][0], 1e-5f);
    EXPECT_NEAR(image.y, m[1][1], 1e-5f);
    EXPECT_NEAR(image.z, m[1][2], 1e-5f);
    EXPECT_NEAR(image.w, m[1][3], 1e-5f);
}
