// Strict parsers: trailing text, empty values, overflow and non-finite numbers are refused.
#include "CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ToolFailure.h"

namespace {

// Serves both the range check in parseFrameSize and the text of its message.
constexpr int kLargestFrameSide = 32768;
// A turn beyond a whole one in either direction is a typo, not a view.
constexpr double kLargestAngle = 360;

// Quotes the text as typed, blanks included. It never returns, so the parsers carry on after it as
// if the check had passed.
[[noreturn]] void refuse(const std::string& flag, const std::string& text,
                         const std::string& expected) {
    throw ToolFailure(kExitUsage, flag + ": \"" + text + "\" is not " + expected);
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

double parseNumber(const std::string& flag, const std::string& text) {
    const std::string value = trimmed(text);
    // strtod would read an empty text as 0 with end at the terminator, which looks like success
    // below.
    if (value.empty()) {
        refuse(flag, text, "a number");
    }
    // strtod sets errno on failure but does not clear it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // Three separate refusals: text after the number (12abc), overflow (1e999), and the words inf
    // and nan, which strtod accepts.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(number)) {
        refuse(flag, text, "a number");
    }
    return number;
}

double parseAngle(const std::string& flag, const std::string& text) {
    const double angle = parseNumber(flag, text);
    if (std::fabs(angle) > kLargestAngle) {
        throw ToolFailure(kExitUsage,
                          flag + ": " + trimmed(text) + " is out of range (-360 to 360 degrees)");
    }
    return angle;
}

int parseInteger(const std::string& flag, const std::string& text, int minimum, int maximum) {
    const std::string value = trimmed(text);
    if (value.empty()) {
        refuse(flag, text, "a whole number");
    }
    errno = 0;
    char* end = nullptr;
    // Base 10 is fixed, so 010 is ten and not octal, and 0x10 stops at the x and is refused.
    const long number = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) {
        refuse(flag, text, "a whole number");
    }
    // The range is checked while the number is still a long; as both bounds are ints, the cast
    // below cannot lose anything.
    if (number < minimum || number > maximum) {
        throw ToolFailure(kExitUsage, flag + ": " + value + " is out of range (" +
                                          std::to_string(minimum) + " to " +
                                          std::to_string(maximum) + ")");
    }
    return static_cast<int>(number);
}

FrameSize parseFrameSize(const std::string& flag, const std::string& text) {
    const size_t separator = text.find_first_of("xX");
    if (separator == std::string::npos ||
        text.find_first_of("xX", separator + 1) != std::string::npos) {
        refuse(flag, text, "a frame size WIDTHxHEIGHT such as 3840x1920");
    }
    FrameSize size;
    // parseInteger would quote only one half of the size, so its failure is replaced by one that
    // shows the whole text. It also trims each half, which is what allows blanks around the x.
    try {
        size.width = parseInteger(flag, text.substr(0, separator), 1, kLargestFrameSide);
        size.height = parseInteger(flag, text.substr(separator + 1), 1, kLargestFrameSide);
    } catch (const ToolFailure&) {
        refuse(flag, text,
               "a frame size WIDTHxHEIGHT such as 3840x1920 (each side 1 to " +
                   std::to_string(kLargestFrameSide) + ")");
    }
    return size;
}

void failOnFlag(int getoptResult, char** argv) {
    // getopt_long answers ':' only when the option string starts with a colon; otherwise a missing
    // value arrives as '?' and is reported as an unknown option.
    if (getoptResult == ':') {
        throw ToolFailure(kExitUsage, std::string(argv[optind - 1]) + " needs a value", true);
    }
    // getopt_long leaves an unknown short letter in optopt, or 0 and the word in argv.
    const std::string flag =
        optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
    throw ToolFailure(kExitUsage, "unknown option " + flag, true);
}

// Call it once getopt_long has returned -1: only then is optind the first word that is not a flag.
void rejectLeftoverArguments(int argc, char** argv) {
    if (optind < argc) {
        throw ToolFailure(kExitUsage, std::string("unexpected argument \"") + argv[optind] + "\"",
                          true);
    }
}
