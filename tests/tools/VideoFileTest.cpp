// vantorix-stitch with video files, run as a user runs it: a two-second H.264 clip of
// simulated camera frames with an AAC sound track (and a subtitle track to leave out) in, a
// 360 video out. What comes out is read back independently: libavformat for the streams, the
// packets and the side data, a box walker of the test's own for the MP4 boxes, ffmpeg for the
// decoded pictures, which are compared with the raw-pipe panoramas of the same decoded frames.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "MediaProbe.h"
#include "ToolFixture.h"

namespace {

constexpr int kClipFrames = 50;  // 2 s at 25 fps
constexpr size_t kCameraFrameBytes = static_cast<size_t>(kCameraWidth) * kCameraHeight * 3;
// The panorama of a 960 x 480 frame is 960 x 480 too.
constexpr size_t kPanoramaBytes = kCameraFrameBytes;
// At --crf 18 against the raw-pipe panorama: measured 38.6 to 38.9 dB with libx264. Most of
// the loss is yuv420p's halved colour on this saturated scene (41.4 dB with lossless coding);
// another frame's panorama scores below 25.
constexpr double kEncodedPsnr = 38.0;

const char kSphericalXmpUuid[] = "\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd";

class VideoFile : public ToolTest {
protected:
    // camera.mp4: ten scenes a fifth of a second each (the scene turns 36 degrees from one to
    // the next), an AAC tone and a subtitle track.
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            writeCameraFrame("camera-" + std::to_string(i) + ".png", 960, 480, 36.0 * i);
        }
        writeFile(folder.file("words.srt"), "1\n00:00:00,000 --> 00:00:01,500\nfront lens\n");
        ffmpeg(
            "-framerate 5 -i camera-%d.png -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-i words.srt -map 0:v -map 1:a -map 2:s -r 25 -t 2 -c:v libx264 -crf 12 "
            "-pix_fmt yuv420p -c:a aac -b:a 96k -c:s mov_text camera.mp4");
    }

    void ffmpeg(const std::string& arguments) {
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult run = runShell("ffmpeg -nostdin -v error -y " + arguments, settings);
        ASSERT_EQ(run.exitCode, 0) << arguments << "\n" << run.standardError;
    }

    // The decoded pictures of a video file as BGR24, through ffmpeg: each coded frame once,
    // whatever gaps its timestamps leave.
    std::vector<Image> decoded(const std::string& name, int width, int height) {
        ffmpeg("-i " + name + " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + name + ".bgr");
        return rawFrames(fileContent(folder.file(name + ".bgr")), width, height);
    }

    // The raw-pipe panoramas of camera.mp4's frames as ffmpeg decodes them.
    std::vector<Image> rawPipePanoramas() {
        ffmpeg("-i camera.mp4 -f rawvideo -pix_fmt bgr24 camera.bgr");
        const RunResult run = stitch({"--raw", "960x480", "-i", folder.file("camera.bgr"), "-o",
                                      folder.file("panorama.bgr"), "-c", kCameraCalibration, "-q"});
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        return rawFrames(fileContent(folder.file("panorama.bgr")), kCameraWidth, kCameraHeight);
    }

    RunResult stitchVideo(const std::string& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {
            "-i", folder.file("camera.mp4"), "-o", folder.file(output), "-c", kCameraCalibration};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return stitch(arguments);
    }
};

// The input's sound packets from `from` to `to` seconds (all when not given), byte for byte,
// each `from` seconds earlier. A clip whose sound begins after its picture starts with a gap
// that MP4 files state in the movie's time scale, thousandths of a second: the one tolerance.
void expectSameSound(const ProbedStream& output, const ProbedStream& input,
                     std::optional<double> start = std::nullopt, double to = 0.0) {
    const double from = start.value_or(-1e9);
    const double shift = start.value_or(0.0);
    const double tolerance = start.has_value() ? 1e-3 : 1e-9;
    if (!start.has_value()) {
        to = 1e9;
    }
    std::vector<const ProbedPacket*> expected;
    for (const ProbedPacket& packet : input.packets) {
        if (packet.pts >= from - 1e-9 && packet.pts < to - 1e-9) {
            expected.push_back(&packet);
        }
    }
    ASSERT_EQ(output.packets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(output.packets[i].bytes == expected[i]->bytes) << "audio packet " << i;
        EXPECT_NEAR(output.packets[i].pts, expected[i]->pts - shift, tolerance)
            << "audio packet " << i;
    }
}

TEST_F(VideoFile, ClipToMp4KeepsTimingSoundOrderAndMarksIt360) {
    const RunResult run = stitchVideo("panorama.mp4", {"--crf", "18"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("wrote " + folder.file("panorama.mp4") +
                                     " (960x480, blended, h264, 1 audio): 50 frames in"),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("left out stream #2 (subtitle, mov_text)"), std::string::npos)
        << run.standardError;
    // Each stage's busy time, as seconds and as a share of the run.
    const size_t stages = run.standardError.find("busy time per stage over ");
    ASSERT_NE(stages, std::string::npos) << run.standardError;
    const std::string stageLine =
        run.standardError.substr(stages, run.standardError.find('\n', stages) - stages);
    for (const char* stage :
         {": decode ", ", convert ", ", stitch ", ", convert back ", ", encode "}) {
        const size_t at = stageLine.find(stage);
        ASSERT_NE(at, std::string::npos) << stage << " in " << stageLine;
        double seconds = -1.0;
        int percent = -1;
        EXPECT_EQ(std::sscanf(stageLine.c_str() + at + std::strlen(stage), "%lf s (%d%%)", &seconds,
                              &percent),
                  2)
            << stageLine;
        EXPECT_GE(seconds, 0.0) << stage;
        EXPECT_GE(percent, 0) << stage;
    }

    const std::vector<ProbedStream> input = probeMedia(folder.file("camera.mp4"));
    const std::vector<ProbedStream> output = probeMedia(folder.file("panorama.mp4"));
    ASSERT_EQ(output.size(), 2u) << "video and sound only";
    const ProbedStream& video = *streamsOf(output, "video").at(0);
    const ProbedStream& inputVideo = *streamsOf(input, "video").at(0);
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 960);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.packets.size(), static_cast<size_t>(kClipFrames));
    EXPECT_EQ(video.packets.size(), inputVideo.packets.size());
    EXPECT_DOUBLE_EQ(video.frameRate, inputVideo.frameRate);
    EXPECT_NEAR(video.duration, inputVideo.duration, 1e-3);
    EXPECT_NEAR(video.duration, 2.0, 1e-3);
    expectSameSound(*streamsOf(output, "audio").at(0), *streamsOf(input, "audio").at(0));

    // The metadata, as libavformat reads it and as boxes in the file.
    EXPECT_EQ(video.projection, std::optional<int>(AV_SPHERICAL_EQUIRECTANGULAR));
    EXPECT_EQ(video.stereo, std::optional<int>(AV_STEREO3D_2D));
    const std::string file = fileContent(folder.file("panorama.mp4"));
    const std::string entry = "moov/trak:vide/mdia/minf/stbl/stsd/avc1/";
    EXPECT_TRUE(findBox(file, entry + "sv3d/svhd").has_value());
    EXPECT_TRUE(findBox(file, entry + "sv3d/proj/prhd").has_value());
    EXPECT_TRUE(findBox(file, entry + "sv3d/proj/equi").has_value());
    const std::optional<std::string> stereo = findBox(file, entry + "st3d");
    ASSERT_TRUE(stereo.has_value());
    EXPECT_EQ(*stereo, std::string("\0\0\0\0\0", 5)) << "version, flags, mono";
    const std::optional<std::string> xmp = findBox(file, "moov/trak:vide/uuid");
    ASSERT_TRUE(xmp.has_value());
    EXPECT_EQ(xmp->substr(0, 16), std::string(kSphericalXmpUuid, 16));
    for (const char* property :
         {"<GSpherical:Spherical>true</GSpherical:Spherical>",
          "<GSpherical:Stitched>true</GSpherical:Stitched>",
          "<GSpherical:StitchingSoftware>Vantorix</GSpherical:StitchingSoftware>",
          "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"}) {
        EXPECT_NE(xmp->find(property), std::string::npos) << property << " in\n" << *xmp;
    }

    // Every frame within the encoder's loss of its raw-pipe panorama, in the input's order.
    const std::vector<Image> expected = rawPipePanoramas();
    const std::vector<Image> actual = decoded("panorama.mp4", 960, 480);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kClipFrames));
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_GE(recorded("crf18_frame" + std::to_string(i), psnr(actual[i], expected[i])),
                  kEncodedPsnr)
            << "frame " << i;
    }
    EXPECT_LT(psnr(actual[10], expected[0]), 25.0) << "the scenes differ";
}

TEST_F(VideoFile, PartOfAClipStartsWhereAskedWithItsSound) {
    // 0.4 s in, 0.8 s long: frames 10 to 29 of the input, the sound of that time.
    const RunResult run = stitchVideo("part.mp4", {"--start", "0.4", "--duration", "0.8"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::vector<ProbedStream> input = probeMedia(folder.file("camera.mp4"));
    const std::vector<ProbedStream> output = probeMedia(folder.file("part.mp4"));
    const ProbedStream& video = *streamsOf(output, "video").at(0);
    ASSERT_EQ(video.packets.size(), 20u);
    EXPECT_NEAR(video.duration, 0.8, 1e-3);
    expectSameSound(*streamsOf(output, "audio").at(0), *streamsOf(input, "audio").at(0), 0.4, 1.2);

    const std::vector<Image> expected = rawPipePanoramas();
    const std::vector<Image> actual = decoded("part.mp4", 960, 480);
    ASSERT_EQ(actual.size(), 20u);
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_GE(psnr(actual[i], expected[i + 10]), kEncodedPsnr - 6.0) << "frame " << i;
    }

    // --frames counts frames: 7 from the start.
    const RunResult counted = stitchVideo("counted.mp4", {"--frames", "7", "--no-audio"});
    ASSERT_EQ(counted.exitCode, 0) << counted.standardError;
    const std::vector<ProbedStream> seven = probeMedia(folder.file("counted.mp4"));
    ASSERT_EQ(seven.size(), 1u) << "--no-audio leaves the sound out";
    EXPECT_EQ(seven[0].packets.size(), 7u);
}

TEST_F(VideoFile, SeparatePanoramasGetNoSphericalMetadata) {
    const RunResult run = stitchVideo("separate.mp4", {"--mode", "separate", "--no-audio"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("two separate panoramas get no 360 metadata"),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("left out streams #1 (audio, aac) (--no-audio), #2"),
              std::string::npos)
        << run.standardError;
    const std::vector<ProbedStream> output = probeMedia(folder.file("separate.mp4"));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].packets.size(), static_cast<size_t>(kClipFrames));
    EXPECT_FALSE(output[0].projection.has_value());
    EXPECT_FALSE(output[0].stereo.has_value());
    const std::string file = fileContent(folder.file("separate.mp4"));
    EXPECT_FALSE(findBox(file, "moov/trak:vide/mdia/minf/stbl/stsd/avc1/sv3d").has_value());
    EXPECT_FALSE(findBox(file, "moov/trak:vide/mdia/minf/stbl/stsd/avc1/st3d").has_value());
    EXPECT_FALSE(findBox(file, "moov/trak:vide/uuid").has_value());
}

struct ContainerCase {
    const char* output;
    std::vector<std::string> extra;
    const char* codec;
    const char* tag;  // "" where the container has no codec tags
    bool sampleEntryBoxes;
    bool xmpBox;
    bool sideData;     // read back by libavformat
    const char* note;  // on standard error, "" for none
};

TEST_F(VideoFile, ContainersAndCodecsCarryWhatTheyCan) {
    const ContainerCase cases[] = {
        {"hevc.mp4", {"--codec", "hevc"}, "hevc", "hvc1", true, true, true, ""},
        // libavformat reads the XMP box of a MOV file as spherical side data.
        {"clip.mov",
         {},
         "h264",
         "avc1",
         false,
         true,
         true,
         "a mov file gets no sv3d/st3d boxes from these libraries"},
        {"clip.mkv", {}, "h264", "", false, false, true, ""},
        // 4100 x 2050: beyond H.264's levels, so HEVC without being asked.
        {"wide.mp4",
         {"--height", "2050", "--preset", "ultrafast"},
         "hevc",
         "hvc1",
         true,
         true,
         true,
         "the panorama is 4100 pixels wide, more than many H.264 decoders (hardware ones above "
         "all) take: encoding HEVC"},
    };
    for (const ContainerCase& container : cases) {
        std::vector<std::string> extra = container.extra;
        extra.insert(extra.end(), {"--frames", "3"});
        const RunResult run = stitchVideo(container.output, extra);
        ASSERT_EQ(run.exitCode, 0) << container.output << "\n" << run.standardError;
        if (*container.note != '\0') {
            EXPECT_NE(run.standardError.find(container.note), std::string::npos)
                << container.output << "\n"
                << run.standardError;
        }
        const std::vector<ProbedStream> output = probeMedia(folder.file(container.output));
        ASSERT_EQ(output.size(), 2u) << container.output;
        const ProbedStream& video = *streamsOf(output, "video").at(0);
        EXPECT_EQ(video.codec, container.codec) << container.output;
        EXPECT_EQ(video.packets.size(), 3u) << container.output;
        if (*container.tag != '\0') {
            EXPECT_EQ(video.tag, container.tag) << container.output;
        }
        EXPECT_EQ(video.projection.has_value(), container.sideData) << container.output;
        const std::string file = fileContent(folder.file(container.output));
        const std::string entry = std::string("moov/trak:vide/mdia/minf/stbl/stsd/") +
                                  (video.codec == "hevc" ? "hvc1" : "avc1") + "/";
        EXPECT_EQ(findBox(file, entry + "sv3d/svhd").has_value(), container.sampleEntryBoxes)
            << container.output;
        EXPECT_EQ(findBox(file, entry + "st3d").has_value(), container.sampleEntryBoxes)
            << container.output;
        EXPECT_EQ(findBox(file, "moov/trak:vide/uuid").has_value(), container.xmpBox)
            << container.output;
        // The whole file decodes without a complaint.
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult decode =
            runShell("ffmpeg -nostdin -v error -i " + std::string(container.output) + " -f null -",
                     settings);
        EXPECT_EQ(decode.exitCode, 0) << container.output;
        EXPECT_EQ(decode.standardError, "") << container.output;
    }
}

// A FIFO that another program reads: a Matroska stream goes through whole; MP4, whose index
// is written back at the end, is refused before any work (before the FIFO is even opened, so
// the shell opens it once, read-write, which never waits, to let the reader go), and the FIFO
// stays a FIFO.
TEST_F(VideoFile, AFifoTakesAStreamButNoMp4) {
    const struct {
        const char* fifo;
        int exitCode;
        const char* message;  // "" for none
    } cases[] = {
        {"stream.mkv", 0, ""},
        {"stream.mp4", 6,
         "\": an MP4 file is finished by going back into it, which a pipe or FIFO cannot do"},
    };
    for (const auto& target : cases) {
        SCOPED_TRACE(target.fifo);
        const std::string fifo = folder.file(target.fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string received = folder.file(std::string("received-") + target.fifo);
        const RunResult run =
            runShell("cat '" + fifo + "' > '" + received + "' & '" + kStitchProgram + "' -i '" +
                     folder.file("camera.mp4") + "' -o '" + fifo + "' -c " + kCameraCalibration +
                     " --frames 10 -q; status=$?; : 3<> '" + fifo + "'; wait; exit $status");
        EXPECT_EQ(run.exitCode, target.exitCode) << run.standardError;
        struct stat status {};
        ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        if (target.exitCode != 0) {
            EXPECT_NE(run.standardError.find(target.message), std::string::npos)
                << run.standardError;
            EXPECT_EQ(fileContent(received), "");
            continue;
        }
        const std::vector<ProbedStream> streams = probeMedia(received);
        ASSERT_EQ(streams.size(), 2u);
        const ProbedStream& video = *streamsOf(streams, "video").at(0);
        EXPECT_EQ(video.packets.size(), 10u);
        EXPECT_EQ(video.projection, std::optional<int>(AV_SPHERICAL_EQUIRECTANGULAR));
        const RunResult decode =
            runShell("ffmpeg -nostdin -v error -i '" + received + "' -f null -");
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.standardError, "");
    }
}

// A FIFO that nobody reads: opening it would wait for a reader for ever, so MP4 and MOV,
// which a FIFO cannot take anyway, are refused before it is opened (timeout only guards the
// test against the hang).
TEST_F(VideoFile, AFifoWithNoReaderIsRefusedAtOnceForMp4) {
    for (const char* name : {"lonely.mp4", "lonely.mov"}) {
        SCOPED_TRACE(name);
        const std::string fifo = folder.file(name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const RunResult run = runShell("timeout 20 '" + std::string(kStitchProgram) + "' -i '" +
                                       folder.file("camera.mp4") + "' -o '" + fifo + "' -c " +
                                       kCameraCalibration + " -q");
        EXPECT_EQ(run.exitCode, 6) << run.standardError;
        EXPECT_NE(run.standardError.find("error: cannot write \"" + fifo + "\": a"),
                  std::string::npos)
            << run.standardError;
        EXPECT_NE(run.standardError.find(" file is finished by going back into it, which a pipe "
                                         "or FIFO cannot do"),
                  std::string::npos)
            << run.standardError;
    }
}

// Inputs in other containers and codecs, elementary streams without a container's timing
// included: the frame size, the rate and every frame come from the stream; a sound track
// comes along byte for byte.
TEST_F(VideoFile, AnyContainerAndCodecFFmpegDecodes) {
    ffmpeg(
        "-i camera.mp4 -map 0:v -map 0:a -c:v libx265 -crf 12 -x265-params log-level=error "
        "-c:a copy camera.mkv");
    ffmpeg("-i camera.mp4 -map 0:v -map 0:a -c copy camera.mov");
    ffmpeg("-i camera.mp4 -map 0:v -c:v copy -bsf:v h264_mp4toannexb camera.h264");
    ffmpeg("-i camera.mp4 -map 0:v -c:v libx265 -crf 12 -x265-params log-level=error camera.hevc");
    const struct {
        const char* input;
        bool sound;
    } inputs[] = {
        {"camera.mkv", true}, {"camera.mov", true}, {"camera.h264", false}, {"camera.hevc", false}};
    const std::vector<Image> expected = rawPipePanoramas();
    ASSERT_EQ(expected.size(), static_cast<size_t>(kClipFrames));
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.input);
        const std::string output = std::string("from-") + input.input + ".mp4";
        const RunResult run = stitch({"-i", folder.file(input.input), "-o", folder.file(output),
                                      "-c", kCameraCalibration, "--crf", "18", "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const std::vector<ProbedStream> streams = probeMedia(folder.file(output));
        ASSERT_EQ(streams.size(), input.sound ? 2u : 1u);
        const ProbedStream& video = *streamsOf(streams, "video").at(0);
        EXPECT_EQ(video.width, 960);
        EXPECT_EQ(video.height, 480);
        EXPECT_EQ(video.packets.size(), static_cast<size_t>(kClipFrames));
        EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
        EXPECT_NEAR(video.duration, 2.0, 1e-3);
        if (input.sound) {
            const std::vector<ProbedStream> source = probeMedia(folder.file(input.input));
            expectSameSound(*streamsOf(streams, "audio").at(0), *streamsOf(source, "audio").at(0));
        }
        // Two codings on the way lose more than one; each frame is still its own scene.
        const std::vector<Image> actual = decoded(output, 960, 480);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); i += 7) {
            EXPECT_GE(psnr(actual[i], expected[i]), 32.0) << "frame " << i;
        }
    }
}

}  // namespace
