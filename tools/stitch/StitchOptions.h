// The stitch tool's command line: what to read, what to write, how to stitch. Parsing checks
// every value and the combination of flags, so the job itself starts only with a complete,
// consistent request.
#ifndef VANTORIX_STITCH_STITCHOPTIONS_H
#define VANTORIX_STITCH_STITCHOPTIONS_H

#include <optional>
#include <string>

#include "CommandLine.h"
#include "ExposureChoice.h"
#include "VideoFileWriter.h"
#include "VideoFrameReader.h"
#include "Vantorix.h"
#include "ViewRotation.h"

struct StitchOptions {
    bool sample = false;  // no arguments at all: the built-in sample
    bool help = false;
    std::string input;
    std::string output;
    std::string calibration;
    std::optional<int> panoramaHeight;  // default: half the frame width
    Vantorix::RenderType renderType = Vantorix::Blended;
    std::optional<FrameSize> rawSize;  // video mode
    std::optional<int> engines;        // video mode; default: from the cores and the frame size
    ViewAngles view;
    // --pipeline; nullopt: auto, chosen from the machine's OpenGL (PipelineChoice.h).
    std::optional<Vantorix::Pipeline> pipeline;
    ExposureChoice exposure{ExposureChoice::Mode::Auto, {}};
    bool quiet = false;
    bool verbose = false;  // the library's log, on standard error

    // Video files (neither picture names nor --raw).
    bool videoFile = false;
    VideoEncoding encoding;
    bool codecChosen = false;  // --codec given; otherwise HEVC above 4096 pixels wide
    bool audio = true;
    VideoClip clip;
    bool keepPartial = false;
    bool strict = false;  // damaged frames stop the stitch instead of being concealed
};

// Throws a ToolFailure (kExitUsage) for unknown flags, missing or malformed values.
StitchOptions parseStitchOptions(int argc, char** argv);

// The --help text.
void usage(std::FILE* stream);

#endif
