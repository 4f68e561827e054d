// Every way a run of vantorix-stitch can go wrong: a clear message naming the problem on
// standard error, the exit code documented in --help, and no output file left behind (nor a
// temporary one); an output of the same name that existed before stays as it was.
#include <string>
#include <vector>

#include "ToolFixture.h"

namespace {

// Kept in step by hand with kFrameBytes and with the 480_240 near the end of kCalibration.
// Changing the size also means changing the literal numbers in the expected messages, such as "a
// 480x240 frame is 345600 bytes".
constexpr const char* kFrameSize = "480x240";
// Three bytes a pixel: 480 * 240 * 3 = 345600. The raw inputs are cut to multiples of this, and
// the output size is checked against it.
constexpr size_t kFrameBytes = 480 * 240 * 3;
// Counted from 0, as the tool's messages count: value 0 is the number of lenses, values 1 to 6 and
// 7 to 12 describe one lens each, 13 and 14 are the frame's width and height, and 15 is the lens
// type. A value 16, the field of view, is needed only by some lens types.
constexpr const char* kCalibration = "2_118_120_120_0_0_0_118_360_120_0_0_0_480_240_4";

// One command line together with the exit code and error text it must produce. The tests build
// these in tables or in place and hand them to expectFailure.
struct BadRun {
    // Appears only in failure output, to tell which row of a table went wrong.
    const char* name;
    std::vector<std::string> arguments;  // "@name" stands for the file name in the folder
    int exitCode;
    // Fragments, each searched for by itself, so their order is not checked. A message that quotes
    // a path is split around it, because the folder in front of the file name is not known here.
    std::vector<std::string> messages;  // all on standard error
};

// GoogleTest builds a new fixture for each TEST_F, so SetUp writes the input files afresh and no
// test sees what another one did to them.
class BadInput : public ToolTest {
protected:
    void SetUp() override {
        writeCameraFrame("frame.png", 480, 240, 0.0, kCalibration, 480, 240);
        // Read back from the file just written, so the cut picture below is the beginning of a
        // valid one.
        const std::string png = fileContent(folder.file("frame.png"));
        writeFile(folder.file("text.png"), "not a picture at all\n");
        // The first third still carries the PNG signature, so this file is recognised as PNG and
        // fails in decoding, whereas text.png is not recognised as a picture at all.
        writeFile(folder.file("cut.png"), png.substr(0, png.size() / 3));
        // Zero bytes end on a frame boundary, which is why this input is expected to give code 3
        // and not the code 7 of a stream cut inside a frame.
        writeFile(folder.file("empty.raw"), "");
        // Two whole frames and a third cut short 1000 bytes in.
        writeFile(folder.file("cut.raw"), std::string(2 * kFrameBytes + 1000, '\x40'));
        // Cases that name this file as their output show that a failed run leaves an existing
        // result alone. The text is no picture, so any write by the tool would change it.
        writeFile(folder.file("old.png"), "an earlier result");
        // Taken last, so that it covers every file written above. A file added after this line
        // would be reported as left behind.
        inputs = folder.listing();
    }

    // Turns "@out.png" into the path of out.png in the test's folder and passes everything else on
    // unchanged, including "-" for the standard streams. The file need not exist: "@missing.png"
    // and "@no/such/out.raw" are resolved in the same way.
    std::vector<std::string> resolved(const std::vector<std::string>& arguments) const {
        std::vector<std::string> result;
        for (const std::string& argument : arguments) {
            // The length test comes first, so an empty argument is never indexed and a lone "@"
            // stays as it is.
            result.push_back(argument.size() > 1 && argument[0] == '@'
                                 ? folder.file(argument.substr(1))
                                 : argument);
        }
        return result;
    }

    // Runs the tool once and checks exit code, messages and folder. The checks are EXPECT and not
    // ASSERT, so one bad row does not hide the other faults of the same run or the rows after it.
    void expectFailure(const BadRun& bad, const RunSettings& settings = {}) {
        const RunResult run = stitch(resolved(bad.arguments), settings);
        EXPECT_EQ(run.exitCode, bad.exitCode) << bad.name << "\n" << run.standardError;
        for (const std::string& message : bad.messages) {
            EXPECT_NE(run.standardError.find(message), std::string::npos)
                << bad.name << ": no \"" << message << "\" in\n"
                << run.standardError;
        }
        // Compared as a whole, so a missing input fails here just as an extra output or temporary
        // file does.
        EXPECT_EQ(folder.listing(), inputs) << bad.name << " left files behind";
        // The listing shows names and would not notice an overwritten file, so the content is
        // compared as well, even for cases that write elsewhere.
        EXPECT_EQ(fileContent(folder.file("old.png")), "an earlier result") << bad.name;
    }

    // The folder's listing before any run, which expectFailure compares with the listing after
    // each run.
    std::string inputs;
};

// Starts a settings object with one environment variable. Callers that need a second one append to
// setVariables, since assigning to it would drop the first.
RunSettings withVariable(const char* name, const char* value) {
    RunSettings settings;
    settings.setVariables = {{name, value}};
    return settings;
}

// Code 3 stands for input that cannot be used: absent, of an unknown format, or damaged.
TEST_F(BadInput, PicturesThatCannotBeRead) {
    const BadRun cases[] = {
        {"missing file",
         {"-i", "@missing.png", "-o", "@out.png", "-c", kCalibration},
         3,
         {"error: cannot read \"", "missing.png\": No such file or directory"}},
        {"not a picture",
         {"-i", "@text.png", "-o", "@out.png", "-c", kCalibration},
         3,
         {"text.png\" is neither a PNG nor a JPEG picture"}},
        {"cut PNG",
         {"-i", "@cut.png", "-o", "@old.png", "-c", kCalibration},
         3,
         {"cannot decode \"", "cut.png\" as PNG"}},
    };
    // The folder is not reset between rows, so a file left behind by one row makes the following
    // rows fail too. The first name reported is the one to look at.
    for (const BadRun& bad : cases) {
        expectFailure(bad);
    }
}

TEST_F(BadInput, RawSizesThatAreMissingOrMalformed) {
    // In the first row --raw stands last, so that no argument follows which could be taken for its
    // value.
    const BadRun cases[] = {
        {"no size",
         {"-c", kCalibration, "-i", "-", "-o", "-", "--raw"},
         2,
         {"--raw needs a value"}},
        {"words",
         {"--raw", "480by240", "-i", "-", "-o", "-", "-c", kCalibration},
         2,
         {"--raw: \"480by240\" is not a frame size WIDTHxHEIGHT"}},
        {"zero",
         {"--raw", "0x240", "-i", "-", "-o", "-", "-c", kCalibration},
         2,
         {"--raw: \"0x240\" is not a frame size"}},
        {"streams without a size",
         {"-i", "-", "-o", "-", "-c", kCalibration},
         2,
         {"add --raw WIDTHxHEIGHT"}},
    };
    for (const BadRun& bad : cases) {
        expectFailure(bad);
    }
}

TEST_F(BadInput, RawStreamEndingInsideAFrameKeepsNoOutputFile) {
    // cut.raw holds 2 * 345600 + 1000 = 692200 bytes, so the end comes 1000 bytes into the third
    // frame, counted from 1. The first two literals have no comma between them and form a single
    // message; the path comes between that and the last one.
    expectFailure(
        {"cut raw to a file",
         {"--raw", kFrameSize, "-i", "@cut.raw", "-o", "@out.raw", "-c", kCalibration, "-q"},
         7,
         {"the input ended 1000 bytes into frame 3 (a 480x240 frame is 345600 bytes); "
          "2 whole frames were stitched, and ",
          "out.raw was not kept"}});
    expectFailure(
        {"empty raw",
         {"--raw", kFrameSize, "-i", "@empty.raw", "-o", "@out.raw", "-c", kCalibration, "-q"},
         3,
         {"empty.raw\" holds no frames"}});
}

// What went to a pipe cannot be taken back, so here the whole frames stay written although the
// exit code is the same 7. The run is made directly because expectFailure does not look at
// standard output.
TEST_F(BadInput, RawStreamEndingInsideAFrameOnStandardOutputSaysWhatWasWritten) {
    RunSettings settings;
    settings.standardInput = folder.file("cut.raw");
    const RunResult run =
        stitch({"--raw", kFrameSize, "-i", "-", "-o", "-", "-c", kCalibration}, settings);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_NE(run.standardError.find("2 whole frames were written to standard output"),
              std::string::npos)
        << run.standardError;
    // Exactly 691200 bytes: both whole frames, and nothing of the 1000 bytes that follow them.
    EXPECT_EQ(run.standardOutput.size(), 2 * kFrameBytes);
}

TEST_F(BadInput, CalibrationsTheLibraryWouldReject) {
    // Each row spoils the good string in one place. Value 13 is the width counted from 0, and the
    // string with lens type 18 stops at value 15, so value 16 is the missing one. The last row
    // supplies value 16, but its 180 lies below the lowest accepted 185.
    const BadRun cases[] = {
        {"too few numbers",
         {"-i", "@frame.png", "-o", "@old.png", "-c", "2_118_120_120_0_0_0"},
         4,
         {"calibration \"2_118_120_120_0_0_0\" is not accepted (7 fields", "e.g. \"2_480"}},
        {"three lenses",
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "3_118_120_120_0_0_0_118_360_120_0_0_0_480_240_4"},
         4,
         {"is not accepted"}},
        {"no frame size",
         {"--raw", kFrameSize, "-i", "@cut.raw", "-o", "@out.raw", "-c",
          "2_118_120_120_0_0_0_118_360_120_0_0_0_0_0_4"},
         4,
         {"value 13 (frame width) is 0, but must be from 1 to 32768 pixels"}},
        {"fisheye family without its field of view",
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_118_120_120_0_0_0_118_360_120_0_0_0_480_240_18"},
         4,
         {"value 16 (field of view) is missing; lens type 18 (stereographic)"}},
        {"fisheye family with half a turn",
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_118_120_120_0_0_0_118_360_120_0_0_0_480_240_16_180"},
         4,
         {"value 16 (field of view) is 180, but must be from 185 to 300 degrees"}},
    };
    for (const BadRun& bad : cases) {
        expectFailure(bad);
    }
}

TEST_F(BadInput, RendererThatCannotStartSaysWhichStage) {
    // An OpenGL pipeline is asked for: the automatic choice would take the cpu pipeline where
    // none starts. Without a display the library takes EGL unless GLFW alone is asked for.
    RunSettings glfwWithoutDisplay = withVariable("VANTORIX_PLATFORM", "glfw");
    // Removed explicitly, since a display inherited from the test's own environment could let the
    // renderer start.
    glfwWithoutDisplay.removedVariables = {"DISPLAY"};
    expectFailure(
        {"no display",
         {"-i", "@frame.png", "-o", "@old.png", "-c", kCalibration, "--pipeline", "direct"},
         5,
         {"the renderer could not start: no display (DISPLAY is not set)", "xvfb-run -a"}},
        glfwWithoutDisplay);
    RunSettings glfwOnMissingDisplay = withVariable("VANTORIX_PLATFORM", "glfw");
    // DISPLAY is set this time, so the run gets past the "not set" message and fails in GLFW's
    // initialisation. The number relies on no display server answering there.
    glfwOnMissingDisplay.setVariables.push_back({"DISPLAY", ":7919"});
    expectFailure(
        {"display that is not there",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "-q", "--pipeline", "direct"},
         5,
         {"GLFW could not initialise on DISPLAY=:7919"}},
        glfwOnMissingDisplay);
    RunSettings deviceNotThere = withVariable("VANTORIX_EGL_DEVICE", "4096");
    deviceNotThere.removedVariables = {"DISPLAY"};
    expectFailure(
        {"EGL device that is not there",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--pipeline", "direct"},
         5,
         {"VANTORIX_EGL_DEVICE names no EGL device here", "egl device not found:4096"}},
        deviceNotThere);
    expectFailure(
        {"platform that is not known",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--pipeline", "direct"},
         5,
         {"VANTORIX_PLATFORM must be glfw, egl or unset"}},
        withVariable("VANTORIX_PLATFORM", "wayland"));
    // Mesa offering only OpenGL 3.0 refuses the 3.3 core context: on GLFW's road the window's,
    // on EGL's (the tool's first, display or not) the context with no window.
    RunSettings glfwOpenGl30 = withVariable("MESA_GL_VERSION_OVERRIDE", "3.0");
    glfwOpenGl30.setVariables.push_back({"VANTORIX_PLATFORM", "glfw"});
    // The input is the cut stream, yet code 5 is expected and not 7: the renderer's failure has to
    // be reported before the end of the input is.
    expectFailure({"no OpenGL 3.3",
                   {"--raw", kFrameSize, "-i", "@cut.raw", "-o", "@out.raw", "-c", kCalibration,
                    "--pipeline", "direct"},
                   5,
                   {"no window with an OpenGL 3.3 core context could be created"}},
                  glfwOpenGl30);
    expectFailure({"no OpenGL 3.3 on EGL",
                   {"--raw", kFrameSize, "-i", "@cut.raw", "-o", "@out.raw", "-c", kCalibration,
                    "--pipeline", "direct"},
                   5,
                   {"EGL could not make an OpenGL 3.3 core context with no window"}},
                  withVariable("MESA_GL_VERSION_OVERRIDE", "3.0"));
    // Mesa's software renderer holds textures of at most 16384 pixels a side: the library
    // refuses the frame's size.
    expectFailure({"frame beyond the texture limit",
                   {"--raw", "20000x16", "-H", "120", "-i", "@cut.raw", "-o", "@out.raw", "-c",
                    kCalibration, "--engines", "1", "--pipeline", "direct"},
                   5,
                   {"the camera frame of 20000 x 16 pixels is larger than this OpenGL's textures "
                    "can hold (the limit here is",
                    "pixels a side)"}});
}

TEST_F(BadInput, CommandLinesThatAreNotUnderstood) {
    // Messages about a bad value name the long option even when the short one was typed: -m is
    // reported as --mode and -H as --height. The two heights, 0 and 40000, fall on either side of
    // the accepted 1 to 8192.
    const BadRun cases[] = {
        {"unknown flag",
         {"--bogus", "-i", "@frame.png"},
         2,
         {"error: unknown option --bogus", "Usage: vantorix-stitch"}},
        {"unknown letter", {"-Z"}, 2, {"error: unknown option -Z", "Usage: vantorix-stitch"}},
        {"stray argument",
         {"-i", "@frame.png", "extra"},
         2,
         {"unexpected argument \"extra\"", "Usage:"}},
        {"missing output",
         {"-i", "@frame.png", "-c", kCalibration},
         2,
         {"missing -o/--output", "Usage:"}},
        {"unknown mode",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "-m", "both"},
         2,
         {"--mode: \"both\" is not blended or separate", "Try '"}},
        {"no format",
         {"-i", "@frame.png", "-o", "@out.tiff", "-c", kCalibration},
         2,
         {"must end in .png, .jpg or .jpeg"}},
        {"bad angle",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--yaw", "left"},
         2,
         {"--yaw: \"left\" is not a number"}},
        {"bad height",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "-H", "0"},
         2,
         {"--height: 0 is out of range"}},
        {"panorama beyond the size limit",
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--height", "40000"},
         2,
         {"--height: 40000 is out of range (1 to 8192)"}},
    };
    for (const BadRun& bad : cases) {
        expectFailure(bad);
    }
}

TEST_F(BadInput, OutputThatCannotBeCreated) {
    // This input would end in code 7 if it were read through, so code 6 also shows that the output
    // is opened before the stream's end is reached.
    expectFailure(
        {"missing folder",
         {"--raw", kFrameSize, "-i", "@cut.raw", "-o", "@no/such/out.raw", "-c", kCalibration},
         6,
         {"cannot create output \"", "no/such/out.raw\": No such file or directory"}});
}

}  // namespace
