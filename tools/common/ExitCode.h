// Exit codes shared by the tools, so that a script can tell a mistake on the command line from
// a bad input file, a rejected calibration, a missing display or a full disk.
#ifndef VANTORIX_TOOLS_EXITCODE_H
#define VANTORIX_TOOLS_EXITCODE_H

#include <initializer_list>
#include <string>

enum ExitCode {
    kExitSuccess = 0,
    kExitUsage = 2,           // unknown flag, missing or malformed argument
    kExitBadInput = 3,        // input missing, unreadable or not a decodable picture or stream
    kExitBadCalibration = 4,  // calibration string rejected
    kExitNoRenderer = 5,      // the renderer could not start (display, window, GLEW)
    kExitCannotWrite = 6,     // output cannot be created or written
    kExitTruncatedInput = 7,  // a raw stream ended inside a frame
    kExitNotConfident = 8,    // the calibration tool is not sure of what it found
    kExitOutOfMemory = 9,     // the calibration tool ran out of memory holding or fitting frames
    kExitInterrupted = 130,   // Ctrl-C or SIGTERM while writing a video file, which was finished
};

// The exit-code paragraph of a tool's --help, naming only the codes the tool can return (0
// and 2 always), wrapped to the help's width and ending with a line break.
std::string exitCodeHelp(std::initializer_list<ExitCode> codes);

#endif
