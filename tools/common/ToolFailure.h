// How the tools fail: any step throws a ToolFailure with the exit code and a message that names
// the problem; main catches it, reports it once on standard error and exits with the code.
#ifndef VANTORIX_TOOLS_TOOLFAILURE_H
#define VANTORIX_TOOLS_TOOLFAILURE_H

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "ExitCode.h"

class ToolFailure : public std::runtime_error {
public:
    ToolFailure(ExitCode code, const std::string& message, bool showUsage = false)
        : std::runtime_error(message), code(code), showUsage(showUsage) {}
    ExitCode code;
    bool showUsage;  // the command line itself is not understood: print the usage after it
};

// A failure to write whose message already says how much of the output was written, so that
// nothing more is added to it on the way up.
class WriteFailure : public ToolFailure {
public:
    using ToolFailure::ToolFailure;
};

// The name that prefixes every message; set once by main from argv[0].
void setProgramName(const char* argv0);
const char* programName();

// The one place where errors reach standard error: "<program>: error: <message>".
void reportError(const std::string& message);
// Warnings and notes share the prefix: "<program>: warning: <message>" / "<program>: <message>".
void reportWarning(const std::string& message);
void reportNote(const std::string& message);

// errno as text, for messages about files: "No such file or directory".
std::string systemErrorText(int error);

// Runs a tool's job and returns its exit code; a ToolFailure is reported once, followed by the
// usage (printed by usage) when the command line was not understood, and ends with its code.
int runReportingFailures(void (*usage)(std::FILE* stream), const std::function<int()>& job);

#endif
