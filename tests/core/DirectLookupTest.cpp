// The direct pipeline's stand-in for the azimuth, against values worked out by hand on the
// diamond |x| + |y| = 1, and its inverse over the whole circle; and the weight table's
// resolution: texels a third of an output column apart or closer.
#include <gtest/gtest.h>

#include <cmath>

#include "DirectLookup.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct AroundCase {
    double x;
    double y;
    double around;
};

TEST(DirectLookup, AzimuthStandInAtTheDiamondsCornersAndEdges) {
    const AroundCase cases[] = {
        {1, 0, 0.0},   {2, 2, 0.5},   {0, 1, 1.0},  {-1, 1, 1.5},  {-3, 0, 2.0}, {-1, -1, 2.5},
        {0, -1, -1.0}, {1, -1, -0.5}, {3, 1, 0.25}, {-1, 3, 1.25}, {0, 0, 0.0},  // the pole: any
                                                                                 // position, and no
                                                                                 // division by zero
    };
    for (const AroundCase& c : cases) {
        EXPECT_DOUBLE_EQ(vantorix::aroundAxis(c.x, c.y), c.around) << c.x << ", " << c.y;
    }
}

TEST(DirectLookup, AzimuthStandInRisesSteadilyAndTurnsBackIntoTheAzimuth) {
    double previous = -2.0;
    for (int step = 0; step < 720; ++step) {
        // From azimuth -pi/2 once round, where the stand-in runs from -1 to 3.
        const double azimuth = -kPi / 2.0 + 2.0 * kPi * step / 720.0;
        const double around = vantorix::aroundAxis(std::cos(azimuth), std::sin(azimuth));
        EXPECT_GT(around, previous) << azimuth;
        EXPECT_GE(around, -1.0);
        EXPECT_LT(around, 3.0);
        previous = around;
        const double expected = azimuth < 0.0 ? azimuth + 2.0 * kPi : azimuth;
        EXPECT_NEAR(vantorix::aroundAxisAzimuth(around), expected, 1e-12) << around;
    }
}

TEST(DirectLookup, WeightTableTexelsLieAThirdOfAColumnApartAtMost) {
    struct SizeCase {
        int outputWidth;
        int maxTextureSize;
        int texels;
    };
    const SizeCase sizes[] = {{3840, 16384, 15360}, {128, 16384, 512}, {8192, 16384, 16384}};
    for (const SizeCase& size : sizes) {
        const int texels = vantorix::azimuthWeightTexels(size.outputWidth, size.maxTextureSize);
        EXPECT_EQ(texels, size.texels) << size.outputWidth;
        if (texels < 4 * size.outputWidth) {
            continue;  // held to the context's largest texture
        }
        const double column = 2.0 * kPi / size.outputWidth;
        double widest = 0.0;
        // The texel centres, as stand-ins from -1 round to 3.
        for (int texel = 0; texel + 1 < texels; ++texel) {
            const double a = vantorix::aroundAxisAzimuth(4.0 * (texel + 0.5) / texels - 1.0);
            const double b = vantorix::aroundAxisAzimuth(4.0 * (texel + 1.5) / texels - 1.0);
            widest = std::max(
                widest, std::abs(b - a) > kPi ? 2.0 * kPi - std::abs(b - a) : std::abs(b - a));
        }
        EXPECT_LE(widest, column / 3.0) << size.outputWidth;
    }
}

}  // namespace
