// getopt_long with its own error messages turned off: every complaint goes through
// ToolFailure, and main prints it with a pointer to --help.
#include "StitchOptions.h"

#include <getopt.h>

extern "C" {
#include <libavutil/parseutils.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExitCode.h"
#include "ImageFile.h"
#include "PipelineChoice.h"
#include "SampleScene.h"
#include "ToolFailure.h"

namespace {

// getopt_long returns these and the short options' letters through the same int, so they start at
// 256, above any single character. They run from 256 for kYaw to 271 for kExposure.
enum LongOnly {
    kYaw = 256,
    kPitch,
    kRoll,
    kEngines,
    kCodec,
    kCrf,
    kPreset,
    kBitrate,
    kNoAudio,
    kStart,
    kDuration,
    kFrames,
    kKeepPartial,
    kStrict,
    kPipeline,
    kExposure,
};

// The null third field makes getopt_long return the fourth, so a row with a letter shares the case
// of its short option. The row of zeros ends the table. Unambiguous beginnings are accepted too:
// --cal means --calibration, while --he fits both --height and --help and is refused, so a new
// name can make a shortened one ambiguous. A new option needs a row here, a case in
// parseStitchOptions and a line in usage.
constexpr option kOptions[] = {
    {"input", required_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"calibration", required_argument, nullptr, 'c'},
    {"height", required_argument, nullptr, 'H'},
    {"mode", required_argument, nullptr, 'm'},
    {"raw", required_argument, nullptr, 'r'},
    {"engines", required_argument, nullptr, kEngines},
    {"pipeline", required_argument, nullptr, kPipeline},
    {"exposure", required_argument, nullptr, kExposure},
    {"yaw", required_argument, nullptr, kYaw},
    {"pitch", required_argument, nullptr, kPitch},
    {"roll", required_argument, nullptr, kRoll},
    {"codec", required_argument, nullptr, kCodec},
    {"crf", required_argument, nullptr, kCrf},
    {"preset", required_argument, nullptr, kPreset},
    {"bitrate", required_argument, nullptr, kBitrate},
    {"no-audio", no_argument, nullptr, kNoAudio},
    {"start", required_argument, nullptr, kStart},
    {"duration", required_argument, nullptr, kDuration},
    {"frames", required_argument, nullptr, kFrames},
    {"keep-partial", no_argument, nullptr, kKeepPartial},
    {"strict", no_argument, nullptr, kStrict},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
// The leading colon makes getopt_long return ':' for a missing value and '?' for an unknown flag,
// so that the two can be told apart. A colon after a letter means it takes a value; q, v and h
// take none.
constexpr const char* kShortOptions = ":i:o:c:H:m:r:qvh";

// The largest panorama height: the target is twice as wide, and OpenGL textures of this class
// of hardware end at 16384 pixels.
constexpr int kLargestPanoramaHeight = 8192;

// Each engine holds its own window, context and frame buffers; beyond a few per core they only
// fight over the cores.
constexpr int kMostEngines = 64;

// The match is exact and minds case: "Blended" is refused.
Vantorix::RenderType parseMode(const std::string& text) {
    if (text == "blended") {
        return Vantorix::Blended;
    }
    if (text == "separate") {
        return Vantorix::Separate;
    }
    throw ToolFailure(kExitUsage, "--mode: \"" + text + "\" is not blended or separate");
}

// An empty optional can be a valid answer, so it cannot also mean a bad name; the separate known
// flag carries that. Both passes of parseStitchOptions come through here, so a wrong name gives
// the same message in either.
std::optional<Vantorix::Pipeline> parsePipeline(const std::string& text) {
    bool known = false;
    const std::optional<Vantorix::Pipeline> pipeline = pipelineForName(text, known);
    if (!known) {
        throw ToolFailure(kExitUsage,
                          "--pipeline: \"" + text + "\" is not auto, cpu, direct or two-pass");
    }
    return pipeline;
}

// Takes the names of the formats and of their encoders alike, in lower case.
VideoCodec parseCodec(const std::string& text) {
    if (text == "h264" || text == "avc" || text == "libx264") {
        return VideoCodec::H264;
    }
    if (text == "hevc" || text == "h265" || text == "libx265") {
        return VideoCodec::Hevc;
    }
    throw ToolFailure(kExitUsage, "--codec: \"" + text + "\" is not h264 or hevc");
}

// Seconds ("12.5") or a clock time ("1:02.5", "0:01:02"), as ffmpeg takes them.
double parseTime(const std::string& flag, const std::string& text) {
    int64_t microseconds = 0;
    // The last argument of av_parse_time asks for a duration, not a date, and the result is in
    // microseconds: "1:02.5" gives 62500000, returned as 62.5. FFmpeg would accept a leading
    // minus, so it is refused on sight, which also stops "-0", whose value alone would pass.
    if (text.empty() || text[0] == '-' || av_parse_time(&microseconds, text.c_str(), 1) < 0 ||
        microseconds < 0) {
        throw ToolFailure(kExitUsage,
                          flag + ": \"" + text + "\" is not a time (seconds, or [HH:]MM:SS[.m])");
    }
    return static_cast<double>(microseconds) * 1e-6;
}

// Bits per second: "8000000", "8000k", "8M".
int64_t parseBitrate(const std::string& text) {
    // strtod leaves end at the first character it did not read, where one scale letter may stand.
    // For "8M" the value is 8 and end is at M, which gives 8000000. A small m means a million too,
    // not a thousandth.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    double scale = 1.0;
    if (end != nullptr && (*end == 'k' || *end == 'K')) {
        scale = 1e3;
        ++end;
    } else if (end != nullptr && (*end == 'm' || *end == 'M')) {
        scale = 1e6;
        ++end;
    }
    const double bits = value * scale;
    // Whatever follows the number and its letter is refused: "8Mb" leaves the b. Text without a
    // number leaves end at its start and fails the same way. The finite test is needed for "nan",
    // which strtod accepts and which compares false with both bounds. The upper bound also keeps
    // the rounding below well inside 64 bits.
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(bits) || bits < 1e3 ||
        bits > 1e10) {
        throw ToolFailure(kExitUsage, "--bitrate: \"" + text +
                                          "\" is not a bit rate from 1k to 10000M (e.g. 20M)");
    }
    return static_cast<int64_t>(std::llround(bits));
}

// Rules between flags, which can be checked once all are read, as they may come in any order. What
// is asked for is one of three things: a video file, a raw stream or a picture. The first is told
// by videoFile, which parseStitchOptions must set beforehand, the second by rawSize, and a picture
// is what remains.
void checkCombination(const StitchOptions& options) {
    // Collected rather than thrown one by one, so that a single message names everything missing:
    // with just -i given it lists -o/--output and -c/--calibration.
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
    // This branch ends in a return, so the checks after it concern raw streams and pictures alone.
    if (options.videoFile) {
        if (options.input == "-" || options.output == "-") {
            throw ToolFailure(kExitUsage,
                              "a video file is read and written by name; standard input and "
                              "output carry raw frames (--raw WIDTHxHEIGHT)");
        }
        if (options.encoding.crf.has_value() && options.encoding.bitrate.has_value()) {
            throw ToolFailure(kExitUsage, "--crf and --bitrate exclude each other");
        }
        return;
    }
    // Each test asks whether a field has left its unset state. codecChosen is what shows that
    // --codec was given, whichever codec it named. An explicit --start 0 is the same as no --start
    // and passes.
    if (options.codecChosen || options.encoding.crf || options.encoding.bitrate ||
        !options.encoding.preset.empty() || !options.audio || options.clip.start > 0.0 ||
        options.clip.duration || options.clip.frames || options.keepPartial || options.strict) {
        throw ToolFailure(kExitUsage,
                          "--codec, --crf, --preset, --bitrate, --no-audio, --start, "
                          "--duration, --frames, --keep-partial and --strict apply to video files "
                          "(an output such as panorama.mp4)");
    }
    // Without a raw size the job is a picture. Any --engines is refused here, even 1, because the
    // test is whether the flag was given and not its value.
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
        // The output is a picture name by now: parseStitchOptions turned other names into video
        // files or refused them, and "-" was refused just above. The format returned is not kept.
        imageFormatForName(options.output);
    }
}

}  // namespace

// The text is a printf format with three %s, filled in order by the sample calibration, the view
// rotation help and the list of exit codes; a literal percent sign added to it must be written
// twice. Limits and defaults are spelled out in the text, such as 0-51 for --crf, so a change to a
// check in this file has to be repeated here. The string from exitCodeHelp is a temporary that
// lives until fprintf returns, which keeps its c_str() valid for the call.
void usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "Usage: vantorix-stitch -i CAMERA.mp4 -o PANORAMA.mp4 -c CALIBRATION [options]\n"
        "       vantorix-stitch -i FRAME -o PANORAMA -c CALIBRATION [options]\n"
        "       vantorix-stitch --raw WxH -i IN|- -o OUT|- -c CALIBRATION [options]\n"
        "       vantorix-stitch\n"
        "\n"
        "Stitches dual-fisheye camera frames into equirectangular panoramas.\n"
        "\n"
        "With no arguments (or only -q, -v and --pipeline) it stitches the built-in sample\n"
        "scene and writes sample-frame.png (the simulated camera frame) and panorama.png in\n"
        "the current folder.\n"
        "\n"
        "  -i, --input FILE        camera video (any file FFmpeg decodes) or frame (PNG or\n"
        "                          JPEG); with --raw a raw BGR24 stream, - for standard input\n"
        "  -o, --output FILE       360 video (.mp4, .mov, .mkv, ...) or panorama picture\n"
        "                          (.png, .jpg), by its extension; with --raw a raw BGR24\n"
        "                          stream, - for standard output\n"
        "  -c, --calibration TEXT  \"2_\" and 14 to 16 numbers separated by \"_\": per lens\n"
        "                          radius, centre x, centre y, three angles; then the\n"
        "                          calibration frame's width and height and the lens type,\n"
        "                          e.g. %s;\n"
        "                          the fisheye families 16 (equidistant), 17 (equisolid)\n"
        "                          and 18 (stereographic) add the field of view in degrees,\n"
        "                          185 to 300, e.g. ..._1920_960_16_200;\n"
        "                          numbers in plain decimals (480, -2.5: no exponent, no\n"
        "                          hexadecimal), whole numbers for the frame size and type\n"
        "  -H, --height N          panorama height (default: half the frame width); the\n"
        "                          panorama is 2N x N, or 2N x 2N with --mode separate\n"
        "  -m, --mode MODE         blended (one panorama, default) or separate (each lens\n"
        "                          unwrapped on its own: lens 1 on top, lens 0 below)\n"
        "  -r, --raw WxH           video mode: frames of W x H pixels, packed BGR24 rows as\n"
        "                          ffmpeg writes with -f rawvideo -pix_fmt bgr24\n"
        "      --engines N         videos and raw streams: N independent renderers stitch\n"
        "                          frames in turn (default: one for the cpu pipeline, whose\n"
        "                          threads take every core; for OpenGL from the number of\n"
        "                          cores and the frame size); the output keeps the input's\n"
        "                          order\n"
        "      --pipeline NAME     auto (default): cpu where OpenGL would be rendered in\n"
        "                          software or does not start, direct on a GPU (--verbose\n"
        "                          says which and why); cpu (no OpenGL, one engine over all\n"
        "                          cores); direct (OpenGL, one pass from the camera frame);\n"
        "                          two-pass (OpenGL, the lens pass into a panorama, then the\n"
        "                          view rotation; the library's default)\n"
        "      --exposure MODE     auto (default: the lenses' levels are measured where both\n"
        "                          see and evened out, frame by frame in a video), off (as\n"
        "                          the camera gives them), or six gains R,G,B of lens 0 then\n"
        "                          of lens 1, 0.125 to 8 each, optionally followed by six\n"
        "                          fall-offs in that order, the share of light each lens\n"
        "                          loses towards its rim where the other also sees, 0 to\n"
        "                          0.75 each; as vantorix-calibrate prints them\n"
        "\n"
        "Video files:\n"
        "      --codec h264|hevc   encoder, libx264 (default) or libx265 (default above 4096\n"
        "                          pixels wide, more than many H.264 decoders take);\n"
        "                          yuv420p\n"
        "      --crf N             constant quality 0-51 (default: the encoder's, 23 / 28)\n"
        "      --bitrate RATE      average bit rate instead, e.g. 40M\n"
        "      --preset NAME       encoder speed preset (ultrafast ... veryslow)\n"
        "      --no-audio          drop the sound (by default every audio stream is copied,\n"
        "                          or transcoded where the container cannot hold it)\n"
        "      --start T           begin T into the clip (seconds or [HH:]MM:SS[.m])\n"
        "      --duration T        stitch T of it\n"
        "      --frames N          stitch at most N frames\n"
        "      --keep-partial      when the input is cut short (or damaged, with --strict),\n"
        "                          keep the frames before the fault (the exit code still\n"
        "                          says 3)\n"
        "      --strict            stop at the first damaged frame (exit 3); by default the\n"
        "                          damage is concealed as ffmpeg does, a frame that cannot\n"
        "                          be decoded is left out, and both are counted\n"
        "  A 360 video carries spherical metadata (MP4: sv3d, st3d and the XMP box; MOV:\n"
        "  the XMP box; MKV: its projection element); --mode separate none. Ctrl-C stops\n"
        "  reading, finishes the file with the frames done so far and exits with 130; a\n"
        "  second Ctrl-C finishes it at once with the frames already encoded.\n"
        "  -q, --quiet             no progress and no notes, only warnings and errors\n"
        "  -v, --verbose           also the library's log, the pipeline and context road\n"
        "                          taken and why, and pipe buffers, on standard error\n"
        "  -h, --help              this text\n"
        "\n"
        "%s"
        "\n"
        "The panorama's top row is straight up. Progress, notes and, with --verbose, the\n"
        "library's log go to standard error; standard output carries nothing but frames.\n"
        "\n"
        "Example, a camera video to a 360 video with its sound:\n"
        "  vantorix-stitch -i camera.mp4 -o panorama.mp4 -c CALIBRATION\n"
        "\n"
        "The same through ffmpeg pipes (raw frames, no sound; pipefail so that a failed\n"
        "stitch fails the pipeline, yuv420p so that every player takes the video):\n"
        "  set -o pipefail\n"
        "  ffmpeg -i camera.mp4 -f rawvideo -pix_fmt bgr24 - |\n"
        "    vantorix-stitch --raw 3840x1920 -i - -o - -c CALIBRATION --quiet |\n"
        "    ffmpeg -f rawvideo -pix_fmt bgr24 -s 3840x1920 -r 30 -i - -pix_fmt yuv420p \\\n"
        "      panorama.mp4\n"
        "\n"
        "%s",
        kSampleCalibration, kViewRotationHelp,
        exitCodeHelp({kExitSuccess, kExitUsage, kExitBadInput, kExitBadCalibration, kExitNoRenderer,
                      kExitCannotWrite, kExitTruncatedInput, kExitInterrupted})
            .c_str());
}

// Reads the arguments twice. The first pass decides whether this is the sample run, which needs no
// input, output or calibration and so returns before checkCombination could ask for them.
// Otherwise getopt_long reads everything from the start, the kind of job is worked out from the
// output name, and the combination is checked last. A flag given twice keeps its later value.
StitchOptions parseStitchOptions(int argc, char** argv) {
    StitchOptions options;
    // No arguments, or only ones that choose what is shown and the pipeline: the built-in
    // sample.
    options.sample = true;
    // Ends at the first argument that is not one of the few allowed: "-v --pipeline cpu" stays the
    // sample, "-v -i in.mp4" stops at -i.
    for (int index = 1; index < argc && options.sample; ++index) {
        const std::string argument = argv[index];
        options.verbose = options.verbose || argument == "-v" || argument == "--verbose";
        options.quiet = options.quiet || argument == "-q" || argument == "--quiet";
        // The increment steps over the value, which would otherwise be looked at as an argument
        // and end the sample. A --pipeline with nothing after it falls to the last branch, and
        // getopt_long then reports the missing value.
        if (argument == "--pipeline" && index + 1 < argc) {
            options.pipeline = parsePipeline(argv[++index]);
        } else if (argument.rfind("--pipeline=", 0) == 0) {
            // 11 is the length of "--pipeline=", so what remains is the name alone.
            options.pipeline = parsePipeline(argument.substr(11));
        } else {
            options.sample = argument == "-v" || argument == "--verbose" || argument == "-q" ||
                             argument == "--quiet";
        }
    }
    if (options.sample) {
        return options;
    }
    // The first pass may have set verbose, quiet or a pipeline before it met another argument. All
    // of that is dropped, sample included, because getopt_long reads those arguments again.
    options = StitchOptions();
    opterr = 0;
    // getopt_long keeps its place in this global; setting it to 1 starts at the first argument
    // after the program's name.
    optind = 1;
    for (;;) {
        int longIndex = -1;
        const int option = getopt_long(argc, argv, kShortOptions, kOptions, &longIndex);
        if (option == -1) {
            break;
        }
        // optarg is null for flags without a value, and a std::string must not be built from a
        // null pointer.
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
                // Checked here against the fixed limit alone; left unset, it is not filled in with
                // a default by this function.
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
            case kPipeline:
                options.pipeline = parsePipeline(value);
                break;
            // The braces are needed: error is initialised here, and C++ does not let the later
            // case labels jump past that into its scope.
            case kExposure: {
                std::string error;
                if (!parseExposureChoice(value, options.exposure, error)) {
                    throw ToolFailure(kExitUsage, "--exposure: " + error);
                }
                break;
            }
            case kCodec:
                options.encoding.codec = parseCodec(value);
                // Kept beside the codec so that checkCombination can tell a codec the user named
                // from one left alone.
                options.codecChosen = true;
                break;
            case kCrf:
                options.encoding.crf = parseInteger("--crf", value, 0, 51);
                break;
            case kPreset:
                // An empty preset is how checkCombination recognises that none was given, so an
                // empty value must not get through as if it were a name.
                if (value.empty()) {
                    throw ToolFailure(kExitUsage, "--preset needs a name (e.g. medium)");
                }
                options.encoding.preset = value;
                break;
            case kBitrate:
                options.encoding.bitrate = parseBitrate(value);
                break;
            case kNoAudio:
                options.audio = false;
                break;
            case kStart:
                options.clip.start = parseTime("--start", value);
                break;
            case kDuration:
                options.clip.duration = parseTime("--duration", value);
                // parseTime lets zero through because --start 0 makes sense; a clip of no length
                // does not, so zero is refused here.
                if (*options.clip.duration <= 0.0) {
                    throw ToolFailure(kExitUsage,
                                      "--duration: \"" + value + "\" is no time at all");
                }
                break;
            case kFrames:
                // The upper limit is 1073741824, which still fits a 32-bit int.
                options.clip.frames = parseInteger("--frames", value, 1, 1 << 30);
                break;
            case kKeepPartial:
                options.keepPartial = true;
                break;
            case kStrict:
                options.strict = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'v':
                options.verbose = true;
                break;
            case 'h':
                options.help = true;
                // Returns at once, so help needs no other flag and skips every later check. A bad
                // value standing before -h on the command line has already thrown by then.
                return options;
            default:
                // Both of getopt_long's complaints end here: '?' for an unknown or ambiguous flag,
                // ':' for one without its value.
                failOnFlag(option, argv);
        }
    }
    // By now getopt_long has moved words that belong to no flag behind the others, and optind
    // points at the first of them.
    rejectLeftoverArguments(argc, argv);
    // Neither a raw stream nor a picture name: a video file, when its name says which.
    if (!options.rawSize.has_value() && !options.output.empty() && options.output != "-" &&
        !isPictureName(options.output)) {
        // So "panorama.png" stays a picture and "panorama.mp4" becomes a video file, while a name
        // whose format is not found fails here. With --raw the name is not looked at, so "out.bgr"
        // is fine. An empty name or "-" is left for checkCombination, which has its own messages
        // for both.
        if (videoFormatForName(options.output) == nullptr) {
            throw ToolFailure(kExitUsage, "output \"" + options.output +
                                              "\" must end in .png, .jpg or .jpeg (the format "
                                              "follows the extension), or name a video file "
                                              "(.mp4, .mov, .mkv)");
        }
        options.videoFile = true;
    }
    // Has to follow the choice above, since videoFile selects which rules apply: checked earlier,
    // --crf with an .mp4 output would be refused as if for a picture.
    checkCombination(options);
    return options;
}
