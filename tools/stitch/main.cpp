// vantorix-stitch: dual-fisheye camera frames to equirectangular panoramas. A camera video in,
// a 360 video out, sound and spherical metadata included; a picture file in, a picture file
// out; or a raw BGR24 stream in, a raw BGR24 stream out, for ffmpeg pipelines; or, with no
// arguments, the built-in sample. Every failure ends with one message on standard
// error, a meaningful exit code and no output file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "CalibrationCheck.h"
#include "CameraSimulator.h"
#include "ContextLimits.h"
#include "EngineCount.h"
#include "ImageFile.h"
#include "PanoramaMetadata.h"
#include "LibraryOutput.h"
#include "PendingOutput.h"
#include "PipelineChoice.h"
#include "DrainOnInterrupt.h"
#include "Progress.h"
#include "RawFrames.h"
#include "RendererProbe.h"
#include "SameFileCheck.h"
#include "SampleScene.h"
#include "SoundPlan.h"
#include "StandardDescriptors.h"
#include "StitchOptions.h"
#include "Stitcher.h"
#include "ToolFailure.h"
#include "VideoFileStages.h"
#include "VideoFileWriter.h"
#include "VideoFrameReader.h"
#include "VideoStitch.h"

namespace {

// Turns the command line into one of four runs: the built-in sample, a still picture, a raw BGR24
// stream or a video file. main parses the options and settles the pipeline before it picks a run,
// since the settings of each run are built from that choice. A run checks the calibration and the
// sizes first, then sets up its pending output and its engines, and commits the output only when
// stitching has succeeded. Failures travel as ToolFailure exceptions up to main, so an early throw
// leaves the commit undone. The small helpers choose settings or word the notes.
constexpr const char* kSampleFrameName = "sample-frame.png";
constexpr const char* kSamplePanoramaName = "panorama.png";

// The library's log is for finding faults: only with --verbose, and never on standard output,
// which is for frames.
LogDestination logDestination(const StitchOptions& options) {
    // --quiet wins over --verbose: with both given, the library's log goes nowhere.
    return options.verbose && !options.quiet ? LogDestination::StandardError
                                             : LogDestination::Nowhere;
}

StitchSettings settingsFor(const StitchOptions& options, int frameWidth, int frameHeight) {
    StitchSettings settings;
    settings.calibration = options.calibration;
    settings.frameWidth = frameWidth;
    settings.frameHeight = frameHeight;
    // Without --height the panorama is half as high as the frame is wide: a frame 3840 wide gives
    // 1920. The lower bound of 1 keeps a frame one pixel wide from asking for a height of 0.
    settings.panoramaHeight = options.panoramaHeight.value_or(std::max(1, frameWidth / 2));
    settings.renderType = options.renderType;
    // main stores a resolved pipeline in the options before any run starts, so Direct is only a
    // fallback for options that never went through resolvePipeline.
    settings.pipeline = options.pipeline.value_or(Vantorix::Direct);
    settings.exposure = options.exposure;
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
    // When the current folder cannot be read, the name is returned as it was given; the result is
    // only shown in a note, so this is no reason to fail.
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + name : name;
}

// Where a still panorama lies in the sphere, for its photo-sphere XMP: a blended panorama is
// the whole sphere, its centre column looking where the view's yaw turned it; two separate
// panoramas get none.
std::optional<PhotoSphere> photoSphereOf(const StitchSettings& settings, const Image& panorama) {
    if (settings.renderType == Vantorix::Separate) {
        return std::nullopt;
    }
    PhotoSphere sphere;
    // The cropped size equals the full size, which says that no part of the sphere is missing from
    // the picture.
    sphere.fullWidth = sphere.croppedWidth = panorama.width;
    sphere.fullHeight = sphere.croppedHeight = panorama.height;
    sphere.headingDegrees = settings.view.yaw;
    return sphere;
}

// A picture in, a picture out.
void stitchImage(const StitchOptions& options, const Image& frame, LibraryOutput& libraryOutput) {
    const StitchSettings settings = settingsFor(options, frame.width, frame.height);
    // The output is set up before the engine, so a target that cannot be written is found before
    // any stitching work. An exception from here on skips commit().
    PendingOutput output(options.output);
    Stitcher stitcher(settings, libraryOutput);
    Image panorama = stitcher.makePanorama();
    stitcher.stitch(frame, panorama);
    // The metadata is built from the panorama as the stitcher made it, so the sizes it states are
    // those of the pixels being written.
    writeImageInto(panorama, output, photoSphereOf(settings, panorama));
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
    // Only the size is read at first, so that a picture too large for the context limits is
    // refused before its pixels are read.
    const ImageSize size = readImageSize(options.input);
    checkAgainstContextLimits(settingsFor(options, size.width, size.height), libraryOutput);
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
        // errno is saved at once, because building the message below allocates and calls other
        // functions, which may change it.
        const int error = errno;
        throw ToolFailure(kExitBadInput, "cannot read \"" + name + "\": " + systemErrorText(error));
    }
    return descriptor;
}

Progress::Display progressDisplay(const StitchOptions& options, const LibraryOutput& output) {
    // The order of the tests matters: --quiet silences everything, then a standard error that is
    // no terminal gets only a summary. On a terminal the line is redrawn in place, unless the
    // library's output reaches that terminal too and would break into it; then whole lines are
    // printed.
    if (options.quiet) {
        return Progress::Display::Nothing;
    }
    if (isatty(STDERR_FILENO) == 0) {
        return Progress::Display::Summary;
    }
    return output.reachesTerminal() ? Progress::Display::Lines : Progress::Display::InPlace;
}

std::string describeGibibytes(int64_t bytes) {
    char text[32];
    // 1 << 30 is the number of bytes in a GiB and still fits an int; 1610612736 bytes come out as
    // "1.5 GiB".
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    return text;
}

// --engines or the default, but no more than the memory available holds; a count asked for
// that does not fit is cut with a warning.
int chooseEngineCount(const StitchOptions& options, const StitchSettings& settings) {
    const int frameWidth = settings.frameWidth;
    const int frameHeight = settings.frameHeight;
    const int panoramaWidth = panoramaWidthFor(settings);
    const int panoramaHeight = panoramaHeightFor(settings);
    // Engines that would take turns on this renderer gain nothing by their number.
    const bool takeTurns = !options.engines.has_value() && settings.pipeline != Vantorix::Cpu &&
                           openGlEnginesTakeTurns();
    // An explicit --engines is taken as the wish without asking whether the engines would take
    // turns; that question is put only for the default count and only for an OpenGL pipeline.
    const int wanted = options.engines.value_or(defaultEngineCount(
        frameWidth, frameHeight, panoramaWidth, panoramaHeight, settings.pipeline, takeTurns));
    const int64_t available = availableMemoryBytes();
    // With no usable figure for the memory there is nothing to cut against, so the wanted count
    // stands.
    if (available <= 0) {
        return wanted;
    }
    const int allowed =
        enginesMemoryAllows(available, frameWidth, frameHeight, panoramaWidth, panoramaHeight);
    if (wanted <= allowed) {
        return wanted;
    }
    // A default count is lowered silently, since nobody asked for it. For --engines 8 with a
    // footprint of 1.5 GiB each, the warning speaks of 12.0 GiB; the product is computed in 64
    // bits.
    if (options.engines.has_value()) {
        const int64_t footprint =
            engineFootprintBytes(frameWidth, frameHeight, panoramaWidth, panoramaHeight);
        reportWarning("--engines " + std::to_string(wanted) + " would take about " +
                      describeGibibytes(footprint * wanted) + " and " +
                      describeGibibytes(available) + " of memory are available: running " +
                      std::to_string(allowed) + (allowed == 1 ? " engine" : " engines"));
    }
    return allowed;
}

// Frames of megabytes go through a pipe's default 64 KiB buffer in hundreds of pieces, each a
// wake-up of the programs on both ends; with the system's largest buffer, some twenty.
void raisePipeBuffers(const StitchOptions& options, int inputDescriptor, int outputDescriptor) {
    const std::pair<int, std::string> ends[] = {
        {inputDescriptor, options.input == "-" ? "standard input" : "the input"},
        {outputDescriptor, options.output == "-" ? "standard output" : "the output"}};
    for (const auto& [descriptor, name] : ends) {
        const PipeBuffer buffer = raisePipeBuffer(descriptor);
        // An `after` of 0 or less marks an end with no pipe buffer to speak of, such as a plain
        // file, and gets no note. The buffer itself is raised whatever the options say; they
        // decide only about the note. Shifting by 10 turns bytes into KiB: 65536 becomes 64.
        if (buffer.after > 0 && options.verbose && !options.quiet) {
            reportNote(name + " is a pipe: its buffer " +
                       (buffer.after > buffer.before
                            ? "raised from " + std::to_string(buffer.before >> 10) + " KiB to "
                            : std::string("stays at ")) +
                       std::to_string(buffer.after >> 10) + " KiB");
        }
    }
}

std::string describeEmptyInput(const std::string& input) {
    return (input == "-" ? std::string("standard input") : "the input \"" + input + "\"") +
           " holds no frames";
}

// A raw stream in, a raw stream out.
int runVideo(const StitchOptions& options) {
    LibraryOutput libraryOutput;
    const LogDestination destination = logDestination(options);
    libraryOutput.route(destination);
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    const FrameSize size = *options.rawSize;
    warnIfAspectDiffers(calibration, size.width, size.height);
    // This has to be asked of the record kept at startup: main reopens closed standard descriptors
    // first, so by now descriptor 1 is open again and looks usable.
    if (options.output == "-" && standardOutputWasClosed()) {
        throw ToolFailure(kExitCannotWrite,
                          "standard output is closed, so the frames have nowhere to go (-o -)");
    }
    const StitchSettings settings = settingsFor(options, size.width, size.height);
    checkAgainstContextLimits(settings, libraryOutput);
    const int engineCount = chooseEngineCount(options, settings);

    // The input is opened before the pending output is made, so an input that cannot be read fails
    // without the output being touched.
    const int inputDescriptor = openInput(options.input);
    RawFrameReader input(inputDescriptor, size.width, size.height);
    // A null pointer here means standard output for the rest of the run: there is then nothing to
    // commit, and the frames already written cannot be taken back.
    std::unique_ptr<PendingOutput> outputFile;
    if (options.output != "-") {
        outputFile = std::make_unique<PendingOutput>(options.output);
    }
    // Asked before the engines are built, so that an empty input fails quickly and with a plain
    // message.
    if (input.endsBeforeAnyData()) {
        throw ToolFailure(kExitBadInput, describeEmptyInput(options.input));
    }
    // A reader that goes away shows as a write error, not as a silent death by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Standard output is asked of libraryOutput instead of being named as descriptor 1, because
    // route() above decides where that descriptor's output goes and the frames must not follow the
    // library's log.
    const int outputDescriptor =
        outputFile ? outputFile->descriptor() : libraryOutput.realStandardOutput();
    RawFrameWriter output(outputDescriptor);
    raisePipeBuffers(options, inputDescriptor, outputDescriptor);

    // The first engine stitches while the others start.
    Stitcher stitcher(settings, libraryOutput, engineCount, true);
    Progress progress(stderr, progressDisplay(options, libraryOutput), input.framesInFile());
    const VideoResult result = stitchVideo(input, stitcher, output, progress);
    const std::string engines =
        std::to_string(engineCount) + (engineCount == 1 ? " engine" : " engines");

    const std::string destinationName =
        options.output == "-" ? std::string("standard output") : options.output;
    // Truncation is tested before the empty case, so an input that breaks off inside its first
    // frame is reported as truncated and not as empty.
    if (result.truncated) {
        progress.finish(std::string(programName()) + ": stopped at a truncated frame", engines);
        // The frames are counted from 1 in the message: after 10 whole frames the fault lies in
        // frame 11. A BGR24 frame takes three bytes per pixel, so 1920x960 is 5529600 bytes. The
        // throw passes by commit(), which is why a named output is not kept, while standard output
        // has already received the whole frames.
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
        throw ToolFailure(kExitBadInput, describeEmptyInput(options.input));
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

// Unlike progressDisplay, this never answers Summary: a video file's run reports as it goes even
// when standard error is a log file.
Progress::Display videoFileProgressDisplay(const StitchOptions& options,
                                           const LibraryOutput& output) {
    if (options.quiet) {
        return Progress::Display::Nothing;
    }
    // Elsewhere than on a terminal, a whole line every few seconds, for logs.
    return isatty(STDERR_FILENO) != 0 && !output.reachesTerminal() ? Progress::Display::InPlace
                                                                   : Progress::Display::Lines;
}

// A phone or a camera held sideways marks its video to be shown turned; the calibration
// describes the frames as stored, so they are stitched so and the panorama is upright by the
// calibration's angles, not by the mark.
void noteDisplayRotation(const StitchOptions& options, const VideoFrameReader& input) {
    const std::optional<double> rotation = input.displayRotation();
    if (!rotation.has_value() || options.quiet) {
        return;
    }
    char degrees[32];
    // The sign goes into the word and not the number: -90 reads "90 degrees clockwise". The %g
    // format drops needless zeros, so a half turn reads "180".
    std::snprintf(degrees, sizeof degrees, "%g", std::fabs(*rotation));
    reportNote("\"" + options.input + "\" asks players to turn its picture " + degrees +
               " degrees " + (*rotation > 0 ? "counterclockwise" : "clockwise") +
               " (its display matrix); the frames are stitched as stored, as the calibration "
               "describes them, and the panorama carries no turn");
}

// The panorama of a video: yuv420p halves both sides for the colour, so they must be even.
void checkVideoPanorama(const StitchOptions& options, StitchSettings& settings) {
    // A height derived from the frame is rounded down to an even one instead of being refused: a
    // frame 1922 wide gives 961, which becomes 960. The lower bound of 2 catches a derived height
    // of 1, which would round to 0. The settings are changed in place, so later size calculations
    // see the new height.
    if (!options.panoramaHeight.has_value()) {
        settings.panoramaHeight = std::max(2, settings.panoramaHeight / 2 * 2);
    }
    // A height the user asked for is never altered; an odd one ends the run.
    if (panoramaHeightFor(settings) % 2 != 0) {
        throw ToolFailure(kExitUsage, "--height " + std::to_string(settings.panoramaHeight) +
                                          ": a yuv420p video needs an even panorama height");
    }
}

VideoEncoding encodingFor(const StitchOptions& options, int panoramaWidth) {
    VideoEncoding encoding = options.encoding;
    // The limit itself is still H.264: 4096 keeps the codec and 4098 changes it. A codec given on
    // the command line is left alone at any width, and --quiet hides the note without stopping the
    // change.
    if (!options.codecChosen && panoramaWidth > 4096) {
        encoding.codec = VideoCodec::Hevc;
        if (!options.quiet) {
            reportNote("the panorama is " + std::to_string(panoramaWidth) +
                       " pixels wide, more than many H.264 decoders (hardware ones above all) "
                       "take: encoding HEVC (--codec h264 to insist)");
        }
    }
    return encoding;
}

// The sound plan, said: its warnings always, its notes unless --quiet.
SoundPlan soundFor(const StitchOptions& options, const VideoFrameReader& input,
                   const AVOutputFormat& format) {
    SoundPlan plan = planSound(input.container(), input.videoStream().index, format, options.audio);
    for (const std::string& warning : plan.warnings) {
        reportWarning(warning);
    }
    for (const std::string& note : plan.notes) {
        if (!options.quiet) {
            reportNote(note);
        }
    }
    return plan;
}

// "1 audio" (copied), "1 audio transcoded", "1 audio copied, 1 transcoded".
std::string describeSound(const SoundPlan& plan) {
    // A plan with no tracks ends here as well and reads "0 audio".
    if (plan.transcoded() == 0) {
        return std::to_string(plan.copied()) + " audio";
    }
    if (plan.copied() == 0) {
        return std::to_string(plan.transcoded()) + " audio transcoded";
    }
    return std::to_string(plan.copied()) + " audio copied, " + std::to_string(plan.transcoded()) +
           " transcoded";
}

// ", 2 damaged frames concealed, 1 left out": what the summary adds for a damaged input.
std::string describeDamage(const VideoDamage& damage) {
    // Each part brings its own leading comma, so the text can be appended to a list as it is, and
    // an input without damage adds nothing. The warning in runVideoFile cuts that first comma off.
    std::string text;
    if (damage.concealed > 0) {
        text += ", " + std::to_string(damage.concealed) +
                (damage.concealed == 1 ? " damaged frame concealed" : " damaged frames concealed");
    }
    if (damage.lost > 0) {
        text += ", " + std::to_string(damage.lost) +
                (damage.lost == 1 ? " undecodable frame left out" : " undecodable frames left out");
    }
    return text;
}

void noteSphericalSupport(const StitchOptions& options, const AVOutputFormat& format) {
    if (options.quiet) {
        return;
    }
    // This matches the output settings, where `spherical` is set only for a blended panorama.
    if (options.renderType == Vantorix::Separate) {
        reportNote("two separate panoramas get no 360 metadata");
        return;
    }
    const SphericalSupport support = sphericalSupportOf(format);
    const std::string name = format.name;
    // Matroska and WebM are excepted because they mark the projection in an element of their own,
    // which the second note mentions. A container with both kinds of box gets no note at all.
    if (!support.xmpBox && name != "matroska" && name != "webm") {
        reportNote("a " + name +
                   " file holds no 360 metadata at all (no sv3d/st3d boxes, no XMP box, no "
                   "projection element): players show it as a flat picture; .mp4, .mov and .mkv "
                   "files carry it");
    } else if (!support.sideDataBoxes) {
        reportNote("a " + name +
                   " file gets no sv3d/st3d boxes from these libraries (only MP4 does)" +
                   (support.xmpBox ? "; the XMP box marks it as 360"
                                   : "; its projection element marks it as 360"));
    }
}

// The stages overlap in time, so their shares are each measured against the whole run and may add
// up to more than 100%. A stage busy for 8 s of a 10 s run shows 80%; the one nearest to 100% is
// the likely bottleneck. A run of zero length shows 0% instead of dividing by zero.
std::string describeStages(const VideoStageClocks& clocks, double seconds) {
    const std::pair<const char*, const StageClock*> stages[] = {
        {"decode", &clocks.decode}, {"convert", &clocks.convert},
        {"stitch", &clocks.stitch}, {"convert back", &clocks.convertBack},
        {"encode", &clocks.encode},
    };
    std::string text = "busy time per stage over " + describeDuration(seconds) + ":";
    for (const auto& stage : stages) {
        char figure[64];
        std::snprintf(figure, sizeof figure, " %s %.2f s (%.0f%%),", stage.first,
                      stage.second->seconds(),
                      seconds > 0.0 ? 100.0 * stage.second->seconds() / seconds : 0.0);
        text += figure;
    }
    // Each figure ends in a comma, and the last one is dropped here.
    text.pop_back();
    return text;
}

// A video file in, a video file out.
int runVideoFile(const StitchOptions& options) {
    av_log_set_level(options.quiet ? AV_LOG_QUIET : AV_LOG_ERROR);
    // Done first, from the name alone, before the input is opened or the output touched.
    refuseUnseekableTarget(options.output, *videoFormatForName(options.output));
    LibraryOutput libraryOutput;
    libraryOutput.route(logDestination(options));
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    VideoFrameReader input(options.input, options.clip, !options.strict);
    warnIfAspectDiffers(calibration, input.width(), input.height());
    noteDisplayRotation(options, input);
    StitchSettings settings = settingsFor(options, input.width(), input.height());
    // Must come before the limits check, the codec choice and the output settings: it may lower
    // the height, and all of them have to see the same final size.
    checkVideoPanorama(options, settings);
    checkAgainstContextLimits(settings, libraryOutput);
    const AVOutputFormat& format = *videoFormatForName(options.output);
    const VideoEncoding encoding = encodingFor(options, panoramaWidthFor(settings));
    // The check follows encodingFor because the codec may have changed to HEVC there, and comes
    // before the output is made.
    refuseVideoCodec(format, encoding.codec);
    const SoundPlan sound = soundFor(options, input, format);
    noteSphericalSupport(options, format);

    VideoOutputSettings outputSettings;
    outputSettings.width = panoramaWidthFor(settings);
    outputSettings.height = panoramaHeightFor(settings);
    outputSettings.frameRate = input.frameRate();
    // The frames keep the timestamps of the input stream, so the encoder is told that stream's own
    // time base. The sink below gets its start offset in the same unit.
    outputSettings.timeBase = input.videoStream().time_base;
    outputSettings.encoding = encoding;
    outputSettings.spherical = settings.renderType == Vantorix::Blended;
    // Declared before the writer and so destroyed after it: the writer uses this object's
    // descriptor for its whole life.
    PendingOutput outputFile(options.output);
    VideoFileWriter output(options.output, outputFile.descriptor(), outputSettings, sound.tracks);
    // Any limit on start, duration or frame count makes the run a clip, which filters the other
    // streams' packets below and changes the wording when no frames are found.
    const bool wholeFile =
        options.clip.start <= 0.0 && !options.clip.duration && !options.clip.frames;
    // The callback holds references to the writer, the reader and `wholeFile`, so all three must
    // outlive the reading. It is set before the stitching starts, so that no packet met on the way
    // to the first frame is missed.
    input.onOtherPackets([&](AVPacket& packet, const AVStream& stream) {
        if (!wholeFile) {
            // The clip's bounds are converted to each stream's own time base. The range is half
            // open: with a start of 2000 and an end of 5000 ticks, a packet at 2000 passes and one
            // at 5000 does not. A packet without a timestamp cannot be placed, so a clip drops it;
            // a whole file passes it on.
            const std::optional<int64_t> end = input.clipEnd(stream.time_base);
            if (packet.pts == AV_NOPTS_VALUE || packet.pts < input.clipStart(stream.time_base) ||
                (end.has_value() && packet.pts >= *end)) {
                return;
            }
        }
        // The offset is the input's start in this stream's units. The sink shifts the pictures by
        // the same start, which keeps sound and pictures together.
        output.copy(packet, stream, input.startOffset(stream.time_base));
    });

    const int engineCount = chooseEngineCount(options, settings);
    // The first engine stitches while the others start.
    Stitcher stitcher(settings, libraryOutput, engineCount, true);
    VideoStageClocks clocks;
    TimedEngines timedEngines(stitcher, clocks.stitch);
    Progress progress(stderr, videoFileProgressDisplay(options, libraryOutput),
                      input.announcedFrames());
    // Signals drain the pipeline from here on; the pending output's own cleanup comes back
    // for a second signal.
    DrainOnInterrupt drain;
    // The writer acts only when the flag reaches 2, so after a single interrupt the frames already
    // in the pipeline are still encoded and the encoder is drained.
    output.hurryOn(drain.flag());
    VideoResult result;
    std::string fault;
    const auto started = std::chrono::steady_clock::now();
    {
        VideoFileSink sink(output, clocks, input.startOffset(input.videoStream().time_base));
        {
            VideoFileSource source(input, clocks, drain.flag());
            result = stitchVideo(source, timedEngines, sink, progress);
            // The fault's text is copied out here because the source ends with this block, while
            // the message is put together further down.
            fault = source.failure();
        }
        // The trailer is written only for a file that will be kept. The test agrees with the one
        // for `kept` and with the commit at the end, so a file that gets committed has been
        // finished. The time spent here counts in `seconds` too.
        if (result.frames > 0 && (!result.truncated || options.keepPartial)) {
            sink.finish();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string engines =
        std::to_string(engineCount) + (engineCount == 1 ? " engine" : " engines");
    const std::string held =
        std::to_string(result.frames) + (result.frames == 1 ? " frame" : " frames");
    if (result.truncated) {
        const bool kept = options.keepPartial && result.frames > 0;
        if (kept) {
            // Even when the partial file is kept, the run still throws and ends with the exit code
            // for bad input, so that a script notices the damage.
            outputFile.commit();
        }
        progress.finish(std::string(programName()) + ": stopped at a damaged frame", engines);
        throw ToolFailure(
            kExitBadInput,
            fault + "; " + held + " before it were stitched" +
                (kept ? ", and " + options.output + " keeps them (--keep-partial)"
                      : ", and " + options.output + " was not kept (--keep-partial keeps them)"));
    }
    if (result.frames == 0) {
        throw ToolFailure(kExitBadInput, "\"" + options.input + "\" holds no frames" +
                                             (wholeFile ? "" : " in the part asked for"));
    }
    // Comes after sink.finish(), so the file appears under its name only when it is complete.
    outputFile.commit();
    const VideoDamage& damage = input.damage();
    progress.finish(std::string(programName()) + ": wrote " + options.output + " (" +
                        std::to_string(outputSettings.width) + "x" +
                        std::to_string(outputSettings.height) + ", " +
                        describeMode(settings.renderType) + ", " +
                        (outputSettings.encoding.codec == VideoCodec::Hevc ? "hevc" : "h264") +
                        ", " + describeSound(sound) + describeDamage(damage) + ")",
                    engines);
    if (damage.total() > 0) {
        // substr(1) removes the leading comma and leaves the space after the colon. It would throw
        // on an empty text, so this relies on total() being positive only when one of the two
        // described counts is.
        reportWarning("\"" + options.input + "\" is damaged:" + describeDamage(damage).substr(1) +
                      ", as ffmpeg decodes it (a frame left out leaves the one before it on the "
                      "screen until the next; --strict stops at the first damaged frame)");
    }
    if (!options.quiet) {
        reportNote(describeStages(clocks, seconds));
    }
    // Tested before the single interrupt, which has also happened by this point. The count comes
    // from the writer and not from result.frames, because frames handed over after the second
    // interrupt are counted there without being encoded. The file is already committed; the exit
    // code alone tells that it is shorter than asked for.
    if (drain.hurried()) {
        const uint64_t written = output.framesWritten();
        reportNote("interrupted twice: " + options.output + " holds the " +
                   std::to_string(written) + (written == 1 ? " frame" : " frames") +
                   " encoded before the second interrupt; the frames still in flight were left "
                   "out (a third interrupt ends at once and keeps nothing)");
        return kExitInterrupted;
    }
    if (drain.requested()) {
        reportNote("interrupted: " + options.output + " holds the " + held + " stitched so far");
        return kExitInterrupted;
    }
    return kExitSuccess;
}

// No arguments: simulate the built-in scene through the default camera and stitch it back.
int runSample(const StitchOptions& shown) {
    // Starts from fresh options and takes over just the output level and the pipeline, so the
    // exposure, the view and the panorama's height keep their defaults.
    StitchOptions options;
    options.verbose = shown.verbose;
    options.quiet = shown.quiet;
    options.pipeline = shown.pipeline;
    options.calibration = kSampleCalibration;
    options.input = kSampleFrameName;
    options.output = kSamplePanoramaName;

    LibraryOutput libraryOutput;
    libraryOutput.route(logDestination(options));
    const vantorix::Calibration calibration = checkCalibration(options.calibration, libraryOutput);
    // The scene is twice as wide as high, as an equirectangular panorama of the whole sphere must
    // be.
    const Image scene = renderSampleScene(2 * kSampleFrameHeight, kSampleFrameHeight);
    const Image frame =
        simulateCameraFrame(scene, calibration, kSampleFrameWidth, kSampleFrameHeight);
    // The camera frame is saved for the user to look at; the stitching below works on the copy in
    // memory and does not read the file back.
    writeImage(frame, kSampleFrameName);
    stitchImage(options, frame, libraryOutput);
    if (!options.quiet) {
        reportNote("stitched the built-in sample: camera frame " + absolutePath(kSampleFrameName) +
                   ", panorama " + absolutePath(kSamplePanoramaName));
        reportNote("see vantorix-stitch --help for stitching your own frames");
    }
    return kExitSuccess;
}

// --pipeline, or for auto the choice this machine's OpenGL calls for; an OpenGL pipeline
// starts on EGL first. --verbose says which and why.
Vantorix::Pipeline resolvePipeline(const StitchOptions& options) {
    const bool noting = options.verbose && !options.quiet;
    Vantorix::Pipeline pipeline = Vantorix::Direct;
    if (options.pipeline.has_value()) {
        pipeline = *options.pipeline;
    } else {
        // The renderer is probed only when no pipeline was named, so an explicit --pipeline skips
        // that work.
        const PipelineChoice choice = choosePipeline(probeRenderer());
        pipeline = choice.pipeline;
        if (noting) {
            reportNote("--pipeline auto: " + choice.reason);
        }
    }
    if (pipeline != Vantorix::Cpu) {
        // The call is made for its effect whether or not anything is noted; only the returned text
        // depends on --verbose. It has to run before an engine is made, which is why main resolves
        // the pipeline ahead of every run.
        const std::string road = startOnEglFirst();
        if (noting) {
            reportNote(road);
        }
    }
    return pipeline;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before anything opens a file: open() hands out the lowest free number, so with
    // standard error closed an output file could become descriptor 2 and receive the messages.
    reopenClosedStandardDescriptors();
    setProgramName(argv[0]);
    return runReportingFailures(usage, [&]() -> int {
        StitchOptions options = parseStitchOptions(argc, argv);
        // Help is answered before the pipeline is resolved, so it works without touching OpenGL.
        if (options.help) {
            usage(stdout);
            return kExitSuccess;
        }
        options.pipeline = resolvePipeline(options);
        if (options.sample) {
            return runSample(options);
        }
        // Checked before any run opens its output, since writing over the input would destroy it.
        // The sample has returned by then, as its names are fixed and it reads no file.
        refuseOutputsOverInputs({{"-i", options.input}}, {{"-o", options.output}});
        if (options.videoFile) {
            return runVideoFile(options);
        }
        // A raw size is what tells a raw stream from a picture; runVideo reads it without testing
        // and relies on this choice.
        return options.rawSize.has_value() ? runVideo(options) : runImage(options);
    });
}
