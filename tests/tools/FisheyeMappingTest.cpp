// The simulator's fisheye mapping against figures derived by hand from the lens definitions,
// against itself as a forward/inverse pair, and against the library's own lens mesh at every
// vertex: the two share only the lens-type table, and the round trip relies on their agreement.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FisheyeMapping.h"
#include "LensMesh.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

vantorix::LensParams lens(int type, float radius, float centerX, float centerY, float rotation1 = 0,
                          float rotation2 = 0, float rotation3 = 0) {
    vantorix::LensParams params;
    params.radius = radius;
    params.centerX = centerX;
    params.centerY = centerY;
    params.rotation1 = rotation1;
    params.rotation2 = rotation2;
    params.rotation3 = rotation3;
    params.frameWidth = 3840;
    params.frameHeight = 1920;
    params.lensType = type;
    return params;
}

vantorix::LensParams familyLens(int type, float fieldOfView, float radius, float centerX,
                                float centerY, float rotation1 = 0, float rotation2 = 0,
                                float rotation3 = 0) {
    vantorix::LensParams params =
        lens(type, radius, centerX, centerY, rotation1, rotation2, rotation3);
    params.fieldOfView = fieldOfView;
    return params;
}

// Every lens model: the three polynomial types and the fisheye families at three fields of
// view.
struct LensModel {
    int type;
    float fieldOfView;  // of a family; 0 for the polynomial types
};
constexpr LensModel kLensModels[] = {{2, 0}, {5, 0}, {4, 0}, {16, 200}, {17, 190}, {18, 220}};

struct PolynomialFigure {
    int lensType;
    double degrees;
    double value;
};

TEST(FisheyeMapping, RadialPolynomialsMatchTheReferenceFigures) {
    const PolynomialFigure figures[] = {
        {2, 105.0, 1.504817}, {5, 110.0, 1.709013}, {4, 118.0, 1.496258},
        {4, 0.0, 0.0007},     {0, 118.0, 1.496258}, {2, 0.0, 0.0},
    };
    for (const PolynomialFigure& figure : figures) {
        const FisheyeMapping model(lens(figure.lensType, 900, 960, 960));
        EXPECT_NEAR(model.radialPolynomial(figure.degrees), figure.value, 5e-7)
            << "type " << figure.lensType << " at " << figure.degrees;
    }
}

struct FamilyFigure {
    int type;
    float fieldOfView;
    double offAxis;   // degrees, towards +y, which lies below the centre with zero angles
    double distance;  // below the centre, frame pixels, of a circle of radius 800
};

// Hand-derived: radius times the projection of the angle over that of the half field of view
// (t, sin(t / 2) or tan(t / 2)), both ways.
TEST(FisheyeMapping, FamiliesPutADirectionWhereTheirProjectionSays) {
    const FamilyFigure figures[] = {
        {16, 200, 50.0, 400.0},     // 800 * 50 / 100
        {17, 200, 50.0, 441.3512},  // 800 sin 25 / sin 50
        {18, 200, 50.0, 313.0229},  // 800 tan 25 / tan 50
        {17, 190, 80.0, 697.4717},  // 800 sin 40 / sin 47.5
        {18, 220, 80.0, 470.0351},  // 800 tan 40 / tan 55
        {16, 190, 95.0, 800.0},     // the rim itself
    };
    for (const FamilyFigure& figure : figures) {
        const FisheyeMapping model(familyLens(figure.type, figure.fieldOfView, 800, 1000, 900));
        EXPECT_EQ(model.halfFieldOfView(), figure.fieldOfView / 2.0);
        const double t = figure.offAxis * kPi / 180.0;
        const Direction direction{-std::cos(t), std::sin(t), 0.0};
        const FramePoint point = model.toFrame(direction);
        EXPECT_NEAR(point.x, 1000.0, 1e-6) << figure.type << " at " << figure.offAxis;
        EXPECT_NEAR(point.y, 900.0 + figure.distance, 1e-4)
            << figure.type << " at " << figure.offAxis;
        Direction back;
        ASSERT_TRUE(model.toDirection({1000.0, 900.0 + figure.distance}, back));
        EXPECT_NEAR(back.x, direction.x, 1e-6) << figure.type << " at " << figure.offAxis;
        EXPECT_NEAR(back.y, direction.y, 1e-6) << figure.type << " at " << figure.offAxis;
        EXPECT_NEAR(back.z, 0.0, 1e-9) << figure.type << " at " << figure.offAxis;
    }
}

TEST(FisheyeMapping, HalfFieldOfViewFollowsTheLensType) {
    EXPECT_EQ(FisheyeMapping(lens(2, 1, 0, 0)).halfFieldOfView(), 105.0);
    EXPECT_EQ(FisheyeMapping(lens(5, 1, 0, 0)).halfFieldOfView(), 110.0);
    EXPECT_EQ(FisheyeMapping(lens(4, 1, 0, 0)).halfFieldOfView(), 118.0);
    EXPECT_EQ(FisheyeMapping(lens(77, 1, 0, 0)).halfFieldOfView(), 118.0);
}

// With all angles 0 the zenith lies 90 degrees off the axis at angle 0 round it, so it lands
// on the circle's horizontal line to the right of the centre: u = 0.46127 for type 4, centre
// x 960, radius 900 in a 3840-wide frame; the nadir on the left.
TEST(FisheyeMapping, ZenithAndNadirWithZeroAngles) {
    const FisheyeMapping model(lens(4, 900, 960, 700));
    const FramePoint zenith = model.toFrame({0, 0, 1});
    EXPECT_NEAR(zenith.x / 3840.0, 0.46127, 5e-6);
    EXPECT_NEAR(zenith.y, 700.0, 1e-9);
    const FramePoint nadir = model.toFrame({0, 0, -1});
    EXPECT_NEAR(nadir.x, 960.0 - (zenith.x - 960.0), 1e-9);
    EXPECT_NEAR(nadir.y, 700.0, 1e-9);
}

struct OrientationFigure {
    const char* what;
    float rotation1, rotation2, rotation3;
    Direction direction;
    // Expected place, as the offset from the circle's centre in units of radius P(90)/P(H/2)
    // (the radius of a ray 90 degrees off the axis); (0, 0) is the centre itself.
    double right, down;
};

// Derived by hand from O = Ry(90 + rotation2) Rz(rotation1) Rx(rotation3) and the lens axis
// +z of the lens frame.
TEST(FisheyeMapping, CalibrationAnglesTurnTheLensAsDefined) {
    const OrientationFigure figures[] = {
        {"axis with zero angles", 0, 0, 0, {-1, 0, 0}, 0, 0},
        {"rotation1 90 turns the axis to +y", 90, 0, 0, {0, 1, 0}, 0, 0},
        {"rotation2 90 turns the axis to the nadir", 0, 90, 0, {0, 0, -1}, 0, 0},
        {"rotation3 90 puts the zenith above the centre", 0, 0, 90, {0, 0, 1}, 0, -1},
        {"rotation3 -90 puts the zenith below the centre", 0, 0, -90, {0, 0, 1}, 0, 1},
        {"+y lies below the centre with zero angles", 0, 0, 0, {0, 1, 0}, 0, 1},
    };
    for (const OrientationFigure& figure : figures) {
        const vantorix::LensParams params =
            lens(2, 800, 1000, 900, figure.rotation1, figure.rotation2, figure.rotation3);
        const FisheyeMapping model(params);
        const double ninety = 800.0 * model.radialPolynomial(90.0) / model.radialPolynomial(105.0);
        const FramePoint point = model.toFrame(figure.direction);
        EXPECT_NEAR(point.x, 1000.0 + figure.right * ninety, 1e-6) << figure.what;
        EXPECT_NEAR(point.y, 900.0 + figure.down * ninety, 1e-6) << figure.what;
    }
}

TEST(FisheyeMapping, DirectionsBeyondTheRimLandOnTheCircle) {
    const FisheyeMapping model(lens(2, 800, 1000, 900));
    // 150 degrees off the axis (-1, 0, 0), round towards the zenith.
    const double off = 150.0 * kPi / 180.0;
    const FramePoint point = model.toFrame({-std::cos(off), 0, std::sin(off)});
    EXPECT_NEAR(std::hypot(point.x - 1000.0, point.y - 900.0), 800.0, 1e-9);
}

TEST(FisheyeMapping, InverseUndoesForwardInsideTheField) {
    for (const LensModel& lensModel : kLensModels) {
        const FisheyeMapping model(
            familyLens(lensModel.type, lensModel.fieldOfView, 870, 1010, 940, 3.5, -2.0, 7.0));
        for (int polarStep = 1; polarStep < 36; ++polarStep) {
            for (int azimuthStep = 0; azimuthStep < 72; ++azimuthStep) {
                const double polar = polarStep * kPi / 36.0;
                const double azimuth = azimuthStep * kPi / 36.0;
                const Direction d{std::cos(azimuth) * std::sin(polar),
                                  std::sin(azimuth) * std::sin(polar), std::cos(polar)};
                const FramePoint point = model.toFrame(d);
                if (std::hypot(point.x - 1010.0, point.y - 940.0) > 869.9) {
                    continue;  // on the rim: many directions share it
                }
                Direction back;
                ASSERT_TRUE(model.toDirection(point, back));
                EXPECT_NEAR(back.x, d.x, 1e-9);
                EXPECT_NEAR(back.y, d.y, 1e-9);
                EXPECT_NEAR(back.z, d.z, 1e-9);
            }
        }
    }
}

TEST(FisheyeMapping, ForwardUndoesInverseAndRefusesPointsOutsideTheCircle) {
    const FisheyeMapping model(lens(5, 600, 700, 650, -4.0, 1.0, 20.0));
    for (int y = 0; y <= 1300; y += 37) {
        for (int x = 0; x <= 1400; x += 41) {
            const FramePoint point{x + 0.25, y + 0.75};
            Direction d;
            const bool inside = std::hypot(point.x - 700.0, point.y - 650.0) <= 600.0;
            ASSERT_EQ(model.toDirection(point, d), inside);
            if (inside) {
                EXPECT_NEAR(std::hypot(std::hypot(d.x, d.y), d.z), 1.0, 1e-12);
                const FramePoint again = model.toFrame(d);
                EXPECT_NEAR(again.x, point.x, 1e-7);
                EXPECT_NEAR(again.y, point.y, 1e-7);
            }
        }
    }
}

// Type 4's polynomial does not start at 0: radii below radius P(0)/P(H/2) are the axis.
TEST(FisheyeMapping, InverseOfTheSmallestRadiiIsTheAxis) {
    const FisheyeMapping model(lens(4, 900, 960, 960));
    EXPECT_EQ(model.inverseRadialPolynomial(0.0), 0.0);
    EXPECT_EQ(model.inverseRadialPolynomial(0.0007), 0.0);
    EXPECT_EQ(model.inverseRadialPolynomial(10.0), 118.0);
    EXPECT_NEAR(model.inverseRadialPolynomial(model.radialPolynomial(37.25)), 37.25, 1e-10);
}

// Every vertex of the library's mesh carries the texture coordinates of its direction; the
// simulator's forward model must put that direction at the same place, to the library's single
// precision. The vertex directions are written out here from the mesh's definition.
// A family's mesh reads nothing within 4 degrees of the rim, where the simulated camera still
// sees, so beyond that its vertices are left out.
TEST(FisheyeMapping, AgreesWithTheLibraryMeshAtEveryVertex) {
    for (const LensModel& lensModel : kLensModels) {
        const int type = lensModel.type;
        const vantorix::LensParams params =
            familyLens(type, lensModel.fieldOfView, 905, 955, 972, 2.5, -3.0, 11.0);
        const vantorix::LensMesh mesh(params, 960, 0.0f, 0.0f, lensModel.fieldOfView > 0 ? 200 : 0);
        const FisheyeMapping model(params);
        const double half = model.halfFieldOfView();
        const double readRadius =
            lensModel.fieldOfView > 0
                ? 905.0 * model.radialPolynomial(half - 4.0) / model.radialPolynomial(half)
                : 905.0;
        const std::vector<float> uvs = mesh.getUvs();
        const double span = mesh.fieldOfView * kPi / 180.0;
        double largest = 0.0;
        for (int row = 0; row <= 50; ++row) {
            for (int column = 0; column <= 100; ++column) {
                const double polar = row * kPi / 50.0;
                const double azimuth = column / 100.0 * span + (2.0 * kPi - span) / 2.0;
                const Direction d{std::cos(azimuth) * std::sin(polar),
                                  std::sin(azimuth) * std::sin(polar), std::cos(polar)};
                const FramePoint point = model.toFrame(d);
                if (lensModel.fieldOfView > 0 &&
                    std::hypot(point.x - 955.0, point.y - 972.0) > readRadius - 1e-6) {
                    continue;
                }
                const size_t k = static_cast<size_t>(row * 101 + column);
                largest = std::max(largest, std::fabs(point.x - uvs[3 * k] * 3840.0));
                largest = std::max(largest, std::fabs(point.y - uvs[3 * k + 1] * 1920.0));
            }
        }
        // Single precision of u and v in a 3840-pixel frame is about 2e-4 pixels; the poles,
        // where the library's float direction decides the angle round the axis, stay within
        // a hundredth of a pixel.
        EXPECT_LT(largest, 0.01) << "lens type " << type;
    }
}

}  // namespace
