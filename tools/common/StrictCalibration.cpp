// The string is split at every "_" and each field is judged on its own, so that "96O", "4.7"
// as a lens type or "4garbage" at the end are named instead of being read as the number they
// start with. Only then does the library's own parser (without its echo) fill the record, and
// the values are checked against what a camera can have.
#include "StrictCalibration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "LensTypes.h"

namespace vantorix {

// expectedForm() splices this into its text. What it promises is enforced by isPlainNumber and
// isWholeNumberField, so a change to either must be matched here.
const char* const kCalibrationNumberForm =
    "numbers in plain decimals such as 480, -2.5 or +0.25 (no exponent, no hexadecimal), whole "
    "numbers for the frame width, frame height and lens type";

namespace {

// Counts and indexes leave out the lens count: index 0 is the first number after "2_". The
// required 14 end with the frame height.
constexpr size_t kRequiredValues = 14;
constexpr size_t kReadValues = 16;  // the library reads no further
// Indexes into both fields and values. Messages count from one, so the frame width at index 12 is
// reported as value 13.
constexpr size_t kFrameWidth = 12;
constexpr size_t kFrameHeight = 13;
constexpr size_t kLensType = 14;
constexpr size_t kFieldOfView = 15;
// As --size and --raw: larger frames would not fit any texture, and their buffers alone would
// take gigabytes.
constexpr double kLargestFrameSide = 32768;
// Applies to both signs. The message in checkBounds spells out 360, so the two must change
// together.
constexpr double kLargestAngle = 360;
// The library reads every value as a float, which holds whole numbers exactly up to 2^24: a
// larger code could name another lens type than the one written.
constexpr long kLargestLensCode = 16777215;
// Quotes of the string and of one field in messages.
constexpr size_t kLongestQuote = 120;
constexpr size_t kQuotedStart = 96;
constexpr size_t kLongestField = 24;

// In the order of the string. Lens 1 repeats the six entries of lens 0 from index 6, a spacing
// that checkBounds relies on.
constexpr const char* kValueNames[kReadValues] = {
    "lens 0 radius",   "lens 0 centre x", "lens 0 centre y", "lens 0 angle 1",
    "lens 0 angle 2",  "lens 0 angle 3",  "lens 1 radius",   "lens 1 centre x",
    "lens 1 centre y", "lens 1 angle 1",  "lens 1 angle 2",  "lens 1 angle 3",
    "frame width",     "frame height",    "lens type",       "field of view"};

// Appended by refuseForm, where the form itself is wrong; a number that is merely out of range
// gets its bounds instead.
std::string expectedForm() {
    return std::string(
               "expected \"2_\" and 14 to 16 numbers separated by \"_\": per lens radius, "
               "centre x, centre y and three angles, then frame width, frame height, "
               "optionally the lens type and, for the fisheye families 16 to 18, the "
               "field of view in degrees; ") +
           kCalibrationNumberForm +
           "; e.g. \"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4\" or "
           "\"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_200\"";
}

// The cast matters for bytes above 127: where char is signed they are negative, and passing those
// to isspace or isdigit is undefined.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A text of blanks gives "", which fieldProblem then reports as missing.
std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The first `length` bytes, moved back so as not to cut a UTF-8 sequence in two.
std::string firstBytes(const std::string& text, size_t length) {
    // Returning here also guarantees that text[length], the first byte to be dropped, exists when
    // the loop below reads it.
    if (text.size() <= length) {
        return text;
    }
    // A byte of the form 10xxxxxx continues a character, so a cut in front of it would split that
    // character. For a two-byte letter and a length of 1, the cut moves back to 0 and the letter
    // is dropped whole.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

std::string shortField(const std::string& field) {
    return field.size() > kLongestField ? firstBytes(field, kLongestField) + "..." : field;
}

// Digits from `at`; returns where they end.
size_t skipDigits(const std::string& text, size_t at) {
    // With no digit at the start position, that position comes back unchanged; callers compare the
    // two to learn that digits are missing.
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    return at;
}

// [+-]digits, and unless whole, optionally "." digits; the whole field.
bool isPlainNumber(const std::string& field, bool whole) {
    // At most one sign is skipped, so "--5" finds no digit at index 1 and fails.
    size_t at = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    const size_t digitsEnd = skipDigits(field, at);
    // A digit must come before any point, so ".5" is refused; the test on the fraction below
    // refuses "5." in the same way.
    if (digitsEnd == at) {
        return false;
    }
    at = digitsEnd;
    if (!whole && at < field.size() && field[at] == '.') {
        const size_t fractionEnd = skipDigits(field, at + 1);
        if (fractionEnd == at + 1) {
            return false;
        }
        at = fractionEnd;
    }
    // Whatever is left over refuses the field: "96O" stops at index 2 of 3, and "4.7" as a whole
    // number stops at its point.
    return at == field.size();
}

// A plain number followed by an exponent, as printf's %e or %g writes one.
bool hasExponent(const std::string& field) {
    // "1.5e+03" splits into "1.5" and "+03" and counts as an exponent. "0x1e3" does not, because
    // "0x1" is no plain number, and neither does "4e", whose exponent has no digits.
    const size_t e = field.find_first_of("eE");
    if (e == std::string::npos || !isPlainNumber(field.substr(0, e), false)) {
        return false;
    }
    const std::string exponent = field.substr(e + 1);
    const size_t sign = !exponent.empty() && (exponent[0] == '+' || exponent[0] == '-') ? 1 : 0;
    return exponent.size() > sign && skipDigits(exponent, sign) == exponent.size();
}

bool isWholeNumberField(size_t index) {
    return index == kFrameWidth || index == kFrameHeight || index == kLensType;
}

// Indexes past the named values are allowed, since the string may hold more numbers than are read:
// index 16 gives just "value 17".
std::string valueName(size_t index) {
    const std::string position = "value " + std::to_string(index + 1);
    return index < kReadValues ? position + " (" + kValueNames[index] + ")" : position;
}

// Why a field is not taken; empty when it is.
std::string fieldProblem(const std::string& field, size_t index) {
    if (field.empty()) {
        return valueName(index) + " is missing";
    }
    // The tests below choose the most telling reason and run from specific to general; the last
    // one takes whatever remains, such as "4garbage".
    const bool whole = isWholeNumberField(index);
    if (isPlainNumber(field, whole)) {
        return "";
    }
    const std::string quoted = valueName(index) + " \"" + shortField(field) + "\"";
    // Lower case lets one search catch "INF", "Infinity" and "NaN" alike.
    std::string lower;
    for (char c : field) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos) {
        return quoted + " is not a finite number";
    }
    // Reached by a field that is a good decimal in the wrong place, such as "4.7" for the lens
    // type.
    if (whole && isPlainNumber(field, false)) {
        return quoted + " is not a whole number";
    }
    if (hasExponent(field)) {
        return quoted + " has an exponent; write the number in plain decimals";
    }
    return quoted + " is not a number";
}

// Six significant digits without trailing zeros: 32768 stays "32768", while the diagonal of a 1920
// x 960 frame prints as 2146.63. Limits in messages are therefore rounded, but the comparisons use
// the full value.
std::string shortNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// The lens type a code names, as the library takes it: the low eight bits of the code.
const LensType& lensTypeOfCode(double code) {
    // isFamily can ask before checkBounds has limited the code, and converting a double outside
    // the range of int32_t is undefined, hence the clamp. Code 272 is 256 + 16, so its low eight
    // bits name type 16.
    const double clamped = std::clamp(std::trunc(code), -2147483648.0, 2147483647.0);
    return lensTypeFor(static_cast<int32_t>(clamped) & 0xFF);
}

class StrictReading {
public:
    // The string is held by reference and must outlive the reading. The fields and values are only
    // ever added to, so one object reads one string.
    explicit StrictReading(const std::string& text)
        : text(text), quoted("calibration \"" + quotedForMessage(text) + "\"") {}

    CalibrationVerdict read() {
        // The order matters: readFields splits what readLensCount left in rest, checkBounds needs
        // the values readFields converted, and the library's parser runs last, on a string already
        // judged. The first step that fails has written the refusal and stops the chain.
        if (readLensCount() && readFields() && checkBounds() && readRecord()) {
            verdict.accepted = true;
            warnAboutIgnoredValues();
        }
        return verdict;
    }

private:
    bool refuseForm(const std::string& problem) {
        // This count includes the lens count, so "2_480" has 2 fields although it holds one
        // calibration number.
        const size_t fieldCount = std::count(text.begin(), text.end(), '_') + 1;
        verdict.refusal = quoted + " is not accepted (" + std::to_string(fieldCount) +
                          " fields separated by \"_\"): " + problem + "; " + expectedForm();
        // Returning false lets a step refuse and stop in a single return statement.
        return false;
    }

    // Quotes the field as it was written rather than the converted number, so the user can find it
    // in the string.
    bool refuseValue(size_t index, const std::string& bounds) {
        verdict.refusal = quoted + ": " + valueName(index) + " is " + shortField(fields[index]) +
                          ", but must be " + bounds;
        return false;
    }

    // "2", alone, before the first "_".
    bool readLensCount() {
        // Without any "_" the whole text is taken as the count, and the missing separator is
        // reported further down.
        const size_t separator = text.find('_');
        const std::string count = trimmed(text.substr(0, separator));
        size_t at = !count.empty() && (count[0] == '+' || count[0] == '-') ? 1 : 0;
        const size_t digitsEnd = skipDigits(count, at);
        if (digitsEnd == at) {
            return refuseForm("it does not begin with the lens count 2");
        }
        const std::string number = count.substr(0, digitsEnd);
        // An overlong run of digits saturates in strtoll instead of wrapping round to 2. "+2" and
        // "02" pass, while "-2" is reported as the count it is.
        if (std::strtoll(number.c_str(), nullptr, 10) != 2) {
            return refuseForm("the lens count is " + shortField(number) +
                              ", and only 2 lenses are supported");
        }
        // Tested after the number itself, so that "3x_" is told about its 3 lenses first. What
        // fails here is a bare "2", or a 2 with something behind it, such as "2.0_".
        if (separator == std::string::npos || digitsEnd != count.size()) {
            return refuseForm("the lens count 2 must be followed by \"_\"");
        }
        rest = text.substr(separator + 1);
        return true;
    }

    bool readFields() {
        size_t begin = 0;
        for (;;) {
            const size_t end = rest.find('_', begin);
            // At the last field end is npos, and substr cuts the huge length down to what is left.
            // A "_" at the very end adds an empty field, which is then reported as missing.
            fields.push_back(trimmed(rest.substr(begin, end - begin)));
            if (end == std::string::npos) {
                break;
            }
            begin = end + 1;
        }
        // Fields are judged before they are counted, so a typing error in a short string is named
        // ahead of the numbers that are absent.
        for (size_t index = 0; index < fields.size(); ++index) {
            const std::string problem = fieldProblem(fields[index], index);
            if (problem.empty()) {
                continue;
            }
            // The lens type stands before the field of view and has already passed by now. For a
            // family the answer can thus name the range it needs instead of the general form.
            if (index == kFieldOfView && isFamily()) {
                return refuseFamilyFieldOfView(problem);
            }
            return refuseForm(problem);
        }
        if (fields.size() < kRequiredValues) {
            // Positions count from zero, so the number of fields is also the index of the first
            // absent one: 13 fields point to value 14, the frame height.
            return refuseForm("only " + std::to_string(fields.size()) + " numbers are given; " +
                              valueName(fields.size()) + " is missing");
        }
        for (const std::string& field : fields) {
            // Every field has passed isPlainNumber, so strtod reads it to the end. Too many digits
            // can still overflow to infinity, which within() turns away. Values and fields keep
            // the same indexes.
            values.push_back(std::strtod(field.c_str(), nullptr));
        }
        return true;
    }

    bool isFamily() const {
        // Works from the text because readFields calls it before values is filled. Without a lens
        // type in the string the answer is false.
        return fields.size() > kLensType && isPlainNumber(fields[kLensType], true) &&
               lensTypeOfCode(std::strtod(fields[kLensType].c_str(), nullptr)).family !=
                   LensFamily::none;
    }

    // "lens type 272 (equidistant)" for a family's code.
    std::string familyLensType() const {
        const double code = std::strtod(fields[kLensType].c_str(), nullptr);
        return "lens type " + fields[kLensType] + " (" + lensTypeOfCode(code).name + ")";
    }

    // The problem passed in already names the value, so this adds just the lens type and the
    // range.
    bool refuseFamilyFieldOfView(const std::string& problem) {
        verdict.refusal = quoted + ": " + problem + "; " + familyLensType() +
                          " is a fisheye family and needs its field of view " + fieldOfViewRange();
        return false;
    }

    static std::string fieldOfViewRange() {
        return "from " + shortNumber(kSmallestFamilyFieldOfView) + " to " +
               shortNumber(kLargestFamilyFieldOfView) + " degrees";
    }

    // Both ends are included; a limit that must itself be excluded, such as a radius of 0, needs
    // its own test.
    bool within(size_t index, double low, double high) const {
        return std::isfinite(values[index]) && values[index] >= low && values[index] <= high;
    }

    // Values that no camera has: they would give a black or one-colour panorama, or buffers of
    // gigabytes, and still pass as a success.
    bool checkBounds() {
        // The frame sides come first because the limits for the radius and the centres are
        // computed from them.
        for (size_t side : {kFrameWidth, kFrameHeight}) {
            if (!within(side, 1, kLargestFrameSide)) {
                return refuseValue(side, "from 1 to " + shortNumber(kLargestFrameSide) + " pixels");
            }
        }
        const double width = values[kFrameWidth];
        const double height = values[kFrameHeight];
        const double diagonal = std::hypot(width, height);
        // The index of the radius of lens 0 and of lens 1; the centre and the three angles follow
        // each at +1 to +5.
        for (size_t lens : {size_t{0}, size_t{6}}) {
            const double radius = values[lens];
            if (!(radius > 0) || !within(lens, 0, diagonal)) {
                return refuseValue(lens, "above 0 and at most the frame's diagonal (" +
                                             shortNumber(diagonal) + " pixels)");
            }
            // The radius has been checked by now and widens the frame on both sides: with a radius
            // of 480 in a frame 1920 wide, the centre may lie from -480 to 2400. Beyond that the
            // circle could not touch the frame.
            if (!within(lens + 1, -radius, width + radius)) {
                return refuseValue(lens + 1, "within a radius of the frame (" +
                                                 shortNumber(-radius) + " to " +
                                                 shortNumber(width + radius) + ")");
            }
            if (!within(lens + 2, -radius, height + radius)) {
                return refuseValue(lens + 2, "within a radius of the frame (" +
                                                 shortNumber(-radius) + " to " +
                                                 shortNumber(height + radius) + ")");
            }
            for (size_t angle = lens + 3; angle < lens + 6; ++angle) {
                if (!within(angle, -kLargestAngle, kLargestAngle)) {
                    return refuseValue(angle, "within -360 to 360 degrees");
                }
            }
        }
        // The lens type is optional: with 14 numbers there is no value at this index to read.
        if (fields.size() > kLensType &&
            !within(kLensType, 0, static_cast<double>(kLargestLensCode))) {
            return refuseValue(kLensType, "from 0 to " + std::to_string(kLargestLensCode));
        }
        return true;
    }

    // The library's own reading fills the record; of its refusals only a family's field of view
    // can remain once every field is a number.
    bool readRecord() {
        CalibrationFault fault = CalibrationFault::none;
        // The parser gets the whole original string, not the trimmed fields, and writes straight
        // into the calibration of the verdict.
        if (readCalibration(text.c_str(), verdict.calibration, &fault)) {
            return true;
        }
        // A family given with just 15 numbers passes the steps before, since the field of view is
        // optional in general. Its range is likewise left to the parser, as checkBounds does not
        // look at it.
        if (fault == CalibrationFault::fieldOfViewMissing) {
            return refuseFamilyFieldOfView(valueName(kFieldOfView) + " is missing");
        }
        if (fault == CalibrationFault::fieldOfViewRange) {
            return refuseValue(kFieldOfView, fieldOfViewRange() + " for " + familyLensType());
        }
        return refuseForm("the library's parser does not take it");
    }

    void warnAboutIgnoredValues() {
        // With lens type 4, a string ending in "_4_200" is accepted, and the 200 is reported as
        // having no effect.
        if (fields.size() > kFieldOfView && !isFamily()) {
            verdict.warnings.push_back(
                quoted + ": " + valueName(kFieldOfView) + " " + shortField(fields[kFieldOfView]) +
                " is ignored: lens type " + fields[kLensType] +
                " has a field of view of its own; only the fisheye families 16 to 18 read one");
        }
        // Surplus numbers must still be plain numbers, since readFields judges them too. With 17
        // the text says "value 17 is", with 19 "values 17 to 19 are".
        if (fields.size() > kReadValues) {
            const std::string which = fields.size() == kReadValues + 1
                                          ? valueName(kReadValues) + " is"
                                          : "values " + std::to_string(kReadValues + 1) + " to " +
                                                std::to_string(fields.size()) + " are";
            verdict.warnings.push_back(quoted + ": " + which +
                                       " ignored: a calibration holds at most 16 numbers");
        }
    }

    const std::string& text;
    const std::string quoted;
    std::string rest;  // after the lens count and its "_"
    // Trimmed but otherwise as written; the messages quote from here.
    std::vector<std::string> fields;
    std::vector<double> values;
    CalibrationVerdict verdict;
};

}  // namespace

CalibrationVerdict readCalibrationStrictly(const std::string& text) {
    return StrictReading(text).read();
}

std::string aspectMismatch(const Calibration& calibration, int width, int height) {
    // Without the cast the division would be between whole numbers and lose the fraction. The
    // frame heights here and below must not be zero.
    const double calibrationAspect =
        static_cast<double>(calibration.lens0.frameWidth) / calibration.lens0.frameHeight;
    const double frameAspect = static_cast<double>(width) / height;
    // A pixel of rounding in either side is not a different shape.
    const double tolerance = 1.0 / std::min(width, height) + 1.0 / calibration.lens0.frameHeight;
    // The difference is relative to the calibration's aspect. For a 1920 x 960 calibration, a 1000
    // x 501 frame is off by 0.0020 with 0.0030 allowed and passes; 1920 x 1080 is off by 0.11 and
    // gets the message.
    if (std::fabs(frameAspect / calibrationAspect - 1.0) <= tolerance) {
        return "";
    }
    return "the frame is " + std::to_string(width) + " x " + std::to_string(height) +
           " but the calibration was measured in a " +
           std::to_string(calibration.lens0.frameWidth) + " x " +
           std::to_string(calibration.lens0.frameHeight) +
           " frame; its positions are scaled to the frame along each side, so a different "
           "aspect ratio stretches the circles";
}

std::string quotedForMessage(const std::string& text) {
    if (text.size() <= kLongestQuote) {
        return text;
    }
    // The start kept is shorter than the limit for quoting in full, which leaves room for the note
    // on the length. That length is counted in bytes, so accented letters count more than once.
    return firstBytes(text, kQuotedStart) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace vantorix
