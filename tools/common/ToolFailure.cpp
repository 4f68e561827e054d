// Reporting of errors, warnings and notes on standard error, prefixed with the program's name.
#include "ToolFailure.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {
// Stands until setProgramName gets a usable name. programName returns a pointer into this string,
// so a later setProgramName can leave that pointer dangling.
std::string currentProgramName = "vantorix";
}

void setProgramName(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') {
        return;
    }
    const char* slash = std::strrchr(argv0, '/');
    currentProgramName = slash != nullptr ? slash + 1 : argv0;
}

const char* programName() { return currentProgramName.c_str(); }

void reportError(const std::string& message) {
    // Buffered standard output goes out first, so that the error appears after the results written
    // before it when both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", programName(), message.c_str());
}

void reportWarning(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", programName(), message.c_str());
}

void reportNote(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName(), message.c_str());
}

std::string systemErrorText(int error) { return std::strerror(error); }

int runReportingFailures(void (*usage)(std::FILE* stream), const std::function<int()>& job) {
    try {
        return job();
    } catch (const ToolFailure& failure) {
        reportError(failure.what());
        // The full usage takes the place of the hint; a failure with neither showUsage nor
        // kExitUsage gets its message alone.
        if (failure.showUsage) {
            std::fputc('\n', stderr);
            usage(stderr);
        } else if (failure.code == kExitUsage) {
            std::fprintf(stderr, "Try '%s --help' for more information.\n", programName());
        }
        // Exceptions other than ToolFailure, its subclasses and bad_alloc pass through to the
        // caller.
        return failure.code;
    } catch (const std::bad_alloc&) {
        reportError("out of memory");
        return kExitBadInput;
    }
}
