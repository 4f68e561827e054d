// The element in a file pipeline as a user writes it: a short simulated camera clip in an MP4
// file, decoded, stitched, encoded and written to another MP4 file, which ffprobe (no part of
// GStreamer) then reads for its size and frame count; and gst-launch-1.0 writing a Matroska
// file to its standard output, which the library's log must not reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "ElementFixture.h"
#include "GstPrograms.h"
#include "ProgramRun.h"

#ifdef VANTORIX_SANITIZER_RUNTIME
// These pipelines load GStreamer's decoders, encoder and muxer, whose types take GLib past
// 2048 quarks; GLib then drops its first quark table on purpose (lookups without a lock), an
// allocation of GLib's own start-up whose stack, without frame pointers in GLib, names nothing
// a suppression could match but g_malloc. So this program alone is not leak-checked; it still
// runs under the address and undefined behaviour checks, and the element's end of stream and
// flushes are leak-checked in gst_element_test, whose pipelines stay below that many quarks.
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

namespace vantorix::gst::test {
namespace {

constexpr int kClipFrames = 12;
constexpr int kFrameWidth = 480;
constexpr int kFrameHeight = 240;

// The raw frames of a turning scene, one after the other in the library's layout.
void writeRawClip(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    for (int frame = 0; frame < kClipFrames; ++frame) {
        const Image image = simulatedFrame(kFrameWidth, kFrameHeight, 8 * frame);
        file.write(reinterpret_cast<const char*>(image.pixels.data()),
                   static_cast<std::streamsize>(image.pixels.size()));
    }
}

// The camera clip as H.264 in MP4, made with GStreamer's own elements.
std::string makeCameraClip(const ScratchFolder& scratch) {
    writeRawClip(scratch.file("camera.bgr"));
    const std::string clip = scratch.file("camera.mp4");
    const PipelineEnd end = runPipeline(
        "filesrc location=" + scratch.file("camera.bgr") + " ! rawvideoparse format=bgr width=" +
        std::to_string(kFrameWidth) + " height=" + std::to_string(kFrameHeight) +
        " framerate=10/1 ! videoconvert ! x264enc ! mp4mux ! filesink location=" + clip);
    EXPECT_TRUE(end.reachedEos) << end.errorMessage << " " << end.errorDebug;
    return clip;
}

struct VideoFacts {
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string codec;
};

VideoFacts probe(const std::string& path) {
    const RunResult run =
        runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                    "default=noprint_wrappers=1", path});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    VideoFacts facts;
    std::istringstream lines(run.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") {
            facts.codec = value;
        } else if (key == "width") {
            facts.width = std::stoi(value);
        } else if (key == "height") {
            facts.height = std::stoi(value);
        } else if (key == "nb_read_frames") {
            facts.frames = std::stoi(value);
        }
    }
    return facts;
}

void expectStitchedClip(const std::string& properties, int width, int height) {
    ScratchFolder scratch;
    const std::string camera = makeCameraClip(scratch);
    const std::string panorama = scratch.file("panorama.mp4");
    const PipelineEnd end = runPipeline(
        "filesrc location=" + camera + " ! decodebin ! videoconvert ! " + stitchLaunch(properties) +
        " ! videoconvert ! x264enc ! mp4mux ! filesink location=" + panorama);
    ASSERT_TRUE(end.reachedEos) << end.errorMessage << " " << end.errorDebug;
    const VideoFacts facts = probe(panorama);
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.width, width);
    EXPECT_EQ(facts.height, height);
    EXPECT_EQ(facts.frames, kClipFrames);
}

TEST(FilePipeline, CameraClipBecomesAPlayablePanoramaClip) { expectStitchedClip("", 480, 240); }

TEST(FilePipeline, SeparateModeAtAChosenHeight) {
    expectStitchedClip("mode=separate height=160", 320, 320);
}

// fdsink fd=1 puts the file on standard output: the library's log goes to GStreamer's debug
// log, category "vantorix", on standard error, and the file stays one that ffprobe reads.
TEST(FilePipeline, PanoramasOnStandardOutputCarryNoLog) {
    ScratchFolder scratch;
    RunSettings settings = gstProgramSettings(scratch, pluginFolder(), /*systemPlugins=*/true);
    settings.workingFolder = scratch.path();
    settings.setVariables.emplace_back("GST_DEBUG", "vantorix:5");
    settings.setVariables.emplace_back("GST_DEBUG_NO_COLOR", "1");
    const RunResult run = runShell(
        "gst-launch-1.0 -q videotestsrc num-buffers=5 ! " + frameCaps(192, 96) + " ! " +
            stitchLaunch() + " ! videoconvert ! x264enc ! matroskamux ! fdsink fd=1 > panorama.mkv",
        settings);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const VideoFacts facts = probe(scratch.file("panorama.mkv"));
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.width, 192);
    EXPECT_EQ(facts.height, 96);
    EXPECT_EQ(facts.frames, 5);
    std::ifstream file(scratch.file("panorama.mkv"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("init opengl begin"), std::string::npos);
    EXPECT_EQ(bytes.find(kCalibration), std::string::npos);
    // The debug log holds the library's lines: the calibration echo and the start of its
    // renderer, each in the library's category.
    for (const std::string& line : {std::string(kCalibration), std::string("init opengl begin"),
                                    std::string("set data,width:192,height:96")}) {
        const std::regex logged(" vantorix [^\n]*: " + line + "\n");
        EXPECT_TRUE(std::regex_search(run.standardError, logged)) << line << "\n"
                                                                  << run.standardError;
    }
}

}  // namespace
}  // namespace vantorix::gst::test
