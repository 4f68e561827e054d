// The calibration record and the parser of the calibration string, the library's only text
// input. The engine parses once at construction; the lens meshes and the blend width read the
// record from then on.
#ifndef VANTORIX_CALIBRATION_H
#define VANTORIX_CALIBRATION_H

#include <cstdint>

namespace vantorix {

// Lens type that a record starts with, and that a string without a lens code selects.
constexpr int32_t kDefaultLensType = 4;

// One lens. Positions and lengths are pixels of the calibration frame
// (frameWidth x frameHeight), which need not be the size of the frames handed to setData.
struct LensParams {
    float centerX = 0.0f;
    float centerY = 0.0f;
    float radius = 0.0f;
    float rotation1 = 0.0f;  // degrees, about the panorama's Z axis
    float rotation2 = 0.0f;  // degrees, about the Y axis, after the fixed quarter turn
    float rotation3 = 0.0f;  // degrees, about the X axis
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t lensType = kDefaultLensType;
};

struct Calibration {
    LensParams lens0;  // the lens the string describes first
    LensParams lens1;
};

// Parses "2_" and 14 or 15 numbers separated by "_" into calibration. Echoes the text and the
// lens count to standard output, one line each, before anything is tested. Returns false, and
// leaves calibration exactly as it was, when the string is rejected; a null text is rejected.
bool parseCalibration(const char* text, Calibration& calibration);

}  // namespace vantorix

#endif
