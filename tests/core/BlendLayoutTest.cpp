// Where the lens regions of a panorama meet, against figures derived by hand: the placement
// overlap of every lens type, and for the fisheye families the blend band and the Separate fade
// that keep 4 and 5 degrees inside the image circles. The band's outer edges lie 90 degrees plus
// half the band off a lens mesh's centre; with the lenses exactly back to back that is the angle
// off the lens's axis on the equator, so the band is the field of view less 188 degrees. A lens
// turned a degrees about the vertical axis brings one edge a degrees farther off its axis.
#include <gtest/gtest.h>

#include "BlendLayout.h"

using vantorix::Calibration;
using vantorix::LensParams;

namespace {

LensParams lensOf(int32_t lensType, float fieldOfView) {
    LensParams lens;
    lens.radius = 232.0f;
    lens.centerX = 240.0f;
    lens.centerY = 240.0f;
    lens.frameWidth = 960;
    lens.frameHeight = 480;
    lens.lensType = lensType;
    lens.fieldOfView = fieldOfView;
    return lens;
}

struct PlacementCase {
    int32_t lensType;
    float fieldOfView;
    double overlap;
};

TEST(BlendLayout, PlacementOverlapOfEveryLensType) {
    const PlacementCase cases[] = {
        {2, 0.0f, 25.0},    {5, 0.0f, 30.0},     {4, 0.0f, 30.0},
        {77, 200.0f, 30.0}, {16, 190.0f, 6.0},   {17, 200.0f, 16.0},
        {18, 220.0f, 36.0}, {16, 300.0f, 116.0}, {17, 185.0f, 1.0},  // 185 - 184
    };
    for (const PlacementCase& c : cases) {
        EXPECT_DOUBLE_EQ(vantorix::placementOverlapDegrees(lensOf(c.lensType, c.fieldOfView)),
                         c.overlap)
            << "type " << c.lensType << ", " << c.fieldOfView << " degrees";
    }
}

struct BandCase {
    const char* name;
    int32_t lensType;
    float fieldOfView;
    float lens0Turn, lens1Turn;  // about the vertical axis (the first angle), degrees
    float lens0Roll;             // about the lens's own axis (the third angle), degrees
    double band;
};

class BlendBand : public testing::TestWithParam<BandCase> {};

TEST_P(BlendBand, KeepsFourDegreesInsideBothCircles) {
    const BandCase& c = GetParam();
    Calibration calibration;
    calibration.lens0 = lensOf(c.lensType, c.fieldOfView);
    calibration.lens1 = lensOf(c.lensType, c.fieldOfView);
    calibration.lens1.centerX = 720.0f;
    calibration.lens0.rotation1 = c.lens0Turn;
    calibration.lens1.rotation1 = c.lens1Turn;
    calibration.lens0.rotation3 = c.lens0Roll;
    EXPECT_NEAR(vantorix::blendOverlapDegrees(calibration), c.band, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendBand,
    testing::Values(BandCase{"FixedType2", 2, 0.0f, 3.0f, -4.0f, 0.0f, 25.0},
                    BandCase{"FixedType4", 4, 0.0f, 3.0f, -4.0f, 0.0f, 30.0},
                    BandCase{"Equidistant200", 16, 200.0f, 0.0f, 0.0f, 0.0f, 12.0},
                    BandCase{"Equisolid190", 17, 190.0f, 0.0f, 0.0f, 0.0f, 2.0},
                    BandCase{"Stereographic220", 18, 220.0f, 0.0f, 0.0f, 0.0f, 32.0},
                    BandCase{"RollChangesNothing", 16, 200.0f, 0.0f, 0.0f, 90.0f, 12.0},
                    BandCase{"Lens0Turned3", 16, 200.0f, 3.0f, 0.0f, 0.0f, 6.0},
                    BandCase{"Lens1TurnedMinus5", 17, 220.0f, 0.0f, -5.0f, 0.0f, 22.0},
                    BandCase{"TheLargerTurnDecides", 18, 220.0f, 2.0f, 4.0f, 0.0f, 24.0},
                    BandCase{"NeverBelowOneDegree", 16, 185.0f, 0.0f, 0.0f, 0.0f, 1.0}),
    [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(BlendLayout, SeparateFadeEndsFiveDegreesInsideTheCircle) {
    EXPECT_DOUBLE_EQ(vantorix::separateFadeEndDegrees(lensOf(16, 200.0f)), 95.0);
    EXPECT_DOUBLE_EQ(vantorix::separateFadeEndDegrees(lensOf(18, 190.0f)), 90.0);
    EXPECT_DOUBLE_EQ(vantorix::separateFadeEndDegrees(lensOf(17, 221.0f)), 105.5);
}

}  // namespace
