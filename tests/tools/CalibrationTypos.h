// Calibration strings with a typo or a value no camera has, each with the words its refusal
// must hold: one table for the tools and for the GStreamer element, which refuse them alike.
#ifndef VANTORIX_TESTS_TOOLS_CALIBRATIONTYPOS_H
#define VANTORIX_TESTS_TOOLS_CALIBRATIONTYPOS_H

#include <ostream>
#include <string>
#include <vector>

struct CalibrationTypo {
    const char* name;  // for test names: letters and digits only
    std::string text;
    std::string words;  // a part of the refusal
};

std::vector<CalibrationTypo> calibrationTypos();

// Test names carry the case's name, not its bytes.
void PrintTo(const CalibrationTypo& typo, std::ostream* out);

#endif
