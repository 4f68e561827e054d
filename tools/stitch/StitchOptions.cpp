// getopt_long with its own error messages turned off: every complaint goes through
// ToolFailure, and main prints it with a pointer to --help.
#include "StitchOptions.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "ExitCode.h"
#include "ImageFile.h"
#include "SampleScene.h"
#include "ToolFailure.h"

namespace {

enum LongOnly { kYaw = 256, kPitch, kRoll, kEngines };

constexpr option kOptions[] = {
    {"input", required_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"calibration", required_argument, nullptr, 'c'},
    {"height", required_argument, nullptr, 'H'},
    {"mode", required_argument, nullptr, 'm'},
    {"raw", required_argument, nullptr, 'r'},
    {"engines", required_argument, nullptr, kEngines},
    {"yaw", required_argument, nullptr, kYaw},
    {"pitch", required_argument, nullptr, kPitch},
    {"roll", required_argument, nullptr, kRoll},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* kShortOptions = ":i:o:c:H:m:r:qh";

// The largest panorama height: the target is twice as wide, and OpenGL textures of this class
// of hardware end at 16384 pixels.
constexpr int kLargestPanoramaHeight = 8192;

// Each engine holds its own window, context and frame buffers; beyond a few per core they only
// fight over the cores.
constexpr int kMostEngines = 64;

Vantorix::RenderType parseMode(const std::string& text) {
    if (text == "blended") {
        return Vantorix::Blended;
    }
    if (text == "separate") {
        return Vantorix::Separate;
    }
    throw ToolFailure(kExitUsage, "--mode: \"" + text + "\" is not blended or separate");
}

void checkCombination(const StitchOptions& options) {
    std::string missing;
    if (options.input.empty()) {
        missing += " -i/--input";
    }
    if (options.output.empty()) {
        missing += " -o/--output";
    }
    if (options.calibration.empty()) {
        missing += " -c/--calibration";
    }
    if (!missing.empty()) {
        throw ToolFailure(kExitUsage, "missing" + missing, true);
    }
    if (!options.rawSize.has_value()) {
        if (options.engines.has_value()) {
            throw ToolFailure(kExitUsage,
                              "--engines applies to raw streams (--raw WIDTHxHEIGHT); a picture "
                              "is stitched by one engine");
        }
        if (options.input == "-" || options.output == "-") {
            throw ToolFailure(kExitUsage,
                              "standard input and output carry raw frames: add --raw WIDTHxHEIGHT "
                              "for a BGR24 stream, or name picture files");
        }
        imageFormatForName(options.output);
    }
}

}  // namespace

void usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "Usage: vantorix-stitch -i FRAME -o PANORAMA -c CALIBRATION [options]\n"
        "       vantorix-stitch --raw WxH -i IN|- -o OUT|- -c CALIBRATION [options]\n"
        "       vantorix-stitch\n"
        "\n"
        "Stitches dual-fisheye camera frames into equirectangular panoramas.\n"
        "\n"
        "With no arguments it stitches the built-in sample scene and writes sample-frame.png\n"
        "(the simulated camera frame) and panorama.png in the current folder.\n"
        "\n"
        "  -i, --input FILE        camera frame, PNG or JPEG; with --raw a raw BGR24 stream,\n"
        "                          - for standard input\n"
        "  -o, --output FILE       panorama, PNG or JPEG by its extension; with --raw a raw\n"
        "                          BGR24 stream, - for standard output\n"
        "  -c, --calibration TEXT  \"2_\" and 14 or 15 numbers separated by \"_\": per lens\n"
        "                          radius, centre x, centre y, three angles; then the\n"
        "                          calibration frame's width and height and the lens type,\n"
        "                          e.g. %s\n"
        "  -H, --height N          panorama height (default: half the frame width); the\n"
        "                          panorama is 2N x N, or 2N x 2N with --mode separate\n"
        "  -m, --mode MODE         blended (one panorama, default) or separate (each lens\n"
        "                          unwrapped on its own: lens 1 on top, lens 0 below)\n"
        "  -r, --raw WxH           video mode: frames of W x H pixels, packed BGR24 rows as\n"
        "                          ffmpeg writes with -f rawvideo -pix_fmt bgr24\n"
        "      --engines N         video mode: N independent renderers stitch frames in turn\n"
        "                          (default: from the number of cores and the frame size);\n"
        "                          the output keeps the input's order\n"
        "  -q, --quiet             no library log, no progress\n"
        "  -h, --help              this text\n"
        "\n"
        "%s"
        "\n"
        "The panorama's top row is straight up. The library's log goes to standard output,\n"
        "or to standard error when the output is -. Progress goes to standard error.\n"
        "\n"
        "Example, a 3840x1920 camera video through ffmpeg:\n"
        "  ffmpeg -i camera.mp4 -f rawvideo -pix_fmt bgr24 - |\n"
        "    vantorix-stitch --raw 3840x1920 -i - -o - -c CALIBRATION --quiet |\n"
        "    ffmpeg -f rawvideo -pix_fmt bgr24 -s 3840x1920 -r 30 -i - panorama.mp4\n"
        "\n"
        "%s",
        kSampleCalibration, kViewRotationHelp, kExitCodeHelp);
}

StitchOptions parseStitchOptions(int argc, char** argv) {
    StitchOptions options;
    if (argc <= 1) {
        options.sample = true;
        return options;
    }
    opterr = 0;
    optind = 1;
    for (;;) {
        int longIndex = -1;
        const int option = getopt_long(argc, argv, kShortOptions, kOptions, &longIndex);
        if (option == -1) {
            break;
        }
        const std::string value = optarg != nullptr ? optarg : "";
        switch (option) {
            case 'i':
                options.input = value;
                break;
            case 'o':
                options.output = value;
                break;
            case 'c':
                options.calibration = value;
                break;
            case 'H':
                options.panoramaHeight = parseInteger("--height", value, 1, kLargestPanoramaHeight);
                break;
            case 'm':
                options.renderType = parseMode(value);
                break;
            case 'r':
                options.rawSize = parseFrameSize("--raw", value);
                break;
            case kYaw:
                options.view.yaw = parseAngle("--yaw", value);
                break;
            case kPitch:
                options.view.pitch = parseAngle("--pitch", value);
                break;
            case kRoll:
                options.view.roll = parseAngle("--roll", value);
                break;
            case kEngines:
                options.engines = parseInteger("--engines", value, 1, kMostEngines);
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                return options;
            default:
                failOnFlag(option, argv);
        }
    }
    rejectLeftoverArguments(argc, argv);
    checkCombination(options);
    return options;
}
