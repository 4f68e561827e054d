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
    // Full field of view in degrees of a lens of one of the fisheye families (lens types 16 to
    // 18), whose image circle is where rays at half this angle land; 0 for the lens types with a
    // fixed field of view, which ignore the value.
    float fieldOfView = 0.0f;
};

struct Calibration {
    LensParams lens0;  // the lens the string describes first
    LensParams lens1;
};

// Why a string was rejected, for callers that explain it to a person.
enum class CalibrationFault {
    none,
    lensCount,           // no count, or a count other than 2
    separator,           // no "_" directly after the count
    tooFewValues,        // fewer than 14 numbers
    fieldOfViewMissing,  // a fisheye family's lens code without a 16th number
    fieldOfViewRange,    // a 16th number outside the families' range of fields of view
};

// The fields of view a fisheye family's calibration may give, in degrees. Below the lower end
// two back-to-back lenses share too little of the sphere to blend; above the upper end the
// lens would see more than three quarters of the sphere, which none of the families' lenses do.
constexpr float kSmallestFamilyFieldOfView = 185.0f;
constexpr float kLargestFamilyFieldOfView = 300.0f;

// Parses "2_" and 14 to 16 numbers separated by "_" into calibration. Echoes the text and the
// lens count to standard output (or to the host's log callback), one line each, before
// anything is tested. Returns false, and leaves calibration exactly as it was, when the string
// is rejected; a null text is rejected.
// The 16th number is the field of view of a fisheye family's lens (codes 16 to 18), required
// for those codes and ignored for all others. fault, when given, receives the reason.
bool parseCalibration(const char* text, Calibration& calibration,
                      CalibrationFault* fault = nullptr);

// The same reading without the echo, for the tools and the element, which check a string
// before they hand it to an engine (which echoes it then).
bool readCalibration(const char* text, Calibration& calibration, CalibrationFault* fault = nullptr);

}  // namespace vantorix

#endif
