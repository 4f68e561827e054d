// The video example of --help, end to end: ffmpeg decodes a clip of camera frames to raw
// BGR24 on its standard output, vantorix-stitch turns the stream into panoramas, and a second
// ffmpeg encodes them; each panorama must be its own frame's scene, in order.
#include <string>

#include "ImageFile.h"
#include "ToolFixture.h"

namespace {

constexpr const char* kSmallCalibration = "2_118_120_120_1_-1_2_117_361_121_-2_1_-1.5_480_240_4";
constexpr double kPhases[] = {0.0, 45.0, 90.0};

// A 480 x 240 frame stitched to a 480 x 240 panorama: measured 51.9 to 52.0 dB with Mesa
// llvmpipe, less 3 dB. Another frame's scene scores 21 dB.
constexpr double kPipelinePsnr = 49.0;

class Pipeline : public ToolTest {};

TEST_F(Pipeline, FfmpegToStitchToFfmpeg) {
    for (int i = 0; i < 3; ++i) {
        writeCameraFrame("camera-" + std::to_string(i + 1) + ".png", 480, 240, kPhases[i],
                         kSmallCalibration, 480, 240);
    }
    RunSettings settings;
    settings.workingFolder = folder.path();
    const std::string command =
        "ffmpeg -v error -framerate 5 -i camera-%d.png -f rawvideo -pix_fmt bgr24 - | " +
        std::string(kStitchProgram) + " --raw 480x240 -i - -o - -c " + kSmallCalibration +
        " 2>stitch.log | ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 480x240 -framerate 5 "
        "-i - panorama-%d.png";
    const RunResult run = runProgram({"/bin/bash", "-o", "pipefail", "-c", command}, settings);
    const std::string stitchLog = fileContent(folder.file("stitch.log"));
    ASSERT_EQ(run.exitCode, 0) << run.standardError << stitchLog;
    EXPECT_NE(stitchLog.find("wrote standard output (480x240, blended): 3 frames in"),
              std::string::npos)
        << stitchLog;
    for (int i = 0; i < 3; ++i) {
        const Image panorama = readImage(folder.file("panorama-" + std::to_string(i + 1) + ".png"));
        ASSERT_EQ(panorama.width, 480);
        ASSERT_EQ(panorama.height, 240);
        EXPECT_GE(recorded("frame " + std::to_string(i),
                           psnr(panorama, makeTestScene(480, 240, kPhases[i]))),
                  kPipelinePsnr)
            << "panorama " << i;
        EXPECT_LT(psnr(panorama, makeTestScene(480, 240, kPhases[(i + 1) % 3])), 30.0)
            << "panorama " << i << " shows another frame";
    }
    EXPECT_EQ(folder.listing(),
              "camera-1.png camera-2.png camera-3.png panorama-1.png panorama-2.png "
              "panorama-3.png stitch.log");
}

// The pipeline as the help and the README write it, with pipefail and yuv420p: a stitch that
// fails fails the whole pipeline, and the video that a good one makes is 4:2:0, which every
// player takes.
TEST_F(Pipeline, DocumentedPipelineFailsWithTheStitchAndEncodesYuv420) {
    for (int i = 0; i < 3; ++i) {
        writeCameraFrame("camera-" + std::to_string(i + 1) + ".png", 480, 240, kPhases[i],
                         kSmallCalibration, 480, 240);
    }
    RunSettings settings;
    settings.workingFolder = folder.path();
    const struct {
        const char* name;
        std::string calibration;
        bool succeeds;
    } cases[] = {{"good calibration", kSmallCalibration, true},
                 {"calibration refused", "2_118_120", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script =
            "set -o pipefail\n"
            "ffmpeg -v error -framerate 5 -i camera-%d.png -f rawvideo -pix_fmt bgr24 - |\n"
            "  " +
            std::string(kStitchProgram) + " --raw 480x240 -i - -o - -c " + c.calibration +
            " --quiet |\n"
            "  ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s 480x240 -r 5 -i - "
            "-pix_fmt yuv420p panorama.mp4\n";
        const RunResult run = runProgram({"/bin/bash", "-c", script}, settings);
        if (!c.succeeds) {
            EXPECT_NE(run.exitCode, 0) << run.standardError;
            EXPECT_NE(run.standardError.find("calibration"), std::string::npos)
                << run.standardError;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const RunResult probe =
            runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=pix_fmt,nb_frames", "-of", "csv=p=0", folder.file("panorama.mp4")});
        EXPECT_EQ(probe.standardOutput, "yuv420p,3\n") << probe.standardError;
    }
}

}  // namespace
