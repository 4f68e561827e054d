// The lens types as the tests know them, written out apart from the library's table so that
// they can check it: the half field of view of each type, its radial polynomial with the
// coefficients as plain decimal constants, and how far neighbouring blended meshes overlap.
// Codes other than 2 and 5 are the general lens.
#ifndef VANTORIX_TESTS_LENSORACLE_H
#define VANTORIX_TESTS_LENSORACLE_H

namespace lens_oracle {

inline double halfFieldOfView(int lensType) {
    switch (lensType) {
        case 2:
            return 105.0;
        case 5:
            return 110.0;
        default:
            return 118.0;
    }
}

// The polynomial of the angle off the axis, in degrees.
inline double radialPolynomial(int lensType, double x) {
    switch (lensType) {
        case 2:
            return 0.0192 * x - 7.897e-6 * x * x - 1.045e-7 * x * x * x - 2.494e-9 * x * x * x * x;
        case 5:
            return 0.0169 * x - 3.77e-5 * x * x + 6.883e-7 * x * x * x - 4.166e-9 * x * x * x * x;
        default:
            return 0.0007 + 0.0183 * x + 8.474e-6 * x * x - 5.955e-7 * x * x * x +
                   1.014e-9 * x * x * x * x;
    }
}

inline double overlapDegrees(int lensType) { return lensType == 2 ? 25.0 : 30.0; }

}  // namespace lens_oracle

#endif
