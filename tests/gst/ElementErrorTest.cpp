// What the element says when it cannot stitch: a missing or broken calibration, frames it does
// not take, a panorama size that downstream refuses, a size the context cannot hold and a
// renderer that cannot start. Each ends the pipeline with an error message that says which,
// never a crash and never a stream of black frames.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "ElementFixture.h"

namespace vantorix::gst::test {
namespace {

// A few BGR test frames of the given caps into the element with the given properties.
std::string framesInto(const std::string& caps, const std::string& element,
                       const std::string& downstream = "fakesink") {
    return "videotestsrc num-buffers=3 ! " + caps + " ! " + element + " ! " + downstream;
}

struct ErrorCase {
    const char* name;
    std::string launch;
    GQuark domain;
    int code;
    const char* inMessage;  // a text the message or its details must hold
};

// Test names carry the case's name, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ElementError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ElementError, EndsThePipelineWithAMessageThatSaysWhich) {
    const ErrorCase& c = GetParam();
    const PipelineEnd end = runPipeline(c.launch);
    EXPECT_FALSE(end.reachedEos);
    ASSERT_TRUE(end.errorPosted);
    EXPECT_EQ(end.errorDomain, c.domain) << g_quark_to_string(end.errorDomain);
    EXPECT_EQ(end.errorCode, c.code);
    const std::string said = end.errorMessage + " | " + end.errorDebug;
    EXPECT_NE(said.find(c.inMessage), std::string::npos) << said;
}

const std::string kFrames = frameCaps(480, 240);

std::vector<ErrorCase> errorCases() {
    return {
        {"NoCalibration", framesInto(kFrames, "vantorixstitch"), GST_RESOURCE_ERROR,
         GST_RESOURCE_ERROR_SETTINGS, "No calibration is set"},
        {"EmptyCalibration", framesInto(kFrames, "vantorixstitch calibration=\"\""),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS, "No calibration is set"},
        {"CalibrationThatDoesNotParse", framesInto(kFrames, "vantorixstitch calibration=3_480_480"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "calibration \"3_480_480\" is not accepted (3 fields separated by \"_\"): the lens count "
         "is 3, and only 2 lenses are supported"},
        {"CalibrationWithTooFewNumbers",
         framesInto(kFrames,
                    "vantorixstitch calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_1920"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "only 13 numbers are given; value 14 (frame height) is missing"},
        {"CalibrationWithoutACamera",
         framesInto(kFrames,
                    "vantorixstitch calibration=2_0_480_480_0_0_90_0_1440_480_0_0_90_1920_960_4"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "value 1 (lens 0 radius) is 0, but must be above 0 and at most the frame's diagonal"},
        {"FamilyWithoutAFieldOfView",
         framesInto(
             kFrames,
             "vantorixstitch calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_17"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "value 16 (field of view) is missing; lens type 17 (equisolid) is a fisheye family"},
        {"FamilyWithAFieldOfViewOf400",
         framesInto(kFrames,
                    "vantorixstitch "
                    "calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_16_400"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "value 16 (field of view) is 400, but must be from 185 to 300 degrees for lens type 16 "
         "(equidistant)"},
        {"CalibrationWithoutAFrameSize",
         framesInto(kFrames,
                    "vantorixstitch calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_0_960_4"),
         GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
         "value 13 (frame width) is 0, but must be from 1 to 32768 pixels"},
        // Not BGR: videoconvert belongs upstream.
        {"FramesThatAreNotBgr",
         "videotestsrc num-buffers=3 ! video/x-raw, format=RGB, width=480, height=240 ! " +
             stitchLaunch() + " ! fakesink",
         GST_PARSE_ERROR, GST_PARSE_ERROR_LINK, "could not link"},
        // A frame one pixel wide gives no panorama.
        {"FrameOnePixelWide", framesInto(frameCaps(1, 240), stitchLaunch()), GST_PARSE_ERROR,
         GST_PARSE_ERROR_LINK, "could not link"},
        // The panorama of a 480-wide frame is 480 x 240 and no other size; downstream wants 400
        // wide, or in separate mode 480 x 240.
        {"PanoramaWidthDownstreamRefuses",
         framesInto(kFrames, stitchLaunch(), "video/x-raw, width=400 ! fakesink"), GST_PARSE_ERROR,
         GST_PARSE_ERROR_LINK, "could not link"},
        {"PanoramaHeightDownstreamRefuses",
         framesInto(kFrames, stitchLaunch("mode=separate"),
                    "video/x-raw, width=480, height=240 ! fakesink"),
         GST_PARSE_ERROR, GST_PARSE_ERROR_LINK, "could not link"},
        // Panoramas larger than a GStreamer buffer: the height property at its top, and frames
        // so wide that half their width is such a height.
        {"HeightBeyondAnyBuffer", framesInto(kFrames, stitchLaunch("height=1048576")),
         GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
         "A 480 x 240 camera frame gives a 2097152 x 1048576 panorama, larger than a GStreamer "
         "video buffer can hold"},
        {"FramesOf100000By2", framesInto(frameCaps(100000, 2), stitchLaunch()), GST_STREAM_ERROR,
         GST_STREAM_ERROR_FORMAT,
         "A 100000 x 2 camera frame gives a 100000 x 50000 panorama, larger than a GStreamer "
         "video buffer can hold"},
        // Wider than any texture a context gives (a tiny panorama, so no big window is made).
        {"FrameWiderThanAnyTexture", framesInto(frameCaps(40000, 2), stitchLaunch("height=1")),
         GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
         "cannot hold a 40000 x 2 camera frame and a 2 x 1 panorama"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementError, ::testing::ValuesIn(errorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// With no display and the GLFW road asked for, no renderer starts at all: the error says so
// instead of a black stream.
TEST(ElementError, RendererThatCannotStartIsALibraryError) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("VANTORIX_PLATFORM", "glfw", 1);
    const PipelineEnd end = runPipeline(framesInto(kFrames, stitchLaunch()));
    EXPECT_FALSE(end.reachedEos);
    ASSERT_TRUE(end.errorPosted);
    EXPECT_EQ(end.errorDomain, GST_LIBRARY_ERROR);
    EXPECT_EQ(end.errorCode, GST_LIBRARY_ERROR_INIT);
    EXPECT_NE(end.errorMessage.find("no OpenGL 3.3 context could be made"), std::string::npos)
        << end.errorMessage;
}

}  // namespace
}  // namespace vantorix::gst::test
