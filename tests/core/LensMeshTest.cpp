// The lens mesh against an independent model of the lens: a direction of the grid is turned
// with the three right-handed rotations written out here, its angle off the axis goes through
// the radial polynomial with the plain coefficients of the tests' own lens table, and the point on
// the image circle is compared with the mesh's texture triple. Hand-derived points pin the model
// down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "LensMesh.h"
#include "LensOracle.h"

using vantorix::LensMesh;
using vantorix::LensParams;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kColumns = 100;
constexpr int kRows = 50;
constexpr int kStride = kColumns + 1;
constexpr size_t kVertices = 5151;

// Texture coordinates are compared in frame pixels: the mesh works in single precision, which
// puts its points within about 1e-3 pixel of the double-precision model.
constexpr double kPixelTolerance = 5e-3;

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

using lens_oracle::halfFieldOfView;
using lens_oracle::radialPolynomial;

// The fisheye families' projections (codes 16 to 18), in units of the focal length, of an angle
// in degrees; their meshes read nothing within kRimReadMargin degrees of the rim.
constexpr double kRimReadMargin = 4.0;

bool isFamily(int32_t lensType) { return lensType >= 16 && lensType <= 18; }

double familyProjection(int32_t lensType, double offAxisDegrees) {
    const double t = radians(offAxisDegrees);
    return lensType == 16 ? t : lensType == 17 ? 2.0 * std::sin(t / 2.0) : 2.0 * std::tan(t / 2.0);
}

// Radius in frame pixels of the ray offAxisDegrees off the optical axis.
double imageRadius(const LensParams& lens, double offAxisDegrees) {
    if (isFamily(lens.lensType)) {
        const double half = lens.fieldOfView / 2.0;
        return lens.radius *
               familyProjection(lens.lensType, std::min(offAxisDegrees, half - kRimReadMargin)) /
               familyProjection(lens.lensType, half);
    }
    const double half = halfFieldOfView(lens.lensType);
    return lens.radius * radialPolynomial(lens.lensType, std::min(offAxisDegrees, half)) /
           radialPolynomial(lens.lensType, half);
}

struct Direction {
    double x, y, z;
};

Direction turnAboutX(const Direction& d, double a) {
    return {d.x, d.y * std::cos(a) - d.z * std::sin(a), d.y * std::sin(a) + d.z * std::cos(a)};
}
Direction turnAboutY(const Direction& d, double a) {
    return {d.x * std::cos(a) + d.z * std::sin(a), d.y, -d.x * std::sin(a) + d.z * std::cos(a)};
}
Direction turnAboutZ(const Direction& d, double a) {
    return {d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a), d.z};
}

struct FramePoint {
    double x, y;            // frame pixels
    double offAxisDegrees;  // angle of the ray off the optical axis
};

// Where the lens sees the direction of vertex (col, row) of a mesh spanning fieldOfView.
FramePoint modelPoint(const LensParams& lens, double fieldOfView, int col, int row) {
    const double polar = kPi * row / kRows;
    const double span = radians(fieldOfView);
    const double azimuth = kPi - span / 2.0 + span * col / kColumns;
    Direction d{std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
                std::cos(polar)};
    d = turnAboutX(d, radians(lens.rotation3));
    d = turnAboutZ(d, radians(lens.rotation1));
    d = turnAboutY(d, radians(90.0 + lens.rotation2));
    const double offAxis = degrees(std::atan2(std::hypot(d.x, d.y), d.z));
    const double around = std::atan2(d.y, d.x);
    const double r = imageRadius(lens, offAxis);
    return {lens.centerX + r * std::cos(around), lens.centerY + r * std::sin(around), offAxis};
}

// The mesh's texture coordinate of vertex k, back in frame pixels.
FramePoint meshPoint(const LensMesh& mesh, size_t k) {
    return {static_cast<double>(mesh.uvs[3 * k]) * mesh.params.frameWidth,
            static_cast<double>(mesh.uvs[3 * k + 1]) * mesh.params.frameHeight, 0.0};
}

size_t vertexOf(int col, int row) { return static_cast<size_t>(row * kStride + col); }

// The left lens of a 3840 x 1920 camera with two 1800-pixel circles.
LensParams leftLens(int32_t lensType = 4) {
    LensParams lens;
    lens.centerX = 960.0f;
    lens.centerY = 960.0f;
    lens.radius = 900.0f;
    lens.frameWidth = 3840;
    lens.frameHeight = 1920;
    lens.lensType = lensType;
    return lens;
}

void expectPoint(const LensMesh& mesh, int col, int row, double x, double y) {
    const FramePoint point = meshPoint(mesh, vertexOf(col, row));
    EXPECT_NEAR(point.x, x, kPixelTolerance) << "vertex (" << col << ", " << row << ")";
    EXPECT_NEAR(point.y, y, kPixelTolerance) << "vertex (" << col << ", " << row << ")";
}

}  // namespace

struct PolynomialCase {
    int32_t lensType;
    double angle;
    double value;
};

class LensPolynomial : public testing::TestWithParam<PolynomialCase> {};

TEST_P(LensPolynomial, MatchesTheReferenceValue) {
    const PolynomialCase& c = GetParam();
    const LensMesh mesh(leftLens(c.lensType), 100, 0.0f, 0.0f, 0);
    EXPECT_NEAR(mesh.radialPolynomial(c.angle), c.value, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceValues, LensPolynomial,
    testing::Values(PolynomialCase{2, 105.0, 1.504817}, PolynomialCase{5, 110.0, 1.709013},
                    PolynomialCase{4, 118.0, 1.496258}, PolynomialCase{4, 0.0, 0.0007},
                    PolynomialCase{0, 118.0, 1.496258}, PolynomialCase{255, 0.0, 0.0007},
                    PolynomialCase{2, 0.0, 0.0}, PolynomialCase{5, 0.0, 0.0},
                    // P0(90) = 0.0007 + 1.647 + 0.0686394 - 0.4341195 + 0.0665285
                    PolynomialCase{4, 90.0, 1.3487484}));

struct MeshShapeCase {
    int32_t lensType;
    int32_t fieldOfView;
};

class LensMeshShape : public testing::TestWithParam<MeshShapeCase> {};

TEST_P(LensMeshShape, HasTheFixedGridAndIndexPattern) {
    const MeshShapeCase& c = GetParam();
    const LensMesh mesh(leftLens(c.lensType), 640, 12.5f, -3.0f, c.fieldOfView);
    ASSERT_EQ(mesh.positions.size(), 3 * kVertices);
    ASSERT_EQ(mesh.uvs.size(), 3 * kVertices);
    ASSERT_EQ(mesh.indices.size(), 30000u);

    const std::vector<uint32_t> firstSix(mesh.indices.begin(), mesh.indices.begin() + 6);
    const std::vector<uint32_t> lastSix(mesh.indices.end() - 6, mesh.indices.end());
    EXPECT_EQ(firstSix, (std::vector<uint32_t>{0, 101, 102, 0, 102, 1}));
    EXPECT_EQ(lastSix, (std::vector<uint32_t>{5048, 5149, 5150, 5048, 5150, 5049}));
    EXPECT_EQ(*std::max_element(mesh.indices.begin(), mesh.indices.end()), 5150u);

    // The second cell of the second row: lower left 102.
    const std::vector<uint32_t> cell(mesh.indices.begin() + 6 * 101,
                                     mesh.indices.begin() + 6 * 102);
    EXPECT_EQ(cell, (std::vector<uint32_t>{102, 203, 204, 102, 204, 103}));
}

INSTANTIATE_TEST_SUITE_P(TypesAndFields, LensMeshShape,
                         testing::Values(MeshShapeCase{2, 0}, MeshShapeCase{5, 0},
                                         MeshShapeCase{4, 0}, MeshShapeCase{4, 360},
                                         MeshShapeCase{2, 90}));

struct DefaultFieldCase {
    int32_t lensType;
    int32_t fieldOfView;  // 0 or below: the lens type's default
    int32_t regionWidth;
    float planeLeftFromCentre;
};

class LensMeshField : public testing::TestWithParam<DefaultFieldCase> {};

TEST_P(LensMeshField, SetsRegionWidthAndPlaneLeft) {
    const DefaultFieldCase& c = GetParam();
    const float offsetX = 250.25f;
    const LensMesh mesh(leftLens(c.lensType), 1000, offsetX, 0.0f, c.fieldOfView);
    EXPECT_EQ(mesh.regionWidth, c.regionWidth);
    for (size_t k = 0; k < kVertices; ++k) {
        ASSERT_EQ(mesh.uvs[3 * k + 2], offsetX + c.planeLeftFromCentre) << "vertex " << k;
    }
    // The rectangle itself is centred on offsetX whatever the parity of its width.
    EXPECT_FLOAT_EQ(mesh.positions[0], offsetX - 0.5f * static_cast<float>(c.regionWidth));
    EXPECT_FLOAT_EQ(mesh.positions[3 * kColumns],
                    offsetX + 0.5f * static_cast<float>(c.regionWidth));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LensMeshField,
    testing::Values(DefaultFieldCase{2, 0, 1138, -569.0f}, DefaultFieldCase{5, 0, 1166, -583.0f},
                    DefaultFieldCase{4, 0, 1166, -583.0f}, DefaultFieldCase{0, 0, 1166, -583.0f},
                    DefaultFieldCase{2, -40, 1138, -569.0f},
                    // 1000 * 190 / 180 = 1055.6: truncated, then halved toward zero.
                    DefaultFieldCase{4, 190, 1055, -527.0f},
                    DefaultFieldCase{2, 360, 2000, -1000.0f}));

TEST(LensMeshTest, PositionsFormTheGridAroundTheOffset) {
    const LensMesh mesh(leftLens(), 960, -80.0f, 40.0f, 0);  // regionWidth 1120
    for (int row = 0; row <= kRows; row += 5) {
        for (int col = 0; col <= kColumns; col += 10) {
            const size_t k = vertexOf(col, row);
            EXPECT_NEAR(mesh.positions[3 * k], -80.0 + (col / 100.0 - 0.5) * 1120.0, 1e-3);
            EXPECT_NEAR(mesh.positions[3 * k + 1], 40.0 + (row / 50.0 - 0.5) * 960.0, 1e-3);
            EXPECT_EQ(mesh.positions[3 * k + 2], 0.0f);
        }
    }
}

TEST(LensMeshTest, PolesCollapseToTwoPointsWithZeroAngles) {
    const LensMesh mesh(leftLens(), 960, 0.0f, 0.0f, 0);
    // The pole of row 0 lies 90 degrees off the axis, towards +x in the frame; the opposite
    // pole of the last row towards -x. r(90) = 900 * P0(90) / P0(118) = 811.2727 pixels.
    const double r90 = 811.2727;
    for (int col = 0; col <= kColumns; ++col) {
        EXPECT_NEAR(mesh.uvs[3 * vertexOf(col, 0)], 0.46127, 5e-6) << "column " << col;
        expectPoint(mesh, col, 0, 960.0 + r90, 960.0);
        expectPoint(mesh, col, kRows, 960.0 - r90, 960.0);
    }
    EXPECT_NEAR(mesh.uvs[3 * vertexOf(0, kRows)], 0.038731, 5e-6);
    EXPECT_NEAR(mesh.uvs[3 * vertexOf(0, kRows) + 1], 0.5, 5e-6);
}

class LensMeshCentre : public testing::TestWithParam<int32_t> {};

TEST_P(LensMeshCentre, MiddleVertexLooksAlongTheAxis) {
    const int32_t lensType = GetParam();
    const LensMesh mesh(leftLens(lensType), 500, 0.0f, 0.0f, 0);
    const FramePoint point = meshPoint(mesh, vertexOf(kColumns / 2, kRows / 2));
    const double distance = std::hypot(point.x - 960.0, point.y - 960.0);
    // P0(0) = 0.0007 is not 0: the axis lands 0.0007 / P0(118) of the radius off the centre.
    const double expected = (lensType == 2 || lensType == 5) ? 0.0 : 0.000468 * 900.0;
    EXPECT_NEAR(distance, expected, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(LensTypes, LensMeshCentre, testing::Values(2, 5, 4, 0));

class LensMeshFullTurn : public testing::TestWithParam<int32_t> {};

TEST_P(LensMeshFullTurn, WrapsAroundAndClampsToTheCircle) {
    const int32_t lensType = GetParam();
    const LensMesh mesh(leftLens(lensType), 400, 30.0f, 0.0f, 360);
    ASSERT_EQ(mesh.regionWidth, 800);
    for (int row = 0; row <= kRows; ++row) {
        const size_t first = vertexOf(0, row);
        const size_t last = vertexOf(kColumns, row);
        EXPECT_FLOAT_EQ(mesh.positions[3 * last] - mesh.positions[3 * first], 800.0f);
        EXPECT_NEAR(mesh.uvs[3 * last], mesh.uvs[3 * first], 2e-6) << "row " << row;
        EXPECT_NEAR(mesh.uvs[3 * last + 1], mesh.uvs[3 * first + 1], 2e-6) << "row " << row;
        EXPECT_EQ(mesh.uvs[3 * last + 2], mesh.uvs[3 * first + 2]);
    }

    int beyondRim = 0;
    for (int row = 0; row <= kRows; ++row) {
        for (int col = 0; col <= kColumns; ++col) {
            const FramePoint model = modelPoint(mesh.params, 360.0, col, row);
            if (model.offAxisDegrees < halfFieldOfView(lensType) + 0.01) {
                continue;
            }
            ++beyondRim;
            const FramePoint point = meshPoint(mesh, vertexOf(col, row));
            ASSERT_NEAR(std::hypot(point.x - 960.0, point.y - 960.0), 900.0, kPixelTolerance)
                << "vertex (" << col << ", " << row << ")";
        }
    }
    // Everything more than H/2 off the axis: a good part of the back hemisphere.
    EXPECT_GT(beyondRim, 500);
}

INSTANTIATE_TEST_SUITE_P(LensTypes, LensMeshFullTurn, testing::Values(2, 5, 4));

// Each angle on its own, worked out by hand from the rotation formulas.
TEST(LensMeshTest, Rotation1TurnsTheAxisPointUpTheFrame) {
    // Middle direction (-1, 0, 0); about Z by 10 degrees: (-cos 10, -sin 10, 0); about Y by
    // 90: (0, -sin 10, cos 10). 10 degrees off the axis, towards -y in the frame.
    LensParams lens = leftLens();
    lens.rotation1 = 10.0f;
    const LensMesh mesh(lens, 500, 0.0f, 0.0f, 0);
    expectPoint(mesh, kColumns / 2, kRows / 2, 960.0, 960.0 - imageRadius(lens, 10.0));
}

TEST(LensMeshTest, Rotation2TurnsTheAxisPointAcrossTheFrame) {
    // Middle direction (-1, 0, 0); about Y by 100 degrees: (-cos 100, 0, sin 100).
    // 10 degrees off the axis, towards +x in the frame.
    LensParams lens = leftLens(2);
    lens.rotation2 = 10.0f;
    const LensMesh mesh(lens, 500, 0.0f, 0.0f, 0);
    expectPoint(mesh, kColumns / 2, kRows / 2, 960.0 + imageRadius(lens, 10.0), 960.0);
}

TEST(LensMeshTest, Rotation3TurnsThePoleAndSparesTheAxis) {
    // Pole of row 0, (0, 0, 1); about X by 10 degrees: (0, -sin 10, cos 10); about Y by 90:
    // (cos 10, -sin 10, 0). 90 degrees off the axis, 10 degrees below +x in the frame.
    LensParams lens = leftLens(5);
    lens.rotation3 = 10.0f;
    const LensMesh mesh(lens, 500, 0.0f, 0.0f, 0);
    const double r90 = imageRadius(lens, 90.0);
    const double tenDegrees = radians(10.0);
    expectPoint(mesh, 0, 0, 960.0 + r90 * std::cos(tenDegrees), 960.0 - r90 * std::sin(tenDegrees));
    // The middle direction lies on the X axis itself and stays on the optical axis.
    expectPoint(mesh, kColumns / 2, kRows / 2, 960.0, 960.0);
}

struct OrientationCase {
    int32_t lensType;
    float rotation1, rotation2, rotation3;
    int32_t fieldOfView;
    float lensFieldOfView = 0.0f;  // of a fisheye family
};

class LensMeshOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(LensMeshOrientation, EveryVertexFollowsTheModel) {
    const OrientationCase& c = GetParam();
    LensParams lens = leftLens(c.lensType);
    lens.centerX = 2880.0f;
    lens.centerY = 950.0f;
    lens.radius = 880.0f;
    lens.rotation1 = c.rotation1;
    lens.rotation2 = c.rotation2;
    lens.rotation3 = c.rotation3;
    lens.fieldOfView = c.lensFieldOfView;
    const LensMesh mesh(lens, 720, 0.0f, 0.0f, static_cast<float>(c.fieldOfView));
    for (int row = 0; row <= kRows; ++row) {
        for (int col = 0; col <= kColumns; ++col) {
            const FramePoint model = modelPoint(lens, mesh.fieldOfView, col, row);
            if (model.offAxisDegrees < 1.0 || model.offAxisDegrees > 179.0) {
                continue;  // near the axis and its opposite the direction in the image is
                           // ill-conditioned
            }
            const FramePoint point = meshPoint(mesh, vertexOf(col, row));
            ASSERT_NEAR(point.x, model.x, kPixelTolerance)
                << "vertex (" << col << ", " << row << ")";
            ASSERT_NEAR(point.y, model.y, kPixelTolerance)
                << "vertex (" << col << ", " << row << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, LensMeshOrientation,
                         testing::Values(OrientationCase{4, 0.0f, 0.0f, 0.0f, 0},
                                         OrientationCase{4, 7.0f, -12.0f, 25.0f, 0},
                                         OrientationCase{2, -3.5f, 1.25f, -0.75f, 0},
                                         OrientationCase{5, 90.0f, 45.0f, -30.0f, 360},
                                         OrientationCase{0, 0.4f, 179.0f, 2.0f, 120},
                                         OrientationCase{16, 3.0f, -2.5f, 5.0f, 0, 200.0f},
                                         OrientationCase{17, -4.0f, 2.5f, -3.0f, 0, 190.0f},
                                         OrientationCase{18, 1.0f, 5.0f, 90.0f, 360, 220.0f},
                                         OrientationCase{17, 0.0f, 0.0f, 0.0f, 360, 300.0f}));

struct FamilyPointCase {
    int32_t lensType;
    float lensFieldOfView;
    int col;          // of a mesh spanning 200 degrees, 2 degrees a column, all angles 0
    double distance;  // from the circle's centre, straight up in the frame
};

class LensMeshFamilyPoint : public testing::TestWithParam<FamilyPointCase> {};

// Hand-derived: on the equator row of a mesh spanning 200 degrees, column 50 + k looks 2k
// degrees off the axis and lands straight above the centre, at the radius times the family's
// projection of that angle over the projection of the half field of view; beyond 4 degrees
// inside the rim the mesh reads that radius.
TEST_P(LensMeshFamilyPoint, LandsWhereTheProjectionPutsIt) {
    const FamilyPointCase& c = GetParam();
    LensParams lens = leftLens(c.lensType);
    lens.centerX = 2880.0f;
    lens.centerY = 950.0f;
    lens.radius = 880.0f;
    lens.fieldOfView = c.lensFieldOfView;
    const LensMesh mesh(lens, 720, 0.0f, 0.0f, 200.0f);
    expectPoint(mesh, c.col, kRows / 2, 2880.0, 950.0 - c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, LensMeshFamilyPoint,
    testing::Values(FamilyPointCase{16, 200.0f, 75, 440.0},      // 880 * 50 / 100
                    FamilyPointCase{17, 200.0f, 75, 485.4863},   // 880 sin 25 / sin 50
                    FamilyPointCase{18, 200.0f, 75, 344.3252},   // 880 tan 25 / tan 50
                    FamilyPointCase{16, 200.0f, 100, 844.8},     // 100 degrees read at 96
                    FamilyPointCase{18, 220.0f, 100, 734.3379},  // 880 tan 50 / tan 55: inside
                    FamilyPointCase{17, 190.0f, 99,
                                    851.3220}));  // 880 sin 45.5 / sin 47.5: 98 read at 91

TEST(LensMeshTest, GenerateAgainRebuildsTheSameArrays) {
    LensMesh mesh(leftLens(), 480, 10.0f, 20.0f, 0);
    const std::vector<float> positions = mesh.positions;
    const std::vector<float> uvs = mesh.uvs;
    const std::vector<uint32_t> indices = mesh.indices;
    mesh.generate();
    mesh.generate();
    EXPECT_EQ(mesh.positions, positions);
    EXPECT_EQ(mesh.uvs, uvs);
    EXPECT_EQ(mesh.indices, indices);
}

TEST(LensMeshTest, AccessorsHandOutTheirOwnArrays) {
    const LensMesh mesh(leftLens(), 480, 10.0f, 20.0f, 0);
    EXPECT_EQ(mesh.getPositions(), mesh.positions);
    EXPECT_EQ(mesh.getUvs(), mesh.uvs);
    EXPECT_EQ(mesh.getIndices(), mesh.indices);
}
