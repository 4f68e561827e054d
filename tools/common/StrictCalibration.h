// The strict reading of a calibration string that the tools and the GStreamer element make
// before they hand the string to an engine. The library itself is lenient (it stops at the
// first character that is not part of a number and goes on with what it read); here every
// field must be a whole number in plain decimals, and each value one a camera can have, so that
// a typo is refused with a message that names the field instead of stitching other numbers.
// One code, one set of words: the tools print the refusal, the element posts it.
#ifndef VANTORIX_TOOLS_STRICTCALIBRATION_H
#define VANTORIX_TOOLS_STRICTCALIBRATION_H

#include <string>
#include <vector>

#include "Calibration.h"

namespace vantorix {

// The numbers a string may hold, for usage texts and property descriptions.
extern const char* const kCalibrationNumberForm;

struct CalibrationVerdict {
    bool accepted = false;
    // The lenses as the library reads the string; filled when accepted.
    Calibration calibration;
    // Why the string is refused: "calibration \"...\" ..." naming the field and what it holds.
    std::string refusal;
    // Numbers that are accepted but that no lens type reads (a field of view for a lens type
    // with a fixed one, values after the 16th).
    std::vector<std::string> warnings;
};

// Reads text strictly; prints nothing (the library's own echo comes when an engine is made).
//   - "2_" and then 14 to 16 fields separated by "_", blanks allowed around each;
//   - each field a number in plain decimals: an optional sign, digits, and for all but the
//     frame width, frame height and lens type an optional decimal point followed by digits
//     (480, -2.5, +0.25); no exponent, no hexadecimal, no inf or nan, nothing after the digits;
//   - frame sides from 1 to 32768 pixels, radii above 0 and at most the frame's diagonal,
//     centres within a radius of the frame, angles within 360 degrees, the lens type from 0 to
//     16777215, a fisheye family's field of view from 185 to 300 degrees.
// Further fields must be numbers too; they are accepted with a warning, as the library ignores
// them.
CalibrationVerdict readCalibrationStrictly(const std::string& text);

// A warning when a width x height frame is not shaped like the calibration frame, so that its
// circles would be stretched; empty when it is (within a pixel of rounding).
std::string aspectMismatch(const Calibration& calibration, int width, int height);

// The text as a message quotes it: in full up to a line's worth, else its start, "..." and its
// length, so that a runaway string does not flood the terminal or the bus.
std::string quotedForMessage(const std::string& text);

}  // namespace vantorix

#endif
