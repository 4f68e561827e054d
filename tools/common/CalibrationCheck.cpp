// A rejected string gets a message that names the first field in the way and the expected
// form, because the parser's own verdict is a bare false. An accepted string still has each
// value checked against what a camera can have, and a refusal names the value and its bounds.
#include "CalibrationCheck.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LensTypes.h"
#include "ToolFailure.h"

namespace {

constexpr const char* kExpectedForm =
    "expected \"2_\" and 14 to 16 numbers separated by \"_\": per lens radius, centre x, centre "
    "y and three angles, then frame width, frame height, optionally the lens type and, for the "
    "fisheye families 16 to 18, the field of view in degrees, e.g. "
    "\"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4\" or "
    "\"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_200\"";

constexpr int kRequiredValues = 14;
constexpr int kMostValues = 16;
// As --size and --raw: larger frames would not fit any texture, and their buffers alone would
// take gigabytes.
constexpr double kLargestFrameSide = 32768;
constexpr double kLargestAngle = 360;

constexpr const char* kValueNames[kMostValues] = {
    "lens 0 radius",   "lens 0 centre x", "lens 0 centre y", "lens 0 angle 1",
    "lens 0 angle 2",  "lens 0 angle 3",  "lens 1 radius",   "lens 1 centre x",
    "lens 1 centre y", "lens 1 angle 1",  "lens 1 angle 2",  "lens 1 angle 3",
    "frame width",     "frame height",    "lens type",       "field of view"};

int countFields(const std::string& text) {
    int fields = 1;
    for (char c : text) {
        fields += c == '_' ? 1 : 0;
    }
    return fields;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
}

// The span of a decimal number at `at` (after blanks) as the library's parser takes it: sign,
// digits with an optional fraction, an optional exponent. Empty when none stands there.
std::string numberAt(const std::string& text, size_t& at) {
    skipBlanks(text, at);
    size_t p = at;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        ++p;
    }
    int digits = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        ++digits;
    }
    if (p < text.size() && text[p] == '.') {
        for (++p; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
            ++digits;
        }
    }
    if (digits == 0) {
        return "";
    }
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t exponent = p + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) {
            for (p = exponent; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]));
                 ++p) {
            }
        }
    }
    const std::string span = text.substr(at, p - at);
    at = p;
    return span;
}

// What stands at `at` up to the next separator, for a message; shortened when long.
std::string fieldTextAt(const std::string& text, size_t at) {
    skipBlanks(text, at);
    std::string field = text.substr(at, text.find('_', at) - at);
    while (!field.empty() && isBlank(field.back())) {
        field.pop_back();
    }
    return field.size() > 24 ? field.substr(0, 24) + "..." : field;
}

std::string valueName(size_t index) {
    return "value " + std::to_string(index + 1) + " (" + kValueNames[index] + ")";
}

// The calibration string read along the library's grammar, to tell where it goes wrong: the
// library's own verdict is a bare false.
struct Reading {
    std::vector<std::string> values;  // the numbers as written
    std::string problem;              // why the string is refused; empty when it is not
};

Reading readFields(const std::string& text) {
    Reading reading;
    size_t at = 0;
    skipBlanks(text, at);
    const std::string count = numberAt(text, at);
    if (count.empty() || count.find_first_of(".eE") != std::string::npos) {
        reading.problem = "it does not begin with the lens count 2";
        return reading;
    }
    if (std::strtol(count.c_str(), nullptr, 10) != 2) {
        reading.problem = "the lens count is " + count + ", and only 2 lenses are supported";
        return reading;
    }
    skipBlanks(text, at);
    if (at >= text.size() || text[at] != '_') {
        reading.problem = "the lens count 2 must be followed by \"_\"";
        return reading;
    }
    ++at;
    for (;;) {
        const size_t numberStart = at;
        const std::string number = numberAt(text, at);
        if (number.empty()) {
            const std::string field = fieldTextAt(text, numberStart);
            const size_t index = reading.values.size();
            if (field.empty()) {
                reading.problem = valueName(index) + " is missing";
            } else {
                std::string lower;
                for (char c : field) {
                    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                const bool nonFinite = lower.find("inf") != std::string::npos ||
                                       lower.find("nan") != std::string::npos;
                reading.problem = valueName(index) + " \"" + field + "\" is not " +
                                  (nonFinite ? "a finite number" : "a number");
            }
            break;
        }
        reading.values.push_back(number);
        if (reading.values.size() == kMostValues) {
            break;
        }
        skipBlanks(text, at);
        if (at >= text.size()) {
            if (reading.values.size() < kRequiredValues) {
                reading.problem = "only " + std::to_string(reading.values.size()) +
                                  " numbers are given; " + valueName(reading.values.size()) +
                                  " is missing";
            }
            break;
        }
        if (text[at] != '_') {
            if (reading.values.size() < kRequiredValues) {
                reading.problem = valueName(reading.values.size() - 1) + " \"" +
                                  fieldTextAt(text, numberStart) + "\" is not a number";
            }
            break;
        }
        ++at;
    }
    if (reading.problem.empty() && reading.values.size() < kRequiredValues) {
        reading.problem = "only " + std::to_string(reading.values.size()) + " numbers are given";
    }
    return reading;
}

[[noreturn]] void refuseValue(const std::string& text, size_t index, const std::string& written,
                              const std::string& bounds) {
    throw ToolFailure(kExitBadCalibration, "calibration \"" + text + "\": " + valueName(index) +
                                               " is " + written + ", but must be " + bounds);
}

std::string shortNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// Values that no camera has: they would give a black or one-colour panorama, or buffers of
// gigabytes, and still pass as a success.
void checkBounds(const std::string& text, const Reading& reading) {
    std::vector<double> values;
    for (const std::string& written : reading.values) {
        values.push_back(std::strtod(written.c_str(), nullptr));
    }
    const auto within = [&](size_t index, double low, double high) {
        return std::isfinite(values[index]) && values[index] >= low && values[index] <= high;
    };
    for (size_t side : {size_t{12}, size_t{13}}) {
        if (!within(side, 1, kLargestFrameSide)) {
            refuseValue(text, side, reading.values[side],
                        "from 1 to " + shortNumber(kLargestFrameSide) + " pixels");
        }
    }
    const double width = std::trunc(values[12]);
    const double height = std::trunc(values[13]);
    const double diagonal = std::hypot(width, height);
    for (size_t lens : {size_t{0}, size_t{6}}) {
        const double radius = values[lens];
        if (!(radius > 0) || !within(lens, 0, diagonal)) {
            refuseValue(
                text, lens, reading.values[lens],
                "above 0 and at most the frame's diagonal (" + shortNumber(diagonal) + " pixels)");
        }
        if (!within(lens + 1, -radius, width + radius)) {
            refuseValue(text, lens + 1, reading.values[lens + 1],
                        "within a radius of the frame (" + shortNumber(-radius) + " to " +
                            shortNumber(width + radius) + ")");
        }
        if (!within(lens + 2, -radius, height + radius)) {
            refuseValue(text, lens + 2, reading.values[lens + 2],
                        "within a radius of the frame (" + shortNumber(-radius) + " to " +
                            shortNumber(height + radius) + ")");
        }
        for (size_t angle = lens + 3; angle < lens + 6; ++angle) {
            if (!within(angle, -kLargestAngle, kLargestAngle)) {
                refuseValue(text, angle, reading.values[angle], "within -360 to 360 degrees");
            }
        }
    }
}

std::string fieldOfViewRange() {
    return "from " + shortNumber(vantorix::kSmallestFamilyFieldOfView) + " to " +
           shortNumber(vantorix::kLargestFamilyFieldOfView) + " degrees";
}

// The lens type as written and the family its low eight bits name, e.g. "lens type 272
// (equidistant)", for a string the library refused for want of a family's field of view.
std::string familyLensType(const Reading& reading) {
    if (reading.values.size() <= 14) {
        return "the lens type";
    }
    const double code = std::strtod(reading.values[14].c_str(), nullptr);
    const double clamped = std::clamp(std::trunc(code), -2147483648.0, 2147483647.0);
    const int32_t lowBits = static_cast<int32_t>(clamped) & 0xFF;
    return "lens type " + reading.values[14] + " (" + vantorix::lensTypeFor(lowBits).name + ")";
}

// A fisheye family's field of view that the library refused: missing, not a finite number or
// out of range.
[[noreturn]] void refuseFieldOfView(const std::string& text, const Reading& reading,
                                    vantorix::CalibrationFault fault) {
    const std::string needs = "; " + familyLensType(reading) +
                              " is a fisheye family and needs its field of view " +
                              fieldOfViewRange();
    if (fault == vantorix::CalibrationFault::fieldOfViewRange &&
        reading.values.size() == kMostValues) {
        refuseValue(text, 15, reading.values[15],
                    fieldOfViewRange() + " for " + familyLensType(reading));
    }
    const std::string problem = reading.values.size() < kMostValues && !reading.problem.empty()
                                    ? reading.problem
                                    : valueName(kMostValues - 1) + " is missing";
    throw ToolFailure(kExitBadCalibration, "calibration \"" + text + "\": " + problem + needs);
}

}  // namespace

vantorix::Calibration checkCalibration(const std::string& text, LibraryOutput& libraryOutput) {
    vantorix::Calibration calibration;
    libraryOutput.beginCapture();
    vantorix::CalibrationFault fault = vantorix::CalibrationFault::none;
    const bool accepted = vantorix::parseCalibration(text.c_str(), calibration, &fault);
    libraryOutput.endCapture();
    const Reading reading = readFields(text);
    if (fault == vantorix::CalibrationFault::fieldOfViewMissing ||
        fault == vantorix::CalibrationFault::fieldOfViewRange) {
        refuseFieldOfView(text, reading, fault);
    }
    if (!accepted) {
        const std::string reason = reading.problem.empty() ? std::string() : ": " + reading.problem;
        throw ToolFailure(kExitBadCalibration, "calibration \"" + text + "\" is not accepted (" +
                                                   std::to_string(countFields(text)) +
                                                   " fields separated by \"_\")" + reason + "; " +
                                                   kExpectedForm);
    }
    if (reading.values.size() >= kRequiredValues) {
        checkBounds(text, reading);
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
