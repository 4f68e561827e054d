// Checking a calibration string before any work starts: the library's own parser decides
// whether the string is accepted (the library would silently go on with zeros), and the tools
// add the checks that make a stitch meaningful (positive frame size and radii) and a warning
// when the camera frames do not have the calibration frame's aspect ratio.
#ifndef VANTORIX_TOOLS_CALIBRATIONCHECK_H
#define VANTORIX_TOOLS_CALIBRATIONCHECK_H

#include <string>

#include "Calibration.h"
#include "LibraryOutput.h"

// Parses text with vantorix::parseCalibration while the library's output is captured: the
// parser echoes the string and the lens count, which the library prints again anyway when the
// renderer is made, so this echo is dropped. Throws a ToolFailure (kExitBadCalibration) that
// says what is wrong.
vantorix::Calibration checkCalibration(const std::string& text, LibraryOutput& libraryOutput);

// Warns on standard error when a width x height frame is not shaped like the calibration
// frame, so positions would be stretched. Returns true when it warned.
bool warnIfAspectDiffers(const vantorix::Calibration& calibration, int width, int height);

#endif
