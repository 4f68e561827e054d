// The checks made before any work: the calibration read strictly with the tools' sanity
// checks, the aspect-ratio warning, the library's log captured and routed, and the message for
// a renderer that cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CalibrationCheck.h"
#include "CalibrationTypos.h"
#include "CapturedOutput.h"
#include "LibraryOutput.h"
#include "RendererFailure.h"
#include "ToolFailure.h"

namespace {

// Runs the check with a LibraryOutput of its own, which ends on return, so no route or capture
// carries over from one string to the next. A refusal leaves as the ToolFailure that
// checkCalibration throws, and the tests below catch it where they expect one.
vantorix::Calibration checked(const std::string& text) {
    LibraryOutput libraryOutput;
    return checkCalibration(text, libraryOutput);
}

// A lens type of 256 or more can still name a fisheye family: 273 is 256 + 17 and must come back
// as 17, just as the refusals below call 274, which is 256 + 18, stereographic like 18. The one
// field of view at the end of the string goes to both lenses.
TEST(CalibrationCheck, AcceptedFamilyStringGivesItsFieldOfView) {
    const vantorix::Calibration calibration =
        checked("2_480_470_490_1_2_3_475_1440_485_4_5_6_1920_960_273_192.5");
    EXPECT_EQ(calibration.lens0.lensType, 17);
    // Exact comparison works because 192.5 has an exact float value; a figure such as 192.3 would
    // need the same rounding on both sides.
    EXPECT_EQ(calibration.lens0.fieldOfView, 192.5f);
    EXPECT_EQ(calibration.lens1.fieldOfView, 192.5f);
}

// Shows the order of the string: the lens count, then radius, centre x, centre y and three angles
// for lens 0, the same six for lens 1, then frame width, frame height and lens type. Messages
// number the values after the count, so the 6 read here as lens1.rotation3 is value 12. The frame
// size is written once but can be read from a lens.
TEST(CalibrationCheck, AcceptedStringGivesTheParsedLenses) {
    const vantorix::Calibration calibration =
        checked("2_480_470_490_1_2_3_475_1440_485_4_5_6_1920_960_5");
    EXPECT_EQ(calibration.lens0.radius, 480.0f);
    EXPECT_EQ(calibration.lens0.centerX, 470.0f);
    EXPECT_EQ(calibration.lens1.rotation3, 6.0f);
    EXPECT_EQ(calibration.lens1.frameWidth, 1920);
    EXPECT_EQ(calibration.lens1.lensType, 5);
}

// A string that must be refused and a fragment of the refusal. A fragment that stops at a comma
// pins the end of the number: "is -5," would not match a message about -50.
struct Rejected {
    const char* text;
    const char* message;
};

// Each refusal names the field in the way and what it holds. The camera: two 480-pixel circles
// in a 1920 x 960 frame, whose diagonal is 2146.6 pixels.
TEST(CalibrationCheck, RejectedStringsNameTheFieldInTheWay) {
    // The limits follow from the frame and the radius. The diagonal is the root of 1920 x 1920 +
    // 960 x 960, about 2146.63, so a radius of 2147 is just too large. A centre may lie one radius
    // outside the frame: with radius 480, x runs from -480 to 1920 + 480 = 2400 and y from -480 to
    // 960 + 480 = 1440, which makes -481 the first whole number refused.
    const Rejected cases[] = {
        {"2_480_480_480",
         "(4 fields separated by \"_\"): only 3 numbers are given; value 4 "
         "(lens 0 angle 1) is missing"},
        {"3_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4",
         "the lens count is 3, and only 2 lenses are supported"},
        {"1_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4", "the lens count is 1"},
        {"", "it does not begin with the lens count 2"},
        {"2,480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4", "must be followed by \"_\""},
        {"2_480_480_480_0_0_0_480_abc_480_0_0_0_1920_960_4",
         "value 8 (lens 1 centre x) \"abc\" is not a number"},
        {"2_480_480_480_0_0_nan_480_1440_480_0_0_0_1920_960_4",
         "value 6 (lens 0 angle 3) \"nan\" is not a finite number"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_-inf_4",
         "value 14 (frame height) \"-inf\" is not a finite number"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920__4", "value 14 (frame height) is missing"},
        {"2_480_480_480_0_0_0_480_1440x_480_0_0_0_1920_960_4",
         "value 8 (lens 1 centre x) \"1440x\" is not a number"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_0_960_4",
         "value 13 (frame width) is 0, but must be from 1 to 32768 pixels"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1000000000000000000000000000000_960_4",
         "value 13 (frame width) is 100000000000000000000000..., but must be from 1 to 32768"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_100000_50000_4",
         "value 13 (frame width) is 100000,"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_32769_4",
         "value 14 (frame height) is 32769,"},
        {"2_480_480_480_0_0_0_0_1440_480_0_0_0_1920_960_4",
         "value 7 (lens 1 radius) is 0, but must be above 0 and at most the frame's diagonal "
         "(2146.63 pixels)"},
        {"2_-5_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4", "value 1 (lens 0 radius) is -5,"},
        {"2_1e300_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4",
         "value 1 (lens 0 radius) \"1e300\" has an exponent"},
        {"2_2147_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4", "value 1 (lens 0 radius) is 2147,"},
        {"2_480_1000000_480_0_0_0_480_1440_480_0_0_0_1920_960_4",
         "value 2 (lens 0 centre x) is 1000000, but must be within a radius of the frame (-480 to "
         "2400)"},
        {"2_480_480_480_0_0_0_480_1440_-481_0_0_0_1920_960_4",
         "value 9 (lens 1 centre y) is -481, but must be within a radius of the frame (-480 to "
         "1440)"},
        {"2_480_480_480_-1000.5_0_0_480_1440_480_0_0_0_1920_960_4",
         "value 4 (lens 0 angle 1) is -1000.5, but must be within -360 to 360 degrees"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_-360.5_1920_960_4",
         "value 12 (lens 1 angle 3) is -360.5,"},
        // The fisheye families' field of view, the 16th value.
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16",
         "value 16 (field of view) is missing; lens type 16 (equidistant) is a fisheye family "
         "and needs its field of view from 185 to 300 degrees"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_17_",
         "value 16 (field of view) is missing; lens type 17 (equisolid)"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_18_nan",
         "value 16 (field of view) \"nan\" is not a finite number; lens type 18 (stereographic)"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_18_2.1e2",
         "value 16 (field of view) \"2.1e2\" has an exponent; write the number in plain "
         "decimals; lens type 18 (stereographic) is a fisheye family"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16_wide",
         "value 16 (field of view) \"wide\" is not a number; lens type 16"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16_180",
         "value 16 (field of view) is 180, but must be from 185 to 300 degrees for lens type 16 "
         "(equidistant)"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_274_400",
         "value 16 (field of view) is 400, but must be from 185 to 300 degrees for lens type 274 "
         "(stereographic)"},
        {"2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_17_-200",
         "value 16 (field of view) is -200,"},
        // The field of view is looked at only once the rest is a camera.
        {"2_0_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16_200", "value 1 (lens 0 radius) is 0,"},
    };
    for (const Rejected& rejected : cases) {
        try {
            checked(rejected.text);
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the remaining strings are still tried.
            ADD_FAILURE() << "\"" << rejected.text << "\" was accepted";
        } catch (const ToolFailure& failure) {
            // The exit code travels in the exception. An exception of another type is not caught
            // here and fails the whole test.
            EXPECT_EQ(failure.code, kExitBadCalibration);
            EXPECT_NE(std::string(failure.what()).find(rejected.message), std::string::npos)
                << failure.what();
        }
    }
}

// The typos and impossible values that the element refuses too (ElementCalibrationTest), each
// refused with words that name the field; no refusal quotes a runaway string in full.
TEST(CalibrationCheck, TyposAndImpossibleValuesAreRefused) {
    for (const CalibrationTypo& typo : calibrationTypos()) {
        try {
            checked(typo.text);
            ADD_FAILURE() << typo.name << " was accepted";
        } catch (const ToolFailure& failure) {
            const std::string message = failure.what();
            EXPECT_EQ(failure.code, kExitBadCalibration) << typo.name;
            // Each typo brings the words its refusal must contain, so a new entry in the shared
            // list is tested here without a change to this loop.
            EXPECT_NE(message.find(typo.words), std::string::npos) << typo.name << ": " << message;
            // Bounds the whole message, so a very long field has to be cut short when it is
            // quoted, as the frame width of 31 digits above is cut to 24 and three dots.
            EXPECT_LT(message.size(), 1000u) << typo.name;
        }
    }
}

// A string that must be accepted, and what standard error must hold after the check.
struct Warned {
    const char* text;
    const char* warning;  // empty: no warning
};

// Numbers that the library reads past are accepted, with a warning that says they are ignored.
TEST(CalibrationCheck, IgnoredNumbersAreWarnedAbout) {
    // The same sixteenth value can be used or ignored, depending on the lens type: type 16 needs
    // its 200, while type 5 ignores 400 and so never holds it to the range of 185 to 300. The last
    // string stops after the frame height and is accepted without a lens type and without a
    // warning.
    const Warned cases[] = {
        {"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_5_400",
         "calibration \"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_5_400\": value 16 "
         "(field of view) 400 is ignored: lens type 5 has a field of view of its own"},
        {"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_200_7",
         "value 17 is ignored: a calibration holds at most 16 numbers"},
        {"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_200_7_8",
         "values 17 to 18 are ignored"},
        {"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_200", ""},
        {"2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960", ""},
    };
    for (const Warned& c : cases) {
        // Descriptor 2 is standard error. The capture has to start before the check, and a new one
        // for each string keeps one warning from being taken for the next.
        CapturedOutput standardError(2);
        EXPECT_NO_THROW(checked(c.text)) << c.text;
        const std::string said = standardError.finish();
        // Silence needs a test of its own: searching for an empty string succeeds in any text, so
        // find() would let an unwanted warning pass.
        if (c.warning[0] == '\0') {
            EXPECT_EQ(said, "") << c.text;
        } else {
            // Position 0 means that nothing may be printed ahead of the warning.
            EXPECT_EQ(said.find("vantorix: warning: calibration \""), 0u) << said;
            EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        }
    }
}

// The edges of each range are cameras still.
TEST(CalibrationCheck, ValuesAtTheEdgesOfTheirRangesAreAccepted) {
    // In the first string lens 0 has radius 2146, just under the diagonal of 2146.63, and a centre
    // exactly one radius outside the frame at -2146; lens 1 has radius 1 and its centre at 1921,
    // 961, one radius past the opposite corner. Further strings take the smallest and largest
    // frames, both ends of the field of view, and spellings that must still be read as numbers:
    // blanks around a value, a plus sign, a leading zero, a negative zero.
    for (const char* text : {
             "2_2146_-2146_-2146_360_-360_0_1_1921_961_0_0_0_1920_960_4",
             "2_480_2400_1440_0_0_0_480_1440_480_0_0_0_1920_960",
             "2_1_0_0_0_0_0_1_0_0_0_0_0_1_1_4",
             "2_100_0_0_0_0_0_100_0_0_0_0_0_32768_32768_4",
             " 2 _ 480 _480_480_0_0_0_480_1440_480_0_0_0_1920_960_4 ",
             "2_+480_480.25_479.75_-0_0.5_-90_480_1440_480_0_0_0_+1920_0960_+4",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16_185",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_17_300",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_18_ 210 \t",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16_200.5",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_5_400",
             "2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_16777215",
         }) {
        EXPECT_NO_THROW(checked(text)) << text;
    }
}

// The shape counts, not the size: 3840 x 1920 is twice the calibrated frame and passes. For a
// height of 480 the matching width is 960, so 961 is within rounding while 1000 is 40 columns off.
// The result tells whether a warning was given.
TEST(CalibrationCheck, WarnsOnlyWhenTheFrameIsShapedDifferently) {
    const vantorix::Calibration calibration =
        checked("2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4");
    EXPECT_FALSE(warnIfAspectDiffers(calibration, 1920, 960));
    EXPECT_FALSE(warnIfAspectDiffers(calibration, 3840, 1920));
    EXPECT_FALSE(warnIfAspectDiffers(calibration, 961, 480));  // a pixel of rounding
    EXPECT_TRUE(warnIfAspectDiffers(calibration, 1920, 1080));
    EXPECT_TRUE(warnIfAspectDiffers(calibration, 1000, 480));
}

// While captured, printed text reaches nothing but the capture; afterwards it goes where the
// last route sent it, and write() forwards a captured text there.
TEST(LibraryOutput, CaptureRouteAndForward) {
    // Must exist before libraryOutput, so that the standard output it routes to is already this
    // capture. The inner block ends libraryOutput before finish() reads the text.
    CapturedOutput standardOutput;
    {
        LibraryOutput libraryOutput;
        libraryOutput.route(LogDestination::StandardOutput);
        libraryOutput.beginCapture();
        std::printf("first");
        const std::string captured = libraryOutput.endCapture();
        EXPECT_EQ(captured, "first");
        // The brackets check the order: the forwarded text has to land after a "[" that printf may
        // still hold in its buffer, and before the "]".
        std::printf("[");
        libraryOutput.write(captured);
        std::printf("]");
        libraryOutput.route(LogDestination::Nowhere);
        // Capturing has to work while the route leads nowhere, and ending the capture must return
        // to that route, not to standard output.
        libraryOutput.beginCapture();
        std::printf("second");
        EXPECT_EQ(libraryOutput.endCapture(), "second");
        // Text still waiting in printf's buffer when the route changes would turn up after the
        // change; the exact comparison at the end would show it.
        std::printf("-dropped");
        libraryOutput.write("-dropped too");
        libraryOutput.route(LogDestination::StandardOutput);
        std::printf("-back");
    }
    // "first" appears once, through write() alone, and nothing printed or written while the route
    // was Nowhere appears at all.
    EXPECT_EQ(standardOutput.finish(), "[first]-back");
}

// The parser's echo of a checked string is not shown: the library prints it again when the
// renderer is made.
TEST(CalibrationCheck, EchoOfTheCheckIsDropped) {
    // Starts before the check, so an echo at any point of it would be caught. The string is a
    // valid one, which takes the parser through to its end.
    CapturedOutput standardOutput;
    checked("2_480_480_480_0_0_0_480_1440_480_0_0_0_1920_960_4");
    EXPECT_EQ(standardOutput.finish(), "");
}

// The log as the library printed it, its messages run together without separators, the value of
// DISPLAY (null when unset), and a fragment of the expected explanation.
struct FailureText {
    const char* log;
    const char* display;
    const char* expected;
};

// The furthest stage in the log decides, not the first failure: with GLFW failed and EGL started,
// the message is about EGL. A missing EGL device is named although that log also ends in "failed
// to init egl". For sizes, the side above the maximum decides: 960 x 8200 fails a limit of 8192 by
// its height alone, while an output of 960 x 480 fits and leaves the 20000-pixel input to blame. A
// log without a known stage, or a size message without its numbers, is quoted as it stands.
TEST(RendererFailure, NamesTheStageThatFailed) {
    const FailureText cases[] = {
        {"init opengl beginfailed to init glfw", nullptr, "no display (DISPLAY is not set)"},
        {"init opengl beginfailed to init glfw", ":7", "GLFW could not initialise on DISPLAY=:7"},
        {"init opengl begininit glfw successfailed to create window", ":0",
         "no window with an OpenGL 3.3 core context"},
        {"init opengl begininit glfw successcreate window successfailed to init glew", ":0",
         "GLEW could not load the OpenGL functions"},
        {"init opengl begininit glfw successcreate window successinit glew successsize not "
         "supported,output:40000x20000,input:1920x960,max:16384",
         ":0",
         "the panorama of 40000 x 20000 pixels is larger than this OpenGL can render (the "
         "limit here is 16384 pixels a side); choose a smaller --height"},
        {"init opengl begininit glfw successcreate window successinit glew successsize not "
         "supported,output:960x8200,input:1920x960,max:8192",
         ":0", "the panorama of 960 x 8200 pixels is larger"},
        {"init opengl begininit glfw successcreate window successinit glew successsize not "
         "supported,output:960x480,input:20000x10000,max:16384",
         ":0",
         "the camera frame of 20000 x 10000 pixels is larger than this OpenGL's textures "
         "can hold (the limit here is 16384 pixels a side)"},
        {"init opengl beginfailed to init glfwfailed to init egl", nullptr,
         "no display, and no EGL display either"},
        {"init opengl beginfailed to init glfwinit egl successfailed to create egl context",
         nullptr, "EGL could not make an OpenGL 3.3 core context"},
        {"init opengl beginfailed to init glfwegl device not found:3,devices:1failed to init egl",
         nullptr, "VANTORIX_EGL_DEVICE names no EGL device here"},
        {"init opengl beginunknown platform:vulkan", ":0",
         "VANTORIX_PLATFORM must be glfw, egl or unset"},
        {"something else", ":0", "its log said: something else"},
        {"size not supported", ":0", "its log said: size not supported"},
    };
    for (const FailureText& failure : cases) {
        // DISPLAY is handed in as an argument, so the cases can pretend to any display whatever
        // the machine running the test has.
        const std::string message = describeRendererFailure(failure.log, failure.display, nullptr);
        EXPECT_NE(message.find(failure.expected), std::string::npos) << message;
    }
}

}  // namespace
