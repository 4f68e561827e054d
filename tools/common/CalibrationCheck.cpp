// A rejected string gets a message with the expected form and what was found, because the
// parser's own verdict is a bare false.
#include "CalibrationCheck.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "ToolFailure.h"

namespace {

constexpr const char* kExpectedForm =
    "expected \"2_\" and 14 or 15 numbers separated by \"_\": per lens radius, centre x, centre "
    "y and three angles, then frame width, frame height and optionally the lens type, e.g. "
    "\"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4\"";

int countFields(const std::string& text) {
    int fields = 1;
    for (char c : text) {
        fields += c == '_' ? 1 : 0;
    }
    return fields;
}

std::string describeLens(const char* name, const vantorix::LensParams& lens) {
    return std::string(name) + " radius " + std::to_string(lens.radius);
}

}  // namespace

vantorix::Calibration checkCalibration(const std::string& text, LibraryOutput& libraryOutput) {
    vantorix::Calibration calibration;
    libraryOutput.beginCapture();
    const bool accepted = vantorix::parseCalibration(text.c_str(), calibration);
    libraryOutput.endCapture();
    if (!accepted) {
        throw ToolFailure(kExitBadCalibration, "calibration \"" + text + "\" is not accepted (" +
                                                   std::to_string(countFields(text)) +
                                                   " fields separated by \"_\"); " + kExpectedForm);
    }
    const vantorix::LensParams& lens0 = calibration.lens0;
    if (lens0.frameWidth <= 0 || lens0.frameHeight <= 0) {
        throw ToolFailure(kExitBadCalibration, "calibration \"" + text + "\": the frame size " +
                                                   std::to_string(lens0.frameWidth) + " x " +
                                                   std::to_string(lens0.frameHeight) +
                                                   " must be positive");
    }
    if (!(calibration.lens0.radius > 0.0f) || !(calibration.lens1.radius > 0.0f)) {
        throw ToolFailure(kExitBadCalibration,
                          "calibration \"" + text + "\": both circle radii must be positive (" +
                              describeLens("lens 0", calibration.lens0) + ", " +
                              describeLens("lens 1", calibration.lens1) + ")");
    }
    return calibration;
}

bool warnIfAspectDiffers(const vantorix::Calibration& calibration, int width, int height) {
    const double calibrationAspect =
        static_cast<double>(calibration.lens0.frameWidth) / calibration.lens0.frameHeight;
    const double frameAspect = static_cast<double>(width) / height;
    // A pixel of rounding in either side is not a different shape.
    const double tolerance = 1.0 / std::min(width, height) + 1.0 / calibration.lens0.frameHeight;
    if (std::fabs(frameAspect / calibrationAspect - 1.0) <= tolerance) {
        return false;
    }
    reportWarning("the frame is " + std::to_string(width) + " x " + std::to_string(height) +
                  " but the calibration was measured in a " +
                  std::to_string(calibration.lens0.frameWidth) + " x " +
                  std::to_string(calibration.lens0.frameHeight) +
                  " frame; its positions are scaled to the frame along each side, so a "
                  "different aspect ratio stretches the circles");
    return true;
}
