// Soak run: one engine drives many frames at a small size, as a host that streams for hours
// would, and the process's resident memory, open file descriptors and X resources are read
// after a warm-up and again at the end. All of them must stay flat; every checked frame must
// still be a correct panorama. Not part of the test suite: scripts/soak.sh runs it.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProcessResources.h"
#include "StitchFixture.h"
#include "Vantorix.h"

namespace {

using reliability::XResources;

// The numbers are repeated as text at the end of usage, so the two must change together. A run
// with both wrong frames and growth returns 4, because main tests for wrong frames first.
enum ExitCode {
    kExitFlat = 0,
    kExitUsage = 1,
    kExitNoRenderer = 2,
    kExitGrowth = 3,
    kExitWrongFrame = 4,
};

// The defaults apply to options that are not given, and usage repeats them as literal text. The
// warm-up comes on top of frames: with the defaults the engine draws 200 + 20000 frames.
struct Options {
    long frames = 20000;
    long warmupFrames = 200;
    long reportEvery = 5000;
    long checkEvery = 100;
    long residentSlackKilobytes = 2048;
    int panoramaHeight = 32;
    Vantorix::RenderType type = Vantorix::Blended;
    Vantorix::Pipeline pipeline = Vantorix::TwoPass;
};

// The format must hold exactly one %s, since detail is the only argument passed. Writing to stderr
// keeps these messages visible after main has replaced stdout.
void report(const char* format, const std::string& detail) {
    std::fprintf(stderr, "vantorix_soak: ");
    std::fprintf(stderr, format, detail.c_str());
    std::fprintf(stderr, "\n");
}

void usage(std::FILE* stream) {
    std::fprintf(
        stream,
        "usage: vantorix_soak [options]\n"
        "  -n, --frames N           frames after the warm-up (default 20000)\n"
        "  -w, --warmup N           frames before the first reading (default 200)\n"
        "  -r, --report-every N     a reading every N frames (default 5000)\n"
        "  -c, --check-every N      check every Nth panorama (default 100)\n"
        "  -a, --height A           panorama height (default 32)\n"
        "  -t, --type TYPE          blended or separate (default blended)\n"
        "  -p, --pipeline NAME      two-pass or direct (default two-pass)\n"
        "  -s, --resident-slack KB  resident growth still counted as flat (default "
        "2048)\n"
        "  -h, --help               this text\n"
        "Exit codes: 0 flat, 1 usage, 2 renderer did not start, 3 growth, 4 wrong frame.\n");
}

// Accepts a whole decimal number of at least minimum and writes value only on success, so a
// refused text leaves the default in place. For "12x" strtol stops at the x, *end is not the
// terminator and the result is false; for an empty text end equals text.
bool readCount(const char* text, long minimum, long& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < minimum) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    static const option longOptions[] = {
        {"frames", required_argument, nullptr, 'n'},
        {"warmup", required_argument, nullptr, 'w'},
        {"report-every", required_argument, nullptr, 'r'},
        {"check-every", required_argument, nullptr, 'c'},
        {"height", required_argument, nullptr, 'a'},
        {"type", required_argument, nullptr, 't'},
        {"pipeline", required_argument, nullptr, 'p'},
        {"resident-slack", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int choice = 0;
    // readCount writes a long, so the height is parsed here first; the limits 8 to 4096 make the
    // later cast to int exact for an accepted value.
    long height = options.panoramaHeight;
    while ((choice = getopt_long(argc, argv, "n:w:r:c:a:t:p:s:h", longOptions, nullptr)) != -1) {
        bool valid = true;
        switch (choice) {
            case 'n':
                valid = readCount(optarg, 1, options.frames);
                break;
            case 'w':
                valid = readCount(optarg, 0, options.warmupFrames);
                break;
            case 'r':
                valid = readCount(optarg, 1, options.reportEvery);
                break;
            case 'c':
                valid = readCount(optarg, 1, options.checkEvery);
                break;
            case 'a':
                valid = readCount(optarg, 8, height) && height <= 4096;
                options.panoramaHeight = static_cast<int>(height);
                break;
            case 't':
                valid = std::strcmp(optarg, "blended") == 0 || std::strcmp(optarg, "separate") == 0;
                // A misspelt type falls to Blended here, but valid is already false and the parse
                // ends below before the value is used.
                options.type =
                    std::strcmp(optarg, "separate") == 0 ? Vantorix::Separate : Vantorix::Blended;
                break;
            case 'p':
                valid = std::strcmp(optarg, "direct") == 0 || std::strcmp(optarg, "two-pass") == 0;
                options.pipeline =
                    std::strcmp(optarg, "direct") == 0 ? Vantorix::Direct : Vantorix::TwoPass;
                break;
            case 's':
                valid = readCount(optarg, 0, options.residentSlackKilobytes);
                break;
            case 'h':
                // Help ends the process inside the parser, while stdout is still the real standard
                // output.
                usage(stdout);
                std::exit(kExitFlat);
            default:
                valid = false;
        }
        if (!valid) {
            // For an unknown option or a missing argument getopt_long returns '?' and has printed
            // its own message. Other refusals are reported here: "-c 0" gives "bad value for -c
            // 0".
            if (choice != '?') {
                report("bad value for -%s", std::string(1, static_cast<char>(choice)) + " " +
                                                (optarg != nullptr ? optarg : ""));
            }
            return false;
        }
    }
    // getopt_long moves plain arguments behind the options, so optind short of argc means that at
    // least one is left over.
    if (optind != argc) {
        report("unexpected argument %s", argv[optind]);
        return false;
    }
    return true;
}

// Where the readings go; the library's log is kept out of it.
std::FILE* readings = stdout;

struct Reading {
    long frame;
    long residentKilobytes;
    int descriptors;
    int rootWindows;
    XResources x;
};

// The values fill Reading by position, so their order must follow its fields. Without a working
// xrestop the X counts stay zero in both readings and compare as equal, which leaves the root
// window count as the measure of X resources.
Reading read(long frame) {
    return {frame, reliability::residentKilobytes(), reliability::openDescriptors(),
            reliability::rootChildWindows(), reliability::xResources()};
}

void print(const char* label, const Reading& reading) {
    std::fprintf(readings,
                 "%-6s frame %7ld: resident %7ld kB, descriptors %3d, root windows %2d, %s\n",
                 label, reading.frame, reading.residentKilobytes, reading.descriptors,
                 reading.rootWindows, reliability::describe(reading.x).c_str());
    // A file or pipe is fully buffered; the flush lets a long run be followed while it is still
    // going.
    std::fflush(readings);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage(stderr);
        return kExitUsage;
    }

    // The library logs every frame through printf: the readings keep the original standard
    // output, and stdout becomes a stream that discards the library's text.
    readings = fdopen(dup(STDOUT_FILENO), "w");
    cookie_io_functions_t discard{};
    // Returning the full size tells stdio that everything was written; a smaller count would be
    // taken as a write error.
    discard.write = [](void*, const char*, size_t size) -> ssize_t {
        return static_cast<ssize_t>(size);
    };
    FILE* const discarding = fopencookie(nullptr, "w", discard);
    if (readings == nullptr || discarding == nullptr) {
        report("%s", "cannot set standard output aside");
        return kExitUsage;
    }
    // The swap comes before the handle is made, so text it prints through stdout from its
    // constructor onwards is discarded. Both streams are open before the first reading, so they
    // add nothing to the descriptor difference.
    stdout = discarding;
    Vantorix handle(reliability::kCalibration, options.panoramaHeight, reliability::kFrameWidth,
                    reliability::kFrameHeight, options.type);
    handle.setPipeline(options.pipeline);
    if (!handle.initRenderer(0, nullptr)) {
        report("%s", "initRenderer failed");
        return kExitNoRenderer;
    }

    // Two alternating frames, so that every upload really changes the input texture.
    std::vector<std::vector<uint8_t>> frames;
    // colours and frames share the seed as index: drive uploads frames[which] and compares the
    // result with colours[which].
    std::vector<reliability::LensColours> colours;
    for (int seed = 0; seed < 2; ++seed) {
        colours.push_back(reliability::coloursFor(seed));
        frames.push_back(reliability::splitFrame(reliability::kFrameWidth,
                                                 reliability::kFrameHeight, colours.back().lens0,
                                                 colours.back().lens1));
    }
    reliability::OutputFrame output =
        reliability::OutputFrame::forPanorama(options.panoramaHeight, options.type);

    long wrongFrames = 0;
    // Even frame numbers use seed 0 and odd ones seed 1. With a check interval of 100 every
    // checked frame is even; an interval of 7 checks both, as 7 % 2 is 1 and 14 % 2 is 0.
    auto drive = [&](long frame, bool check) {
        const std::size_t which = static_cast<std::size_t>(frame % 2);
        handle.setData(frames[which].data());
        handle.render(output.data());
        if (check && !reliability::showsLenses(output, options.type, colours[which])) {
            ++wrongFrames;
        }
    };

    for (long frame = 0; frame < options.warmupFrames; ++frame) {
        drive(frame, false);
    }
    // The baseline is taken after the warm-up, so memory that the first draws allocate once is not
    // counted as growth. Numbering restarts here, and later readings count frames from this point.
    const Reading start = read(0);
    print("start", start);
    Reading end = start;
    for (long frame = 1; frame <= options.frames; ++frame) {
        drive(frame, frame % options.checkEvery == 0);
        // The last frame is read even when it is no multiple of the interval: 12000 frames with a
        // reading every 5000 give readings at 5000, 10000 and 12000. Hence end is replaced at
        // least once, as frames is at least 1.
        if (frame % options.reportEvery == 0 || frame == options.frames) {
            end = read(frame);
            print(frame == options.frames ? "end" : "", end);
        }
    }
    // The renderer ends only after the last reading, so both compared readings are taken with it
    // running.
    handle.deInitRenderer();

    const long residentGrowth = end.residentKilobytes - start.residentKilobytes;
    // Only the counts are compared; the byte totals are printed with each reading but do not
    // decide the result.
    const bool xFlat = start.x.windows == end.x.windows && start.x.pixmaps == end.x.pixmaps &&
                       start.x.graphicsContexts == end.x.graphicsContexts &&
                       start.x.others == end.x.others;
    std::fprintf(readings, "resident start %ld kB, end %ld kB, growth %ld kB over %ld frames\n",
                 start.residentKilobytes, end.residentKilobytes, residentGrowth, options.frames);
    std::fprintf(readings, "descriptors start %d, end %d; root windows start %d, end %d; %s\n",
                 start.descriptors, end.descriptors, start.rootWindows, end.rootWindows,
                 xFlat ? "x resources flat" : "x resources changed");
    // The integer division gives the number of checks made: 250 frames at an interval of 100 are
    // checked at 100 and 200, and 250 / 100 is 2.
    std::fprintf(readings, "checked frames wrong: %ld of %ld\n", wrongFrames,
                 options.frames / options.checkEvery);

    if (wrongFrames > 0) {
        report("%s", "some checked panoramas were wrong");
        return kExitWrongFrame;
    }
    // Only resident memory has slack: with 2048, growth of 2048 kB passes and 2049 fails. The
    // other values must be equal, so a drop in descriptors or windows fails the run too.
    if (residentGrowth > options.residentSlackKilobytes || end.descriptors != start.descriptors ||
        end.rootWindows != start.rootWindows || !xFlat) {
        report("%s", "resources grew during the run");
        return kExitGrowth;
    }
    return kExitFlat;
}
