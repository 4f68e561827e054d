// The tools' side of the strict reading: its refusal becomes the tool's failure, its warnings
// and the aspect warning go to standard error through the one reporting function.
#include "CalibrationCheck.h"

#include "StrictCalibration.h"
#include "ToolFailure.h"

vantorix::Calibration checkCalibration(const std::string& text) {
    const vantorix::CalibrationVerdict verdict = vantorix::readCalibrationStrictly(text);
    if (!verdict.accepted) {
        throw ToolFailure(kExitBadCalibration, verdict.refusal);
    }
    for (const std::string& warning : verdict.warnings) {
        reportWarning(warning);
    }
    return verdict.calibration;
}

bool warnIfAspectDiffers(const vantorix::Calibration& calibration, int width, int height) {
    const std::string warning = vantorix::aspectMismatch(calibration, width, height);
    if (warning.empty()) {
        return false;
    }
    reportWarning(warning);
    return true;
}
