/*
 * Turns a list of exit codes into the paragraph a tool prints in its help. The sentence is first
 * built as one long line, each number followed by its description, then cut into words and
 * refilled into lines of limited width.
 */
#include "ExitCode.h"

#include <sstream>

namespace {

constexpr size_t kHelpWidth = 88;

const char* describe(ExitCode code) {
    switch (code) {
        case kExitSuccess:
            return "success";
        case kExitUsage:
            return "usage";
        case kExitBadInput:
            return "unreadable or undecodable input";
        case kExitBadCalibration:
            return "calibration rejected";
        case kExitNoRenderer:
            return "renderer could not start";
        case kExitCannotWrite:
            return "output cannot be written";
        case kExitTruncatedInput:
            return "raw input ended inside a frame";
        case kExitNotConfident:
            return "not confident (no string is printed, and the message says what was missing)";
        case kExitOutOfMemory:
            return "out of memory (the message says how much the frames need)";
        case kExitInterrupted:
            return "interrupted (a video file is finished with the frames done)";
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new code has no description.
    return "";
}

}  // namespace

std::string exitCodeHelp(std::initializer_list<ExitCode> codes) {
    std::string text = "Exit codes:";
    bool first = true;
    for (const ExitCode code : codes) {
        text +=
            (first ? " " : ", ") + std::to_string(static_cast<int>(code)) + " " + describe(code);
        first = false;
    }
    text += ".";
    // Greedy wrapping at word boundaries.
    std::istringstream words(text);
    std::string wrapped;
    std::string line;
    std::string word;
    while (words >> word) {
        // The 1 is the joining space: a line of 80 takes a word of 7 but not of 8. A word longer
        // than the width gets a line to itself, with no blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return wrapped + line + "\n";
}
