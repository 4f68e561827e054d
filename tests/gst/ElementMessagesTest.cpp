// What the element tells a user beyond a plain stitch: a calibration with a typo or a value no
// camera has, refused with the very words vantorix-stitch prints for -c; numbers it ignores and
// frames of another shape than the calibration's, warned about once; the largest panorama
// height that fits a buffer, named right; a renderer that cannot hold the sizes, said once.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "CalibrationTypos.h"
#include "ElementFixture.h"
#include "ImageFile.h"
#include "ProgramRun.h"

namespace vantorix::gst::test {
namespace {

constexpr int kFrameWidth = 192;
constexpr int kFrameHeight = 96;

std::string elementWith(const std::string& calibration, const std::string& caps) {
    return "videotestsrc num-buffers=2 ! " + caps + " ! vantorixstitch calibration=\"" +
           calibration + "\" ! fakesink";
}

// What vantorix-stitch prints on standard error for one camera frame and this calibration.
std::string stitchToolSays(const std::string& calibration) {
    ScratchFolder scratch;
    writeImage(simulatedFrame(kFrameWidth, kFrameHeight, 0), scratch.file("frame.png"));
    RunSettings settings;
    settings.workingFolder = scratch.path();
    settings.removedVariables = {"DISPLAY"};
    const RunResult run = runProgram(
        {VANTORIX_STITCH_PROGRAM, "-i", "frame.png", "-o", "panorama.png", "-c", calibration, "-q"},
        settings);
    return run.standardError;
}

// The tool's lines of one kind ("error" or "warning"), without its prefix.
std::vector<std::string> toolLines(const std::string& said, const std::string& kind) {
    std::vector<std::string> lines;
    const std::string prefix = "vantorix-stitch: " + kind + ": ";
    size_t at = 0;
    while (at < said.size()) {
        size_t end = said.find('\n', at);
        end = end == std::string::npos ? said.size() : end;
        const std::string line = said.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
        at = end + 1;
    }
    return lines;
}

// The message part of "message | details".
std::string messageOf(const std::string& posted) { return posted.substr(0, posted.find(" | ")); }

class ElementCalibration : public ::testing::TestWithParam<CalibrationTypo> {};

TEST_P(ElementCalibration, RefusedWithTheStitchToolsWords) {
    const CalibrationTypo& typo = GetParam();
    const PipelineEnd end =
        runPipeline(elementWith(typo.text, frameCaps(kFrameWidth, kFrameHeight)));
    EXPECT_FALSE(end.reachedEos);
    ASSERT_TRUE(end.errorPosted);
    EXPECT_EQ(end.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_EQ(end.errorCode, GST_RESOURCE_ERROR_SETTINGS);
    EXPECT_NE(end.errorMessage.find(typo.words), std::string::npos) << end.errorMessage;
    EXPECT_LT(end.errorMessage.size(), 1000u);
    const std::vector<std::string> toolErrors = toolLines(stitchToolSays(typo.text), "error");
    ASSERT_EQ(toolErrors.size(), 1u);
    EXPECT_EQ(end.errorMessage, toolErrors[0]);
}

INSTANTIATE_TEST_SUITE_P(Typos, ElementCalibration, ::testing::ValuesIn(calibrationTypos()),
                         [](const ::testing::TestParamInfo<CalibrationTypo>& info) {
                             return std::string(info.param.name);
                         });

// A field of view for a lens type with a fixed one and a 17th number: the stream goes on, with
// the warnings the tool prints.
TEST(ElementWarning, IgnoredNumbersAreWarnedAboutAsTheToolDoes) {
    const std::string calibration = std::string(kCalibration) + "_200_7";
    const PipelineEnd end =
        runPipeline(elementWith(calibration, frameCaps(kFrameWidth, kFrameHeight)));
    EXPECT_TRUE(end.reachedEos) << end.errorMessage;
    std::vector<std::string> posted;
    for (const std::string& warning : end.warnings) {
        posted.push_back(messageOf(warning));
    }
    const std::vector<std::string> toolWarnings = toolLines(stitchToolSays(calibration), "warning");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_NE(posted[0].find("value 16 (field of view) 200 is ignored: lens type 4 has a field "
                             "of view of its own"),
              std::string::npos)
        << posted[0];
    EXPECT_NE(posted[1].find("value 17 is ignored"), std::string::npos) << posted[1];
    EXPECT_EQ(posted, toolWarnings);
}

// The sample calibration is 2:1; frames of 16:9 stretch its circles. Warned once, however many
// frames come; 2:1 frames of any size are not warned about.
TEST(ElementWarning, FrameOfAnotherShapeIsWarnedAboutOnce) {
    const PipelineEnd stretched =
        runPipeline("videotestsrc num-buffers=4 ! " + frameCaps(192, 108) + " ! " + stitchLaunch() +
                    " ! fakesink");
    EXPECT_TRUE(stretched.reachedEos) << stretched.errorMessage;
    ASSERT_EQ(stretched.warnings.size(), 1u);
    EXPECT_EQ(messageOf(stretched.warnings[0]),
              "the frame is 192 x 108 but the calibration was measured in a 1920 x 960 frame; "
              "its positions are scaled to the frame along each side, so a different aspect "
              "ratio stretches the circles");

    const PipelineEnd matching =
        runPipeline("videotestsrc num-buffers=2 ! " + frameCaps(kFrameWidth, kFrameHeight) + " ! " +
                    stitchLaunch() + " ! fakesink");
    EXPECT_TRUE(matching.reachedEos) << matching.errorMessage;
    EXPECT_TRUE(matching.warnings.empty()) << matching.warnings[0];
}

bool gstreamerTakes(int width, int height) {
    GstVideoInfo info;
    gst_video_info_init(&info);
    return gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, width, height) != FALSE;
}

// The height the refusal names is the largest whose panorama GStreamer takes: that one fits,
// the next does not.
TEST(ElementError, RefusedHeightNamesTheLargestThatFits) {
    struct Mode {
        const char* property;
        int rowsPerHeight;
    };
    for (const Mode mode : {Mode{"blended", 1}, Mode{"separate", 2}}) {
        const PipelineEnd end = runPipeline(
            "videotestsrc num-buffers=1 ! " + frameCaps(kFrameWidth, kFrameHeight) + " ! " +
            stitchLaunch(std::string("height=1048576 mode=") + mode.property) + " ! fakesink");
        ASSERT_TRUE(end.errorPosted);
        std::smatch match;
        const std::regex largest("to at most ([0-9]+) in " + std::string(mode.property));
        ASSERT_TRUE(std::regex_search(end.errorDebug, match, largest)) << end.errorDebug;
        const int height = std::stoi(match[1]);
        EXPECT_TRUE(gstreamerTakes(2 * height, mode.rowsPerHeight * height)) << height;
        EXPECT_FALSE(gstreamerTakes(2 * (height + 1), mode.rowsPerHeight * (height + 1))) << height;
    }
}

// Caps are set again after a refusal; the renderer's refusal is posted once all the same, and
// its details quote what the library logged.
TEST(ElementError, RendererThatCannotHoldTheSizesSaysSoOnce) {
    const PipelineEnd end = runPipeline("videotestsrc num-buffers=3 ! " + frameCaps(40000, 2) +
                                            " ! " + stitchLaunch("height=1") + " ! fakesink",
                                        120, 500);
    ASSERT_TRUE(end.errorPosted);
    const long refusals =
        std::count_if(end.errors.begin(), end.errors.end(), [](const std::string& error) {
            return error.find("The renderer cannot hold") != std::string::npos;
        });
    EXPECT_EQ(refusals, 1) << end.errors.size() << " errors, the first: " << end.errors[0];
    EXPECT_NE(end.errorDebug.find("The library said: "), std::string::npos) << end.errorDebug;
    EXPECT_NE(end.errorDebug.find("size not supported,output:2x1,input:40000x2,max:"),
              std::string::npos)
        << end.errorDebug;
}

}  // namespace
}  // namespace vantorix::gst::test
