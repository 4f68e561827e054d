// The line is rewritten with a carriage return and cleared to its end with the terminal's
// erase-line sequence; a line longer than the terminal would wrap and leave its start behind,
// so it is cut at 79 characters.
#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "ToolFailure.h"

ProgressLine::ProgressLine(bool wanted) : shown(wanted && isatty(STDERR_FILENO) != 0) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(const std::string& text) {
    if (!shown) {
        return;
    }
    const std::string line = (std::string(programName()) + ": " + text).substr(0, 79);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    dirty = true;
}

void ProgressLine::clear() {
    if (dirty) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        dirty = false;
    }
}
