// The messages of the tools where the libraries underneath say something else or nothing.
// Failures:
// a container that cannot hold the video codec, a picture size no decoder takes (the y4m
// demuxer answers "Device or resource busy"), a full device, where no byte of a video reached
// the file although the encoder had taken dozens of frames, and a PNG or JPEG write that libpng
// calls only "Write Error" and libjpeg "out of disk space?" whatever the reason. The full device is
// a node made in the scratch folder (root only; the cases that need it say so and are skipped
// elsewhere). Notes: a container that carries no 360 metadata at all, and a video marked to be
// shown turned.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "MediaProbe.h"
#include "ToolFixture.h"

namespace {

class ToolMessages : public ToolTest {
protected:
    void SetUp() override {
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult made = runShell(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=480x240:rate=25 -t 3 "
            "-c:v libx264 -pix_fmt yuv420p clip.mp4 && ffmpeg -nostdin -v error -i "
            "clip.mp4 -f rawvideo -pix_fmt bgr24 clip.bgr && ffmpeg -nostdin -v error "
            "-i clip.mp4 -c copy -metadata:s:v rotate=90 turned.mp4",
            settings);
        ASSERT_EQ(made.exitCode, 0) << made.standardError;
        writeFile(
            folder.file("huge.y4m"),
            "YUV4MPEG2 W100000 H50000 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(64, 'x'));
        writeCameraFrame("frame.png", 480, 240);
        // /dev/full's numbers: every write fails with ENOSPC.
        fullDevice = mknod(folder.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
        if (fullDevice) {
            for (const char* name : {"full.mkv", "full.png", "full.jpg", "full.bgr"}) {
                EXPECT_EQ(symlink("full", folder.file(name).c_str()), 0);
            }
        }
    }

    bool fullDevice = false;
};

TEST_F(ToolMessages, EachFailureSaysWhatHappened) {
    const struct {
        const char* name;
        bool needsFullDevice;
        std::vector<std::string> command;  // "@name" for a file of the folder
        int exitCode;
        const char* message;
    } cases[] = {
        {"WebM takes no H.264",
         false,
         {kStitchProgram, "-i", "@clip.mp4", "-o", "@clip.webm"},
         2,
         "error: a webm file cannot hold h264 video: WebM takes only VP8, VP9 and AV1, which this "
         "tool does not encode; write .mkv"},
        {"a picture size no decoder takes",
         false,
         {kStitchProgram, "-i", "@huge.y4m", "-o", "@huge.mp4"},
         3,
         "error: cannot read \"@huge.y4m\" as a video: Picture size 100000x50000 is invalid\n"},
        {"a full device takes no byte of the video",
         true,
         {kStitchProgram, "-i", "@clip.mp4", "-o", "@full.mkv", "-q"},
         6,
         "error: cannot write \"@full.mkv\": No space left on device (nothing was written to "
         "it)\n"},
        {"a full device takes no raw frame",
         true,
         {kStitchProgram, "--raw", "480x240", "-i", "@clip.bgr", "-o", "@full.bgr", "-q"},
         6,
         "error: cannot write the output: No space left on device before any frame was "
         "written\n"},
        {"a PNG panorama on a full device",
         true,
         {kStitchProgram, "-i", "@frame.png", "-o", "@full.png"},
         6,
         "error: cannot write \"@full.png\": No space left on device\n"},
        {"a simulated frame on a full device",
         true,
         {kSimulateProgram, "--sample", "-o", "@full.png", "--size", "480x240"},
         6,
         "error: cannot write \"@full.png\": No space left on device\n"},
        {"a JPEG panorama on a full device",
         true,
         {kStitchProgram, "-i", "@frame.png", "-o", "@full.jpg"},
         6,
         "error: cannot write \"@full.jpg\": No space left on device\n"},
        {"a simulated JPEG frame on a full device",
         true,
         {kSimulateProgram, "--sample", "-o", "@full.jpg", "--size", "480x240"},
         6,
         "error: cannot write \"@full.jpg\": No space left on device\n"},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        if (failure.needsFullDevice && !fullDevice) {
            std::printf("skipped \"%s\": no device node can be made here (not root)\n",
                        failure.name);
            continue;
        }
        std::vector<std::string> command;
        for (const std::string& argument : failure.command) {
            command.push_back(argument[0] == '@' ? folder.file(argument.substr(1)) : argument);
        }
        if (command[0] == kStitchProgram) {
            command.insert(command.end(), {"-c", kCameraCalibration});
        }
        const RunResult run = runProgram(command);
        EXPECT_EQ(run.exitCode, failure.exitCode) << run.standardError;
        std::string message = failure.message;
        for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@')) {
            message.replace(at, 1, folder.path() + "/");
        }
        EXPECT_NE(run.standardError.find(message), std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardError.find("[IMGUTILS"), std::string::npos) << run.standardError;
    }
}

TEST_F(ToolMessages, NotesSayWhatAFileWillNotCarry) {
    const struct {
        const char* input;
        const char* output;
        const char* note;
        bool projection;  // what libavformat reads back as spherical side data
    } cases[] = {
        {"clip.mp4", "flat.ts",
         "a mpegts file holds no 360 metadata at all (no sv3d/st3d boxes, no XMP box, no "
         "projection element): players show it as a flat picture; .mp4, .mov and .mkv files "
         "carry it\n",
         false},
        {"clip.mp4", "flat.avi", "a avi file holds no 360 metadata at all", false},
        {"clip.mp4", "flat.flv", "a flv file holds no 360 metadata at all", false},
        {"clip.mp4", "round.mkv",
         "a matroska file gets no sv3d/st3d boxes from these libraries (only MP4 does); its "
         "projection element marks it as 360\n",
         true},
        // av_display_rotation_get's angle: counterclockwise.
        {"turned.mp4", "turned.mkv",
         "\"@turned.mp4\" asks players to turn its picture 90 degrees counterclockwise (its "
         "display matrix); the frames are stitched as stored, as the calibration describes them, "
         "and the panorama carries no turn\n",
         true},
    };
    for (const auto& noted : cases) {
        SCOPED_TRACE(noted.output);
        const RunResult run = stitch({"-i", folder.file(noted.input), "-o",
                                      folder.file(noted.output), "-c", kCameraCalibration});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        std::string note = noted.note;
        const size_t at = note.find('@');
        if (at != std::string::npos) {
            note.replace(at, 1, folder.path() + "/");
        }
        EXPECT_NE(run.standardError.find("vantorix-stitch: " + note), std::string::npos)
            << run.standardError;
        const std::vector<ProbedStream> streams = probeMedia(folder.file(noted.output));
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streamsOf(streams, "video").at(0)->projection.has_value(), noted.projection);
    }
}

}  // namespace
