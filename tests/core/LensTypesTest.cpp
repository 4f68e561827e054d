// The lens-type table against the lens definitions written out here by hand: each code finds
// its own record, every other code the general lens, and each record's coefficients are the
// decimal values of the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "LensTypes.h"

namespace {

struct LensFigures {
    int32_t code;
    int32_t recordCode;  // the record the code must find
    double halfFieldOfView;
    int32_t blendedFieldOfView;
    double overlapDegrees;
};

TEST(LensTypes, EachCodeFindsItsRecordAndEveryOtherCodeTheGeneralLens) {
    const double lens2[5] = {0.0, 0.0192, -7.897e-6, -1.045e-7, -2.494e-9};
    const double lens5[5] = {0.0, 0.0169, -3.77e-5, 6.883e-7, -4.166e-9};
    const double general[5] = {0.0007, 0.0183, 8.474e-6, -5.955e-7, 1.014e-9};
    const LensFigures cases[] = {
        {2, 2, 105.0, 205, 25.0},  {5, 5, 110.0, 210, 30.0},   {4, 4, 118.0, 210, 30.0},
        {0, 4, 118.0, 210, 30.0},  {3, 4, 118.0, 210, 30.0},   {255, 4, 118.0, 210, 30.0},
        {-2, 4, 118.0, 210, 30.0}, {258, 4, 118.0, 210, 30.0},
    };
    for (const LensFigures& figures : cases) {
        const double* expected =
            figures.recordCode == 2 ? lens2 : (figures.recordCode == 5 ? lens5 : general);
        const vantorix::LensType& type = vantorix::lensTypeFor(figures.code);
        EXPECT_EQ(type.code, figures.recordCode) << "code " << figures.code;
        EXPECT_EQ(type.halfFieldOfView, figures.halfFieldOfView) << "code " << figures.code;
        EXPECT_EQ(type.blendedFieldOfView, figures.blendedFieldOfView) << "code " << figures.code;
        EXPECT_EQ(type.overlapDegrees, figures.overlapDegrees) << "code " << figures.code;
        for (int power = 0; power < 5; ++power) {
            const vantorix::PolynomialTerm& term = type.polynomial[power];
            const double coefficient = term.mantissa / static_cast<double>(term.powerOfTen);
            EXPECT_NEAR(coefficient, expected[power], 1e-15 + 1e-12 * std::fabs(expected[power]))
                << "code " << figures.code << ", power " << power;
        }
    }
}

// Blended meshes are laid side by side one overlap apart, so a mesh's default span must be half
// a turn plus the overlap or neighbouring meshes would show the same direction at two places.
// (A fisheye family's span follows from its calibrated field of view instead.)
TEST(LensTypes, EveryBlendedSpanIsHalfATurnPlusTheOverlap) {
    for (const vantorix::LensType& type : vantorix::kLensTypes) {
        if (type.family != vantorix::LensFamily::none) {
            continue;
        }
        EXPECT_EQ(static_cast<double>(type.blendedFieldOfView), 180.0 + type.overlapDegrees)
            << "code " << type.code;
    }
}

}  // namespace
