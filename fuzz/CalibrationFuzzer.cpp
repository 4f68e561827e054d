// libFuzzer target of the calibration parser, the library's only text input. Every input is
// parsed into a record that starts out with a distinctive value in every field, and the
// outcome is checked against properties that hold for any text: a rejected text leaves the
// record exactly as it was; an accepted one fills it with finite numbers (values beyond the
// float or int32 range saturate), one frame size and one lens type in 0..255 shared by both
// lenses, and needs the lens count 2 and at least 14 separators; the same text always gives the
// same record. The strict reading of the tools and the element accepts only texts the parser
// accepts, with the very record the parser gives, within the camera's ranges, and refuses the
// rest with a message of bounded length. A violation aborts, so that libFuzzer keeps the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Calibration.h"
#include "StrictCalibration.h"

namespace {

using vantorix::Calibration;
using vantorix::LensParams;

[[noreturn]] void fail(const char* property, const std::string& text) {
    std::fprintf(stderr, "calibration property violated: %s\ntext: \"%s\"\n", property,
                 text.c_str());
    std::abort();
}

// Values that no parse produces from these fields by accident, different in each field.
Calibration distinctiveRecord() {
    Calibration record;
    LensParams* lenses[2] = {&record.lens0, &record.lens1};
    for (int i = 0; i < 2; ++i) {
        LensParams& lens = *lenses[i];
        lens.centerX = -1.25e-7f - static_cast<float>(i);
        lens.centerY = 3.5e-8f + static_cast<float>(i);
        lens.radius = -7.75e-9f;
        lens.rotation1 = 1.0e-30f;
        lens.rotation2 = -2.0e-30f;
        lens.rotation3 = 4.0e-30f * static_cast<float>(i + 1);
        lens.frameWidth = -123456789 + i;
        lens.frameHeight = 987654321 - i;
        lens.lensType = 1000 + i;
    }
    return record;
}

// Bit for bit, so that a float rewritten with an equal value, or a NaN, still counts.
bool sameLens(const LensParams& a, const LensParams& b) {
    const float floatsA[] = {a.centerX, a.centerY, a.radius, a.rotation1, a.rotation2, a.rotation3};
    const float floatsB[] = {b.centerX, b.centerY, b.radius, b.rotation1, b.rotation2, b.rotation3};
    return std::memcmp(floatsA, floatsB, sizeof floatsA) == 0 && a.frameWidth == b.frameWidth &&
           a.frameHeight == b.frameHeight && a.lensType == b.lensType;
}

bool sameRecord(const Calibration& a, const Calibration& b) {
    return sameLens(a.lens0, b.lens0) && sameLens(a.lens1, b.lens1);
}

bool finiteLens(const LensParams& lens) {
    return std::isfinite(lens.centerX) && std::isfinite(lens.centerY) &&
           std::isfinite(lens.radius) && std::isfinite(lens.rotation1) &&
           std::isfinite(lens.rotation2) && std::isfinite(lens.rotation3);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text opens with the lens count 2 (blanks, an optional sign, any leading zeros) and the
// separator, read here independently of the parser.
bool opensWithCountTwo(const char* p) {
    while (isBlank(*p)) {
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    while (*p == '0') {
        ++p;
    }
    if (*p != '2') {
        return false;
    }
    ++p;
    while (isBlank(*p)) {
        ++p;
    }
    return *p == '_';
}

// What the tools and the element take is a subset of what the parser takes, read alike.
void checkStrictReading(const std::string& text, bool parserAccepted, const Calibration& record) {
    const vantorix::CalibrationVerdict verdict = vantorix::readCalibrationStrictly(text);
    if (!verdict.accepted) {
        // The quote is cut at 96 bytes and a field at 24; the rest of a message is fixed text.
        if (verdict.refusal.empty() || verdict.refusal.size() > 1200) {
            fail("a strict refusal says why, in a message of bounded length", text);
        }
        return;
    }
    if (!parserAccepted || !sameRecord(verdict.calibration, record)) {
        fail("a strictly accepted text is one the parser accepts, with the same record", text);
    }
    const LensParams& lens = record.lens0;
    if (lens.frameWidth < 1 || lens.frameWidth > 32768 || lens.frameHeight < 1 ||
        lens.frameHeight > 32768 || !(lens.radius > 0) || !(record.lens1.radius > 0)) {
        fail("a strictly accepted text describes a camera", text);
    }
    for (char c : text) {
        if (c == 'e' || c == 'E' || c == 'x' || c == 'X') {
            fail("a strictly accepted text holds plain decimals only", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser echoes every text through printf; millions of runs would flood standard
    // output, so stdout becomes a stream that discards what it is given.
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, size_t size) -> ssize_t {
        return static_cast<ssize_t>(size);
    };
    if (FILE* const discarding = fopencookie(nullptr, "w", discard)) {
        stdout = discarding;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The parser takes a C string: the text ends at the first NUL, as a host's string would.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const char* text = input.c_str();
    const std::string shown(text);

    Calibration record = distinctiveRecord();
    const Calibration original = record;
    const bool accepted = vantorix::parseCalibration(text, record);

    checkStrictReading(shown, accepted, record);

    Calibration again = distinctiveRecord();
    if (vantorix::parseCalibration(text, again) != accepted || !sameRecord(again, record)) {
        fail("the same text gives the same result and record", shown);
    }
    if (!accepted) {
        if (!sameRecord(record, original)) {
            fail("a rejected text leaves the record untouched", shown);
        }
        return 0;
    }
    if (!finiteLens(record.lens0) || !finiteLens(record.lens1)) {
        fail("an accepted text gives finite or saturated values", shown);
    }
    if (record.lens0.frameWidth != record.lens1.frameWidth ||
        record.lens0.frameHeight != record.lens1.frameHeight ||
        record.lens0.lensType != record.lens1.lensType) {
        fail("both lenses share the frame size and the lens type", shown);
    }
    if (record.lens0.lensType < 0 || record.lens0.lensType > 255) {
        fail("the lens type is the low 8 bits of the code", shown);
    }
    if (!opensWithCountTwo(text)) {
        fail("an accepted text opens with the lens count 2 and a separator", shown);
    }
    std::size_t separators = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        separators += *p == '_' ? 1 : 0;
    }
    if (separators < 14) {
        fail("an accepted text holds 14 values, so at least 14 separators", shown);
    }
    return 0;
}
