// vantorix-simulate: the camera frame that a calibration describes, rendered from an
// equirectangular panorama of the scene. Stitching that frame with vantorix-stitch and the
// identity view gives the panorama back, upright and unshifted, so a frame can be made for any
// calibration and checked against the picture it came from.
#include <getopt.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "CalibrationCheck.h"
#include "CameraSimulator.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "ImageFile.h"
#include "LibraryOutput.h"
#include "PendingOutput.h"
#include "SameFileCheck.h"
#include "SampleScene.h"
#include "StandardDescriptors.h"
#include "ToolFailure.h"

namespace {

// Turns a panorama, read from a file or drawn as the built-in sample, into the dual-fisheye frame
// that a calibration describes. main() parses the command line into these options, refuses outputs
// that would overwrite the input, and hands the options to simulate(). There the calibration is
// checked first, then the outputs are opened, the scene is obtained, the frame is rendered, and
// both pictures are written and committed. Failures travel as exceptions to the wrapper in main(),
// so the steps between carry no error codes.
struct SimulateOptions {
    bool help = false;
    bool sample = false;
    std::string input;
    std::string output;
    std::string calibration;
    std::optional<FrameSize> frameSize;  // default: the calibration frame's size
    std::string sceneOutput;
    bool quiet = false;
};

// Values start at 256, above any character code, so an option without a short form cannot collide
// with a letter in the switch.
enum LongOnly { kSample = 256, kSaveScene };

constexpr option kOptions[] = {
    {"input", required_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"calibration", required_argument, nullptr, 'c'},
    {"size", required_argument, nullptr, 's'},
    {"sample", no_argument, nullptr, kSample},
    {"save-scene", required_argument, nullptr, kSaveScene},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The two %s take the sample calibration and the exit code list, in that order. The string
// returned by exitCodeHelp() is a temporary that lives until fprintf returns, so its c_str() stays
// valid for the call.
void usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "Usage: vantorix-simulate -i PANORAMA -o FRAME -c CALIBRATION [--size WxH]\n"
        "       vantorix-simulate --sample -o FRAME [-c CALIBRATION] [--save-scene FILE]\n"
        "\n"
        "Renders the dual-fisheye camera frame that a calibration describes, from an\n"
        "equirectangular panorama (2:1, top row straight up). Each frame pixel inside a lens\n"
        "circle shows the scene in the direction that the lens sees there; pixels outside both\n"
        "circles are black. Stitching the frame with vantorix-stitch (no view rotation) gives\n"
        "the panorama back.\n"
        "\n"
        "  -i, --input FILE        the scene, an equirectangular PNG or JPEG\n"
        "  -o, --output FILE       the camera frame, PNG or JPEG by its extension\n"
        "  -c, --calibration TEXT  the camera, as for vantorix-stitch (default with --sample:\n"
        "                          %s)\n"
        "  -s, --size WxH          frame size (default: the calibration frame's size)\n"
        "      --sample            use the built-in sample scene instead of -i\n"
        "      --save-scene FILE   also write the scene used (with --sample)\n"
        "  -q, --quiet             no messages but errors\n"
        "  -h, --help              this text\n"
        "\n"
        "%s",
        kSampleCalibration,
        exitCodeHelp(
            {kExitSuccess, kExitUsage, kExitBadInput, kExitBadCalibration, kExitCannotWrite})
            .c_str());
}

SimulateOptions parseOptions(int argc, char** argv) {
    SimulateOptions options;
    // Keeps getopt from printing its own messages, since failOnFlag() deals with bad options;
    // optind is the index where scanning starts, just past the program name.
    opterr = 0;
    optind = 1;
    for (;;) {
        // The leading colon makes getopt return ':' for a missing argument and '?' for an unknown
        // option; both end in the default case.
        const int option = getopt_long(argc, argv, ":i:o:c:s:qh", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        // optarg is null for options that take no argument, and a std::string must not be built
        // from a null pointer.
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
            case 's':
                options.frameSize = parseFrameSize("--size", value);
                break;
            case kSample:
                options.sample = true;
                break;
            case kSaveScene:
                options.sceneOutput = value;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                // Returns before the checks below, so -h works without the required options; a bad
                // option placed before it still fails first.
                return options;
            default:
                failOnFlag(option, argv);
        }
    }
    rejectLeftoverArguments(argc, argv);
    // Collects every absent option so that one message names them all: with only -i given it reads
    // "missing -o/--output -c/--calibration".
    std::string missing;
    if (options.input.empty() && !options.sample) {
        missing += " -i/--input (or --sample)";
    }
    if (options.output.empty()) {
        missing += " -o/--output";
    }
    if (options.calibration.empty() && !options.sample) {
        missing += " -c/--calibration";
    }
    if (!missing.empty()) {
        throw ToolFailure(kExitUsage, "missing" + missing, true);
    }
    if (options.sample && !options.input.empty()) {
        throw ToolFailure(kExitUsage, "--sample and -i/--input exclude each other");
    }
    if (!options.sceneOutput.empty() && !options.sample) {
        throw ToolFailure(kExitUsage, "--save-scene goes with --sample");
    }
    // The result is dropped; the call matters only for a failure it may raise, which then comes
    // before any picture is read or output opened.
    imageFormatForName(options.output);
    if (!options.sceneOutput.empty()) {
        imageFormatForName(options.sceneOutput);
    }
    // Reached with an empty calibration only under --sample, because the check above has already
    // refused it otherwise.
    if (options.calibration.empty()) {
        options.calibration = kSampleCalibration;
    }
    return options;
}

void warnIfNotEquirectangular(const Image& panorama, const std::string& name) {
    // The comparison is exact: 1920 x 960 passes, while 1921 x 960 brings the warning and is still
    // rendered.
    if (panorama.width != 2 * panorama.height) {
        reportWarning("\"" + name + "\" is " + std::to_string(panorama.width) + " x " +
                      std::to_string(panorama.height) +
                      ", not 2:1; it is read as 360 x 180 degrees all the same");
    }
}

int simulate(const SimulateOptions& options) {
    LibraryOutput libraryOutput;
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    const FrameSize frameSize = options.frameSize.value_or(
        FrameSize{calibration.lens0.frameWidth, calibration.lens0.frameHeight});
    warnIfAspectDiffers(calibration, frameSize.width, frameSize.height);

    // Both outputs are opened before any work, so that a frame is never left without the scene
    // that was asked for beside it.
    PendingOutput frameOutput(options.output);
    // Stays null unless --save-scene was given; the later steps test this pointer rather than the
    // option.
    std::unique_ptr<PendingOutput> sceneOutput;
    if (!options.sceneOutput.empty()) {
        sceneOutput = std::make_unique<PendingOutput>(options.sceneOutput);
    }
    Image scene;
    if (options.sample) {
        // The sample is sized from the frame's height to keep it 2:1: a frame 960 high asks for
        // 1920 by 960, whatever the frame's width.
        scene = renderSampleScene(2 * frameSize.height, frameSize.height);
    } else {
        scene = readImage(options.input);
        warnIfNotEquirectangular(scene, options.input);
    }
    const Image frame = simulateCameraFrame(scene, calibration, frameSize.width, frameSize.height);
    writeImageInto(frame, frameOutput);
    if (sceneOutput) {
        writeImageInto(scene, *sceneOutput);
    }
    // Both are complete under temporary names before either takes its own: all or nothing.
    frameOutput.prepare();
    if (sceneOutput) {
        sceneOutput->prepare();
    }
    // An exception from either prepare() leaves the function before this point, so no commit has
    // run by then. Keep both prepare() calls ahead of the first commit().
    frameOutput.commit();
    if (sceneOutput) {
        sceneOutput->commit();
    }
    if (!options.quiet) {
        reportNote("wrote " + options.output + " (" + std::to_string(frame.width) + " x " +
                   std::to_string(frame.height) + ")" +
                   (options.sceneOutput.empty() ? "" : " and the scene " + options.sceneOutput));
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before anything opens a file: a new file takes the lowest free descriptor, so with
    // stdout or stderr closed, messages could end up inside an output picture.
    reopenClosedStandardDescriptors();
    setProgramName(argv[0]);
    return runReportingFailures(usage, [&]() -> int {
        // Parsing happens inside the callable so that a ToolFailure thrown for a bad command line
        // is reported like one from the rendering.
        const SimulateOptions options = parseOptions(argc, argv);
        if (options.help) {
            usage(stdout);
            return kExitSuccess;
        }
        // Has to precede simulate(), which opens the outputs before it reads the input. The input
        // path is empty with --sample, and the scene path is empty when none was asked for.
        refuseOutputsOverInputs({{"-i", options.input}},
                                {{"-o", options.output}, {"--save-scene", options.sceneOutput}});
        return simulate(options);
    });
}
