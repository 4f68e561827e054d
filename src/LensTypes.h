// Every fact about a lens type, in one table: the library's lens mesh and engine and the
// tools' camera model all read it here. A calibration names a lens by its code; codes the table
// does not hold take the general lens, the last record. A new type is one more record (a
// family whose field of view comes from the calibration can be a record of its own kind
// reached through the same lookup), never another switch in the code that reads the table.
#ifndef VANTORIX_LENSTYPES_H
#define VANTORIX_LENSTYPES_H

#include <cstddef>
#include <cstdint>

namespace vantorix {

// One coefficient of a radial polynomial: mantissa / powerOfTen. The lens mesh computes it as
// the mantissa times the single-precision reciprocal of the power, as the lenses were
// calibrated, so the two parts are kept apart rather than folded into one literal.
struct PolynomialTerm {
    double mantissa;
    float powerOfTen;
};

// Powers 0 to 4 of the off-axis angle in degrees. Only the polynomial's ratio to its value at
// the half field of view is used: it maps the angle off the axis onto the image circle.
constexpr std::size_t kPolynomialTerms = 5;

// A lens type is either a calibrated lens with its polynomial and fixed field of view, or one
// of the classic fisheye projections, whose field of view the calibration gives (its 16th value)
// and from which its half field of view, span and overlap follow (BlendLayout.h); their records
// hold zeros in those fields.
enum class LensFamily { none, equidistant, equisolid, stereographic };

struct LensType {
    int32_t code;
    double halfFieldOfView;      // degrees off the axis at which a ray lands on the circle
    int32_t blendedFieldOfView;  // degrees of azimuth a blended mesh spans by default
    double overlapDegrees;       // how far neighbouring blended meshes share their azimuth
    PolynomialTerm polynomial[kPolynomialTerms];
    LensFamily family = LensFamily::none;
    const char* name = "";  // the projection's name, for messages
};

// clang-format off
inline constexpr LensType kLensTypes[] = {
    // code, half field of view, blended field of view, overlap,
    //     polynomial: {mantissa, power of ten} of the powers 0 to 4
    {2, 105.0, 205, 25.0,
        {{0.0, 1.0f}, {0.0192, 1.0f}, {-7.897, 1e6f}, {-1.045, 1e7f}, {-2.494, 1e9f}}},
    {5, 110.0, 210, 30.0,
        {{0.0, 1.0f}, {0.0169, 1.0f}, {-3.77, 1e5f}, {6.883, 1e7f}, {-4.166, 1e9f}}},
    // The fisheye families: radius proportional to the angle off the axis, to the sine of half
    // the angle, to the tangent of half the angle.
    {16, 0.0, 0, 0.0, {}, LensFamily::equidistant, "equidistant"},
    {17, 0.0, 0, 0.0, {}, LensFamily::equisolid, "equisolid"},
    {18, 0.0, 0, 0.0, {}, LensFamily::stereographic, "stereographic"},
    // The general lens: code 4 and every code not listed above.
    {4, 118.0, 210, 30.0,
        {{0.0007, 1.0f}, {0.0183, 1.0f}, {8.474, 1e6f}, {-5.955, 1e7f}, {1.014, 1e9f}}},
};
// clang-format on

constexpr std::size_t kLensTypeCount = sizeof(kLensTypes) / sizeof(kLensTypes[0]);

// The record of a lens code; unknown codes get the general lens.
constexpr const LensType& lensTypeFor(int32_t code) {
    for (std::size_t i = 0; i + 1 < kLensTypeCount; ++i) {
        if (kLensTypes[i].code == code) {
            return kLensTypes[i];
        }
    }
    return kLensTypes[kLensTypeCount - 1];
}

}  // namespace vantorix

#endif
