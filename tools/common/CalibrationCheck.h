// Checking a calibration string before any work starts: the library's own parser decides
// whether the string is accepted (the library would silently go on with zeros), and the tools
// add the checks that make a stitch meaningful (frame sides from 1 to 32768, radii above 0 and
// at most the frame's diagonal, centres within a radius of the frame, angles within 360
// degrees) and a warning when the camera frames do not have the calibration frame's aspect
// ratio.
#ifndef VANTORIX_TOOLS_CALIBRATIONCHECK_H
#define VANTORIX_TOOLS_CALIBRATIONCHECK_H

#include <string>

#include "Calibration.h"
#include "LibraryOutput.h"

// Parses text with vantorix::parseCalibration while the library's output is captured: the
// parser echoes the string and the lens count, which the library prints again anyway when the
// renderer is made, so this echo is dropped. Throws a ToolFailure (kExitBadCalibration) that
// names the first field in the way and what it holds.
vantorix::Calibration checkCalibration(const std::string& text, LibraryOutput& libraryOutput);

// Warns on standard error when a width x height frame is not shaped like the calibration
// frame, so positions would be stretched. Returns true when it warned.
bool warnIfAspectDiffers(const vantorix::Calibration& calibration, int width, int height);

#endif
