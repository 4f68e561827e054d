// vantorix-stitch: dual-fisheye camera frames to equirectangular panoramas. A picture file in,
// a picture file out; or a raw BGR24 stream in, a raw BGR24 stream out, for ffmpeg pipelines;
// or, with no arguments, the built-in sample. Every failure ends with one message on standard
// error, a meaningful exit code and no output file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "CalibrationCheck.h"
#include "CameraSimulator.h"
#include "EngineCount.h"
#include "ImageFile.h"
#include "LibraryOutput.h"
#include "PendingOutput.h"
#include "Progress.h"
#include "RawFrames.h"
#include "SampleScene.h"
#include "StandardDescriptors.h"
#include "StitchOptions.h"
#include "Stitcher.h"
#include "ToolFailure.h"
#include "VideoStitch.h"

namespace {

constexpr const char* kSampleFrameName = "sample-frame.png";
constexpr const char* kSamplePanoramaName = "panorama.png";

// The library's log must never reach a frame stream on standard output.
LogDestination logDestination(const StitchOptions& options) {
    if (options.quiet) {
        return LogDestination::Nowhere;
    }
    return options.output == "-" ? LogDestination::StandardError : LogDestination::StandardOutput;
}

StitchSettings settingsFor(const StitchOptions& options, int frameWidth, int frameHeight) {
    StitchSettings settings;
    settings.calibration = options.calibration;
    settings.frameWidth = frameWidth;
    settings.frameHeight = frameHeight;
    settings.panoramaHeight = options.panoramaHeight.value_or(std::max(1, frameWidth / 2));
    settings.renderType = options.renderType;
    settings.view = options.view;
    settings.log = logDestination(options);
    return settings;
}

std::string describeMode(Vantorix::RenderType type) {
    return type == Vantorix::Separate ? "separate" : "blended";
}

std::string absolutePath(const std::string& name) {
    char folder[PATH_MAX];
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + name : name;
}

// A picture in, a picture out.
void stitchImage(const StitchOptions& options, const Image& frame, LibraryOutput& libraryOutput) {
    const StitchSettings settings = settingsFor(options, frame.width, frame.height);
    PendingOutput output(options.output);
    Stitcher stitcher(settings, libraryOutput);
    Image panorama = stitcher.makePanorama();
    stitcher.stitch(frame, panorama);
    writeImageInto(panorama, output);
    output.commit();
    if (!options.quiet) {
        reportNote("wrote " + options.output + " (" + std::to_string(panorama.width) + " x " +
                   std::to_string(panorama.height) + ", " + describeMode(settings.renderType) +
                   ")");
    }
}

int runImage(const StitchOptions& options) {
    LibraryOutput libraryOutput;
    libraryOutput.route(logDestination(options));
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    const Image frame = readImage(options.input);
    warnIfAspectDiffers(calibration, frame.width, frame.height);
    stitchImage(options, frame, libraryOutput);
    return kExitSuccess;
}

int openInput(const std::string& name) {
    if (name == "-") {
        return STDIN_FILENO;
    }
    const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        throw ToolFailure(kExitBadInput, "cannot read \"" + name + "\": " + systemErrorText(error));
    }
    return descriptor;
}

Progress::Display progressDisplay(const StitchOptions& options, const LibraryOutput& output) {
    if (options.quiet) {
        return Progress::Display::Nothing;
    }
    if (isatty(STDERR_FILENO) == 0) {
        return Progress::Display::Summary;
    }
    return output.reachesTerminal() ? Progress::Display::Lines : Progress::Display::InPlace;
}

// A raw stream in, a raw stream out.
int runVideo(const StitchOptions& options) {
    LibraryOutput libraryOutput;
    const LogDestination destination = logDestination(options);
    libraryOutput.route(destination);
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    const FrameSize size = *options.rawSize;
    warnIfAspectDiffers(calibration, size.width, size.height);
    if (options.output == "-" && standardOutputWasClosed()) {
        throw ToolFailure(kExitCannotWrite,
                          "standard output is closed, so the frames have nowhere to go (-o -)");
    }

    const int inputDescriptor = openInput(options.input);
    RawFrameReader input(inputDescriptor, size.width, size.height);
    std::unique_ptr<PendingOutput> outputFile;
    if (options.output != "-") {
        outputFile = std::make_unique<PendingOutput>(options.output);
    }
    // A reader that goes away shows as a write error, not as a silent death by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    RawFrameWriter output(outputFile ? outputFile->descriptor()
                                     : libraryOutput.realStandardOutput());

    const StitchSettings settings = settingsFor(options, size.width, size.height);
    const int engineCount = options.engines.value_or(defaultEngineCount(
        size.width, size.height, panoramaWidthFor(settings), panoramaHeightFor(settings)));
    Stitcher stitcher(settings, libraryOutput, engineCount);
    Progress progress(stderr, progressDisplay(options, libraryOutput), input.framesInFile());
    const VideoResult result = stitchVideo(input, stitcher, output, progress);
    const std::string engines =
        std::to_string(engineCount) + (engineCount == 1 ? " engine" : " engines");

    const std::string destinationName =
        options.output == "-" ? std::string("standard output") : options.output;
    if (result.truncated) {
        progress.finish(std::string(programName()) + ": stopped at a truncated frame", engines);
        throw ToolFailure(kExitTruncatedInput,
                          "the input ended " + std::to_string(result.bytesOfLastFrame) +
                              " bytes into frame " + std::to_string(result.frames + 1) + " (a " +
                              std::to_string(size.width) + "x" + std::to_string(size.height) +
                              " frame is " + std::to_string(input.packedFrameBytes()) +
                              " bytes); " + std::to_string(result.frames) + " whole frames were " +
                              (outputFile ? "stitched, and " + options.output + " was not kept"
                                          : "written to standard output"));
    }
    if (result.frames == 0) {
        throw ToolFailure(kExitBadInput,
                          (options.input == "-" ? std::string("standard input")
                                                : "the input \"" + options.input + "\"") +
                              " holds no frames");
    }
    if (outputFile) {
        outputFile->commit();
    }
    progress.finish(std::string(programName()) + ": wrote " + destinationName + " (" +
                        std::to_string(stitcher.panoramaWidth()) + "x" +
                        std::to_string(stitcher.panoramaHeight()) + ", " +
                        describeMode(settings.renderType) + ")",
                    engines);
    return kExitSuccess;
}

// No arguments: simulate the built-in scene through the default camera and stitch it back.
int runSample() {
    StitchOptions options;
    options.calibration = kSampleCalibration;
    options.input = kSampleFrameName;
    options.output = kSamplePanoramaName;

    LibraryOutput libraryOutput;
    libraryOutput.route(logDestination(options));
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    const Image scene = renderSampleScene(2 * kSampleFrameHeight, kSampleFrameHeight);
    const Image frame =
        simulateCameraFrame(scene, calibration, kSampleFrameWidth, kSampleFrameHeight);
    writeImage(frame, kSampleFrameName);
    stitchImage(options, frame, libraryOutput);
    reportNote("stitched the built-in sample: camera frame " + absolutePath(kSampleFrameName) +
               ", panorama " + absolutePath(kSamplePanoramaName));
    reportNote("see vantorix-stitch --help for stitching your own frames");
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    reopenClosedStandardDescriptors();
    setProgramName(argv[0]);
    return runReportingFailures(usage, [&]() -> int {
        const StitchOptions options = parseStitchOptions(argc, argv);
        if (options.help) {
            usage(stdout);
            return kExitSuccess;
        }
        if (options.sample) {
            return runSample();
        }
        return options.rawSize.has_value() ? runVideo(options) : runImage(options);
    });
}
