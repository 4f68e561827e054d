// Reading the values of command-line flags. Each parser names the flag in its message, so a
// mistake reads "--height: \"abc\" is not a whole number" rather than a bare failure; all throw
// a ToolFailure with kExitUsage.
#ifndef VANTORIX_TOOLS_COMMANDLINE_H
#define VANTORIX_TOOLS_COMMANDLINE_H

#include <string>

struct FrameSize {
    int width = 0;
    int height = 0;
};

// A finite decimal number, the whole text.
double parseNumber(const std::string& flag, const std::string& text);
// An angle in degrees, a finite number from -360 to 360.
double parseAngle(const std::string& flag, const std::string& text);
// A whole number from minimum to maximum, the whole text.
int parseInteger(const std::string& flag, const std::string& text, int minimum, int maximum);
// "WxH" (also "W x H" or with "X"), both from 1 to 32768.
FrameSize parseFrameSize(const std::string& flag, const std::string& text);

// The failure for what getopt_long returned for a flag it could not take: ':' for a missing
// value, anything else for an unknown flag.
[[noreturn]] void failOnFlag(int getoptResult, char** argv);
// The failure for words left over after the flags.
void rejectLeftoverArguments(int argc, char** argv);

#endif
