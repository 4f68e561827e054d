// The tools' check of a calibration string before any work starts: the strict reading that the
// GStreamer element shares (StrictCalibration.h) decides, a refusal ends the tool with
// kExitBadCalibration and its message, and what is accepted but ignored is warned about. A
// warning also comes when the camera frames do not have the calibration frame's aspect ratio.
#ifndef VANTORIX_TOOLS_CALIBRATIONCHECK_H
#define VANTORIX_TOOLS_CALIBRATIONCHECK_H

#include <string>

#include "Calibration.h"
#include "LibraryOutput.h"

// Reads text strictly and returns the lenses as the library reads them. Throws a ToolFailure
// (kExitBadCalibration) that names the first field in the way and what it holds. Nothing is
// printed but the warnings: the library echoes the string itself when the renderer is made.
vantorix::Calibration checkCalibration(const std::string& text);
// The same, in the form the tools call it with their library output, which the check no longer
// needs to capture.
inline vantorix::Calibration checkCalibration(const std::string& text, LibraryOutput&) {
    return checkCalibration(text);
}

// Warns on standard error when a width x height frame is not shaped like the calibration
// frame, so positions would be stretched. Returns true when it warned.
bool warnIfAspectDiffers(const vantorix::Calibration& calibration, int width, int height);

#endif
