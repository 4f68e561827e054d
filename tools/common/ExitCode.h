// Exit codes shared by the tools, so that a script can tell a mistake on the command line from
// a bad input file, a rejected calibration, a missing display or a full disk.
#ifndef VANTORIX_TOOLS_EXITCODE_H
#define VANTORIX_TOOLS_EXITCODE_H

enum ExitCode {
    kExitSuccess = 0,
    kExitUsage = 2,           // unknown flag, missing or malformed argument
    kExitBadInput = 3,        // input missing, unreadable or not a decodable picture or stream
    kExitBadCalibration = 4,  // calibration string rejected
    kExitNoRenderer = 5,      // the renderer could not start (display, window, GLEW)
    kExitCannotWrite = 6,     // output cannot be created or written
    kExitTruncatedInput = 7,  // a raw stream ended inside a frame
    kExitNotConfident = 8,    // the calibration tool is not sure of what it found
    kExitInterrupted = 130,   // Ctrl-C or SIGTERM while writing a video file, which was finished
};

// The table printed by the tools' --help.
constexpr const char* kExitCodeHelp =
    "Exit codes: 0 success, 2 usage, 3 unreadable or undecodable input, 4 calibration\n"
    "rejected, 5 renderer could not start, 6 output cannot be written, 7 raw input ended\n"
    "inside a frame, 130 interrupted (a video file is finished with the frames done).\n";

#endif
