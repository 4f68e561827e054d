// vantorix-calibrate: the calibration string of a dual-fisheye camera from its own frames. It
// finds both image circles, chooses the lens and turns lens 1 until the two lenses agree where
// they overlap, decides whether to trust that, stands the whole camera upright, prints the
// string on standard output and nothing else, and says on standard error what it found and
// how sure it is. When it is not sure it prints no string and ends with its own exit code and
// the reason.
#include <getopt.h>
#include <opencv2/core/utility.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationCheck.h"
#include "CalibrationFrames.h"
#include "CalibrationReport.h"
#include "CalibrationSearch.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "ExposureReport.h"
#include "ImageFile.h"
#include "LensTypes.h"
#include "LibraryOutput.h"
#include "ProgressLine.h"
#include "SameFileCheck.h"
#include "StandardDescriptors.h"
#include "Stitcher.h"
#include "ToolFailure.h"

namespace {

// Empty strings and an unset frames stand for flags that were not given, so an empty value, as in
// --preview "", counts as no flag at all.
struct CalibrateOptions {
    bool help = false;
    std::vector<std::string> inputs;
    std::vector<int> lensTypes;  // --lens-type, each time it is given
    std::string start;
    std::string preview;
    std::string report;
    // Left unset without --frames and handed on that way, so that readCalibrationFrames can tell
    // no request from a request for some number.
    std::optional<int> frames;
    bool keepFieldOfView = false;
    // Not the last word on levelling: calibrate also turns it off whenever --start is given.
    bool level = true;
    bool quiet = false;
};

// Codes for flags without a short letter. They begin at 256, above the value of every plain
// character, so none can be mistaken for 'i', 'q' or 'h', nor for the ':' and '?' with which
// getopt_long reports errors.
enum LongOnly { kLensType = 256, kStart, kPreview, kReport, kFrames, kKeepFieldOfView, kNoLevel };

// The null third field makes getopt_long return the fourth one, which is what the switch in
// parseOptions tests. The row of zeros ends the table and must stay last.
constexpr option kOptions[] = {
    {"input", required_argument, nullptr, 'i'},
    {"lens-type", required_argument, nullptr, kLensType},
    {"start", required_argument, nullptr, kStart},
    {"preview", required_argument, nullptr, kPreview},
    {"report", required_argument, nullptr, kReport},
    {"frames", required_argument, nullptr, kFrames},
    {"keep-field-of-view", no_argument, nullptr, kKeepFieldOfView},
    {"no-level", no_argument, nullptr, kNoLevel},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void usage(std::FILE* stream) {
    // The help text is itself the format string, so a literal percent sign added to it has to be
    // doubled. The list of exit codes enters through the closing %s, and the temporary string
    // behind c_str() lives until fprintf has returned.
    std::fprintf(
        stream,
        "Usage: vantorix-calibrate -i FRAME [-i FRAME ...] [--lens-type N] [--start CALIBRATION]\n"
        "                          [--keep-field-of-view] [--no-level] [--preview PANORAMA]\n"
        "                          [--report PICTURE] [--frames N] [-q]\n"
        "\n"
        "Finds the calibration string of a dual-fisheye camera from its own frames: both image\n"
        "circles (lens 0 in the left half of the frame, lens 1 in the right), the lens and\n"
        "lens 1's three angles that make the lenses agree where they overlap, then both lenses\n"
        "turned so that the panorama stands upright. The string goes to standard output and\n"
        "nothing else; what was found and how sure it is goes to standard error.\n"
        "\n"
        "  -i, --input FILE        a camera frame, PNG or JPEG, or a video file of the camera\n"
        "                          (any container and codec FFmpeg reads); give several (all\n"
        "                          of one size) to combine them\n"
        "      --lens-type N       the lens type (2, 4 or 5, or a fisheye family: 16\n"
        "                          equidistant, 17 equisolid, 18 stereographic, whose field of\n"
        "                          view is found too); default: all six are ranked and the\n"
        "                          one whose overlap agrees best is taken; give it several times\n"
        "                          to choose among those named\n"
        "      --start TEXT        a calibration string to start from: lens 0's angles and the\n"
        "                          lens type are taken from it, lens 1's angles are searched\n"
        "                          near its own and a family's field of view within 10 degrees\n"
        "                          of its own (default: lens 0 at 0 0 0, lens 1 anywhere about\n"
        "                          its axis)\n"
        "      --keep-field-of-view  with --start: the family's field of view as given\n"
        "      --no-level          keep lens 0 at 0 0 0 (default without --start: the\n"
        "                          camera is turned so that the panorama stands upright,\n"
        "                          from the vertical lines of the scene and its sky)\n"
        "      --preview FILE      also write the panorama stitched with the result\n"
        "      --report FILE       also write a picture of the fitted rims and the overlap band\n"
        "                          of both lenses with their difference\n"
        "      --frames N          use N of the pictures given, spread evenly (default: all),\n"
        "                          and N frames spread across each video (default: 8); the\n"
        "                          fit holds at most 8 frames of 1920 x 960, fewer of larger\n"
        "                          ones (2 of 3840 x 1920, at least 1), spread evenly\n"
        "  -q, --quiet             no messages but errors\n"
        "  -h, --help              this text\n"
        "\n"
        "%s",
        exitCodeHelp({kExitSuccess, kExitUsage, kExitBadInput, kExitBadCalibration, kExitNoRenderer,
                      kExitCannotWrite, kExitNotConfident, kExitOutOfMemory})
            .c_str());
}

// Asks the library's own table, so a type added there is accepted here at once; the wording of the
// refusal in parseOptions and the help text name the codes by hand and have to be kept in step.
bool knownLensType(int code) {
    for (const vantorix::LensType& type : vantorix::kLensTypes) {
        if (type.code == code) {
            return true;
        }
    }
    return false;
}

// Turns the command line into options and throws ToolFailure for a usage error found here. Checks
// that involve two flags wait until the loop is over, because flags may come in any order.
// getopt_long keeps its position in global variables, so this is meant to run once per process.
CalibrateOptions parseOptions(int argc, char** argv) {
    CalibrateOptions options;
    // Silences getopt_long's own messages. Together with the leading ':' in the option string it
    // makes a missing value come back as ':' and an unknown flag as '?', and both reach failOnFlag
    // through the default case.
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":i:qh", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        // optarg is null for flags that take no value, and a std::string must not be built from a
        // null pointer.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (option) {
            case 'i':
                options.inputs.push_back(value);
                break;
            case kLensType:
                // The range merely bounds the number; whether such a lens type exists is decided
                // by the table lookup that follows.
                options.lensTypes.push_back(parseInteger("--lens-type", value, 0, 1000000));
                if (!knownLensType(options.lensTypes.back())) {
                    throw ToolFailure(kExitUsage,
                                      "--lens-type: " + value +
                                          " is not a lens type of the library: 2, 4 or 5, or a "
                                          "fisheye family 16 to 18");
                }
                break;
            case kStart:
                options.start = value;
                break;
            case kPreview:
                options.preview = value;
                break;
            case kReport:
                options.report = value;
                break;
            case kFrames:
                options.frames = parseInteger("--frames", value, 1, 100000);
                break;
            case kKeepFieldOfView:
                options.keepFieldOfView = true;
                break;
            case kNoLevel:
                options.level = false;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                // Leaves before the checks below, so -h works without any -i. A wrong flag
                // standing before -h is still reported first.
                return options;
            default:
                failOnFlag(option, argv);
        }
    }
    rejectLeftoverArguments(argc, argv);
    if (options.inputs.empty()) {
        throw ToolFailure(kExitUsage, "missing -i/--input", true);
    }
    if (options.keepFieldOfView && options.start.empty()) {
        throw ToolFailure(kExitUsage, "--keep-field-of-view needs --start", true);
    }
    // The returned format is dropped: the call is made so that the file name is looked at now,
    // before the long search, and not only when the picture is written.
    if (!options.preview.empty()) {
        imageFormatForName(options.preview);
    }
    if (!options.report.empty()) {
        imageFormatForName(options.report);
    }
    return options;
}

// Uses the steady clock, which does not jump when the system time is set, so a duration cannot
// come out negative.
double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// printf-style formatting into a std::string. The result is cut at 399 characters, so longer
// messages are joined from several calls. The arguments pass through unchecked and must match the
// pattern exactly: a std::string has to be given as c_str(), a size_t needs %zu.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[400];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Reports one line per lens. The centre and radius come from the combined result, while the
// figures for their quality are gathered from the single frames. Meaningful only when
// result.circlesFound is set, which the caller checks.
void describeCircles(const CalibrationResult& result) {
    for (int lens = 0; lens < 2; ++lens) {
        const Circle& circle = result.circles[lens];
        double residual = 0.0;
        double centreSpread = 0.0;
        double radiusSpread = 0.0;
        int inliers = 0;
        int rays = 0;
        // Uncertainties and residuals take the worst frame, rim points are added up. Two frames
        // with residuals 0.20 and 0.50 and with 300 and 310 of 360 points kept are reported as 610
        // of 720 points, residual 0.50 px.
        for (const CirclePair& pair : result.circlesPerFrame) {
            residual = std::max(residual, pair.lens[lens].residual);
            centreSpread = std::max(centreSpread, pair.lens[lens].centreUncertainty);
            radiusSpread = std::max(radiusSpread, pair.lens[lens].radiusUncertainty);
            inliers += pair.lens[lens].inliers;
            rays += pair.lens[lens].raysCast;
        }
        reportNote(format("lens %d circle: centre %.2f %.2f, radius %.2f (+/- %.3f / %.3f px); ",
                          lens, circle.centerX, circle.centerY, circle.radius, centreSpread,
                          radiusSpread) +
                   std::to_string(inliers) + " of " + std::to_string(rays) +
                   format(" rim points kept, residual %.2f px, frames within %.2f px", residual,
                          result.circleSpread[lens]));
    }
}

// Reports one line per lens type tried. It relies on the order of result.trials: the first entry
// is described as the chosen one and the second as its closest rival. With no trials it prints
// nothing.
void describeOrientation(const CalibrationResult& result) {
    for (size_t k = 0; k < result.trials.size(); ++k) {
        const TypeTrial& trial = result.trials[k];
        const OrientationFinding& o = trial.orientation;
        std::string line = format("lens type %d", trial.lensType);
        // Trials without a positive field of view are listed by their number alone.
        if (trial.fieldOfView > 0.0) {
            line += format(" (%s, field of view %.2f deg)",
                           vantorix::lensTypeFor(trial.lensType).name, trial.fieldOfView);
        }
        // finestLevel counts halvings of the picture, so 1 << finestLevel is the divisor shown:
        // level 0 prints 1/1 and level 2 prints 1/4.
        line += format(": lens 1 at %.3f %.3f %.3f deg (+/- %.3f %.3f %.3f), ", o.lens1.rotation1,
                       o.lens1.rotation2, o.lens1.rotation3, o.uncertainty[0], o.uncertainty[1],
                       o.uncertainty[2]) +
                format(
                    "overlap %.1f to %.1f deg off the axis: correlation %.3f at 1/%d of the "
                    "size (%.3f at best), mismatch %.3f, %.0f %% textured",
                    o.bandFrom, o.bandTo, o.fitCorrelation, 1 << o.finestLevel, o.correlation,
                    o.mismatch, 100.0 * o.texturedFraction);
        // The lead is over the next entry, so it needs at least two trials. Agreements of 0.950
        // and 0.910 print a lead of 0.040, and an agreementScale of 0.25 prints as 1/4 of the
        // size.
        if (k == 0 && result.trials.size() > 1) {
            line +=
                format(" (chosen: fits best, by %.3f in correlation at 1/%.0f of the size)",
                       trial.agreement - result.trials[1].agreement, 1.0 / trial.agreementScale);
        } else if (k > 0) {
            line += format(" (fitted at 1/%.0f of the size)", 1.0 / trial.agreementScale);
        }
        line += format("; %.2f s", trial.seconds);
        reportNote(line);
    }
}

// Stitches one frame with the result and writes the panorama to the --preview path. The Stitcher
// is built from the frame's own size, so the frame passed here must be the one that is stitched.
void writePreview(const CalibrateOptions& options, const Image& frame,
                  const vantorix::Calibration& calibration, LibraryOutput& libraryOutput) {
    StitchSettings settings;
    // Goes through the same text that calibrate prints, so the preview shows what the printed
    // string gives, including any rounding in it.
    settings.calibration = calibrationText(calibration);
    settings.frameWidth = frame.width;
    settings.frameHeight = frame.height;
    // Half the frame's width, so a frame 3840 pixels wide gives a panorama 1920 high. The lower
    // bound of 1 matters for a width of 1, where the integer division yields 0.
    settings.panoramaHeight = std::max(1, frame.width / 2);
    settings.log = LogDestination::Nowhere;  // the start is captured and reported on failure
    Stitcher stitcher(settings, libraryOutput);
    Image panorama = stitcher.makePanorama();
    stitcher.stitch(frame, panorama);
    writeImage(panorama, options.preview);
}

// Runs the whole calibration and returns success only after the string is written; every other
// outcome leaves as an exception. The order of the outputs matters: the report is written even for
// a doubtful result, the preview only for a confident one, and the string comes last, so that a
// failure before it leaves standard output empty.
int calibrate(const CalibrateOptions& options) {
    // Asked first, so that nobody waits for a search whose result cannot be delivered.
    if (standardOutputWasClosed()) {
        throw ToolFailure(kExitCannotWrite,
                          "standard output is closed, so the calibration string has nowhere to go");
    }
    LibraryOutput libraryOutput;
    // Standard output carries the string alone; the library's log goes to standard error.
    libraryOutput.route(options.quiet ? LogDestination::Nowhere : LogDestination::StandardError);

    SearchSettings settings;
    // Every lens type of the library by default, each family with its field of view searched.
    settings.lensTypes.clear();
    // The list is settled in three steps, each replacing the one before: all types of the library,
    // then the type of the --start string, then the types named with --lens-type.
    for (const vantorix::LensType& type : vantorix::kLensTypes) {
        settings.lensTypes.push_back(type.code);
    }
    if (!options.start.empty()) {
        // Lens 0 supplies the lens type and the field of view for the search; of lens 1 only the
        // three angles are used.
        const vantorix::Calibration start = checkCalibration(options.start, libraryOutput);
        settings.lens0 = {start.lens0.rotation1, start.lens0.rotation2, start.lens0.rotation3};
        settings.haveStart = true;
        settings.lens1Start = {start.lens1.rotation1, start.lens1.rotation2, start.lens1.rotation3};
        settings.lensTypes = {start.lens0.lensType};
        settings.startFieldOfView = start.lens0.fieldOfView;
        settings.keepFieldOfView = options.keepFieldOfView;
    }
    // Lens 0's angles given with --start are kept as they are.
    settings.level = options.level && options.start.empty();
    // Comes after the --start block so that types named explicitly win over the type in the
    // string.
    if (!options.lensTypes.empty()) {
        settings.lensTypes = options.lensTypes;
    }
    ProgressLine progress(!options.quiet);
    // The callback holds progress by reference, so it may be called only while this function is
    // running.
    settings.progress = [&](int done, int total, const std::string& what) {
        progress.show(format("searching the lens: %d of %d fits, %s", done, total, what.c_str()));
    };

    auto begin = std::chrono::steady_clock::now();
    CalibrationFrames held;
    // held is declared outside the try block because its planes, its counts and its first frame
    // are needed until the end. Running out of memory is caught here, where the message can still
    // say that the frames are the cause and what to do.
    try {
        held = readCalibrationFrames(options.inputs, options.frames);
    } catch (const std::bad_alloc&) {
        throw ToolFailure(kExitOutOfMemory,
                          "out of memory reading the frames: give fewer (--frames) or smaller "
                          "ones, or free memory");
    }
    // A reference, not a copy: held must stay unchanged for as long as frames is in use.
    const std::vector<LuminancePlane>& frames = held.planes;
    // True when more frames were offered than are held. With 20 offered and 8 held, the note says
    // that 8 of the 20 are used.
    if (!options.quiet && held.planes.size() < held.offered) {
        reportNote(
            format("%zu of the %zu frames, spread evenly, are used: the fit holds at most "
                   "%zu frame(s) of %d x %d (about %.0f MB each)",
                   held.planes.size(), held.offered, held.planes.size(), held.width, held.height,
                   kBytesPerHeldPixel * held.width * held.height / 1e6));
    }
    const double readSeconds = secondsSince(begin);
    // The same variable is started again, so the search time does not include the reading.
    begin = std::chrono::steady_clock::now();
    CalibrationResult result;
    try {
        result = searchCalibration(frames, settings);
    } catch (const std::bad_alloc&) {
        // Unlike the failure while reading, the size and number of the frames are known by now, so
        // the message can give an estimate per frame, in millions of bytes.
        throw ToolFailure(
            kExitOutOfMemory,
            format("out of memory fitting %zu frame(s) of %d x %d: the fit needs about %.0f MB "
                   "for each frame it holds, besides the tool's own; give fewer frames "
                   "(--frames) or smaller ones, or free memory",
                   frames.size(), held.width, held.height,
                   kBytesPerHeldPixel * held.width * held.height / 1e6));
    }
    const double searchSeconds = secondsSince(begin);
    // Takes the progress line away before the first note is written to standard error.
    progress.clear();

    if (!options.quiet) {
        if (result.circlesFound) {
            describeCircles(result);
        }
        describeOrientation(result);
        // Without a single trial there was no overlap fit, hence no confidence figures worth
        // printing.
        if (!result.trials.empty()) {
            reportNote((result.confident ? "confident: " : "not confident: ") +
                       result.confidence.figures);
        }
        if (!result.level.note.empty()) {
            reportNote(result.level.note);
        }
        // circleSeconds is a part of the search time, not an addition to it: 3.00 s with circles
        // 0.40 s leaves 2.60 s for the overlap. frames.front() needs at least one frame.
        reportNote(
            format("%zu frame(s) of %d x %d: read in %.2f s, calibrated in %.2f s "
                   "(circles %.2f s, the overlap the rest)",
                   frames.size(), frames.front().width, frames.front().height, readSeconds,
                   searchSeconds, result.circleSeconds));
    }
    // The lenses' gains, once the lenses line up: measured where both see.
    std::optional<ExposureFinding> exposure;
    // Comparing the lenses where both see makes sense only if they line up, so without confidence
    // exposure stays empty, and the report and the notes below test for that.
    if (result.confident) {
        exposure = measureExposure(held.first, result.calibration, libraryOutput);
    }
    // Written before the confidence check further down, so the picture is there to show why a
    // result was refused.
    if (!options.report.empty()) {
        const Image report = reportPicture(held.first, result);
        writeImage(exposure ? withExposurePanoramas(report, *exposure) : report, options.report);
    }
    if (exposure && !options.quiet) {
        reportNote(describeExposure(*exposure));
    }
    // The gate for everything that hands the calibration on: past this point the result is
    // confident, and before it neither preview nor string has been written.
    if (!result.confident) {
        throw ToolFailure(kExitNotConfident, "not confident: " + result.problem);
    }
    // Precedes the string, so a preview that cannot be written ends the run with nothing on
    // standard output.
    if (!options.preview.empty()) {
        writePreview(options, held.first, result.calibration, libraryOutput);
    }
    const std::string line = calibrationText(result.calibration) + "\n";
    // Written straight to the real standard output, since the ordinary one is routed for the
    // library's log. An unbuffered write shows a full disk here, where it can still become an exit
    // code, and not at a flush on exit. Fewer bytes than asked for count as failure.
    if (write(libraryOutput.realStandardOutput(), line.data(), line.size()) !=
        static_cast<ssize_t>(line.size())) {
        throw ToolFailure(kExitCannotWrite, "standard output: " + systemErrorText(errno));
    }
    return kExitSuccess;
}

}  // namespace

// The standard descriptors are seen to before anything else is opened, because a newly opened file
// takes the lowest free number and could otherwise become standard output or standard error.
int main(int argc, char** argv) {
    reopenClosedStandardDescriptors();
    setProgramName(argv[0]);
    // OpenCV's own pool (TBB) starts a thread per core on first use and ends the process when
    // one cannot be made, as under a tight memory limit; the tool's steps are threaded
    // themselves, so OpenCV runs its few calls on the calling thread.
    cv::setNumThreads(0);
    // Parsing and calibrating both happen inside this lambda, so a ToolFailure thrown in either
    // passes through the one place that reports failures.
    return runReportingFailures(usage, [&]() -> int {
        const CalibrateOptions options = parseOptions(argc, argv);
        if (options.help) {
            usage(stdout);
            return kExitSuccess;
        }
        // Has to come before calibrate, which opens the inputs and writes the outputs. The paths
        // of flags not given are passed along as empty strings.
        refuseOutputsOverInputs(namedFiles("-i", options.inputs),
                                {{"--report", options.report}, {"--preview", options.preview}});
        return calibrate(options);
    });
}
