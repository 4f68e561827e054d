// The grammar: blanks may stand before the count, every number and every separator; the count
// must be 2 and be followed by "_"; then numbers separated by "_", at most 16, read as a float
// is read by formatted input. The list ends at the first character after a number that is not
// "_", at a "_" that no number follows, or after the 16th number; 14 numbers are enough, except
// for a fisheye family's lens code, whose field of view is the 16th.
#include "Calibration.h"

#include "LensFamily.h"
#include "Log.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <string>

namespace vantorix {

namespace {

constexpr int kLensCount = 2;
constexpr int kRequiredValues = 14;
constexpr int kCodeValues = 15;
constexpr int kMaximumValues = 16;
constexpr double kDefaultLensCode = 260;

void skipBlanks(const char*& cursor) {
    while (*cursor != '\0' && std::isspace(static_cast<unsigned char>(*cursor))) {
        ++cursor;
    }
}

// A decimal integer with an optional sign; saturates at the int32 range. False, with the
// cursor untouched, when no digit stands there.
bool readInteger(const char*& cursor, long long& value) {
    skipBlanks(cursor);
    const char* p = cursor;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (magnitude <= std::numeric_limits<int32_t>::max()) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    } else if (value < std::numeric_limits<int32_t>::min()) {
        value = std::numeric_limits<int32_t>::min();
    }
    cursor = p;
    return true;
}

// A decimal number: sign, digits with an optional fraction (at least one digit in all), an
// optional exponent. Only this decimal form is taken, so "inf", "nan" and hexadecimal texts
// end the list. A value beyond the float range saturates at the largest finite float.
bool readNumber(const char*& cursor, float& value) {
    skipBlanks(cursor);
    const char* p = cursor;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        ++digits;
    }
    if (*p == '.') {
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') {
            ++exponent;
        }
        if (std::isdigit(static_cast<unsigned char>(*exponent))) {
            for (p = exponent; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
            }
        }
    }
    // strtof reads exactly the span checked above, with the "C" locale's decimal point whatever
    // locale the host has set.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string span(cursor, p);
    const float parsed = strtof_l(span.c_str(), nullptr, cLocale);
    value = std::isinf(parsed) ? std::copysign(FLT_MAX, parsed) : parsed;
    cursor = p;
    return true;
}

// Truncation toward zero into int32, saturating instead of overflowing.
int32_t truncateToInt32(double value) {
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

bool parseCalibration(const char* text, Calibration& calibration, CalibrationFault* fault) {
    const char* cursor = text != nullptr ? text : "";
    long long count = 0;
    const bool haveCount = readInteger(cursor, count);
    writeLine(kLogProgress, text != nullptr ? text : "");
    writeLine(kLogProgress, std::to_string(haveCount ? count : 0LL).c_str());
    return readCalibration(text, calibration, fault);
}

bool readCalibration(const char* text, Calibration& calibration, CalibrationFault* fault) {
    CalibrationFault ignoredFault = CalibrationFault::none;
    CalibrationFault& why = fault != nullptr ? *fault : ignoredFault;
    why = CalibrationFault::none;
    const char* cursor = text != nullptr ? text : "";
    long long count = 0;
    const bool haveCount = readInteger(cursor, count);
    skipBlanks(cursor);
    const char separator = haveCount ? *cursor : '\0';
    if (separator != '\0') {
        ++cursor;
    }

    if (!haveCount || count != kLensCount) {
        why = CalibrationFault::lensCount;
        return false;
    }
    if (separator != '_') {
        why = CalibrationFault::separator;
        return false;
    }

    float values[kMaximumValues] = {};
    int valueCount = 0;
    while (valueCount < kMaximumValues && readNumber(cursor, values[valueCount])) {
        ++valueCount;
        if (valueCount == kMaximumValues) {
            break;  // the text after the 16th number is not looked at
        }
        skipBlanks(cursor);
        if (*cursor != '_') {
            break;  // whatever stands here ends the list and is ignored
        }
        ++cursor;
    }
    if (valueCount < kRequiredValues) {
        why = CalibrationFault::tooFewValues;
        return false;
    }

    const double code = valueCount >= kCodeValues ? values[14] : kDefaultLensCode;
    const int32_t lensType = truncateToInt32(code) & 0xFF;
    float fieldOfView = 0.0f;
    if (isLensFamily(lensType)) {
        if (valueCount < kMaximumValues) {
            why = CalibrationFault::fieldOfViewMissing;
            return false;
        }
        fieldOfView = values[15];
        // The negated test also rejects a NaN.
        if (!(fieldOfView >= kSmallestFamilyFieldOfView &&
              fieldOfView <= kLargestFamilyFieldOfView)) {
            why = CalibrationFault::fieldOfViewRange;
            return false;
        }
    }
    const int32_t frameWidth = truncateToInt32(values[12]);
    const int32_t frameHeight = truncateToInt32(values[13]);

    LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    for (int i = 0; i < 2; ++i) {
        const float* v = values + 6 * i;
        LensParams& lens = *lenses[i];
        lens.radius = v[0];
        lens.centerX = v[1];
        lens.centerY = v[2];
        lens.rotation1 = v[3];
        lens.rotation2 = v[4];
        lens.rotation3 = v[5];
        lens.frameWidth = frameWidth;
        lens.frameHeight = frameHeight;
        lens.lensType = lensType;
        lens.fieldOfView = fieldOfView;
    }
    return true;
}

}  // namespace vantorix
