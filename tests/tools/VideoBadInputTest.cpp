// vantorix-stitch with video files that cannot be stitched whole, and with outputs that cannot
// be written: one message that names the problem (and the frame, for damage inside a clip),
// the documented exit code and no output file, unless the user asked to keep the frames before
// the damage. Ctrl-C in the middle of a clip finishes a file that plays. The damage is placed
// with the clip's own packet bytes, found in the file by the test, so the frame it hits is
// known without the tool.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/spherical.h>
}

#include "MediaProbe.h"
#include "ToolFixture.h"

namespace {

constexpr int kClipFrames = 50;  // 2 s at 25 fps, no B-frames: packet n is frame n + 1
constexpr int kCutInPacket = 20;
constexpr int kDamagedPacket = 30;

struct BadVideo {
    const char* name;
    std::vector<std::string> arguments;  // "@name" stands for the file name in the folder
    int exitCode;
    std::vector<std::string> messages;  // all on standard error; "@name" as above
};

// The same command as root, without the privilege to ignore file permissions, so that a
// read-only folder is read-only for it too.
std::vector<std::string> withoutPermissionOverride(std::vector<std::string> command) {
    if (geteuid() != 0) {
        return command;
    }
    const std::vector<std::string> prefix = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                             "--bounding-set=-dac_override,-dac_read_search", "--"};
    command.insert(command.begin(), prefix.begin(), prefix.end());
    return command;
}

class VideoBadInput : public ToolTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            writeCameraFrame("camera-" + std::to_string(i) + ".png", 960, 480, 72.0 * i);
        }
        ffmpeg(
            "-framerate 2.5 -i camera-%d.png -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-r 25 -t 2 -c:v libx264 -bf 0 -crf 12 -pix_fmt yuv420p -c:a aac -b:a 96k "
            "-movflags +faststart clip.mp4");
        ffmpeg("-f lavfi -i sine=frequency=440 -t 1 -c:a aac sound.m4a");
        ffmpeg("-i clip.mp4 -frames:v 3 -vf scale=960:320 -an -c:v libx264 wide.mp4");
        writeFile(folder.file("text.mp4"), "not a video at all\n");

        const std::string clip = fileContent(folder.file("clip.mp4"));
        const std::vector<ProbedStream> streams = probeMedia(folder.file("clip.mp4"));
        ASSERT_FALSE(streams.empty());
        const std::vector<ProbedPacket>& packets = streamsOf(streams, "video").at(0)->packets;
        ASSERT_EQ(packets.size(), static_cast<size_t>(kClipFrames));
        // Cut half way into a packet; scramble the middle third of another one.
        const std::string& cutPacket = packets[kCutInPacket].bytes;
        const size_t cutAt = clip.find(cutPacket);
        ASSERT_NE(cutAt, std::string::npos);
        writeFile(folder.file("cut.mp4"), clip.substr(0, cutAt + cutPacket.size() / 2));
        const std::string& damagedPacket = packets[kDamagedPacket].bytes;
        const size_t damagedAt = clip.find(damagedPacket);
        ASSERT_NE(damagedAt, std::string::npos);
        std::string damaged = clip;
        for (size_t i = damagedPacket.size() / 3; i < 2 * damagedPacket.size() / 3; ++i) {
            damaged[damagedAt + i] = static_cast<char>((i * 37 + 11) & 0xFF);
        }
        writeFile(folder.file("damaged.mp4"), damaged);

        writeFile(folder.file("old.mp4"), "an earlier result");
        ASSERT_EQ(mkdir(folder.file("locked").c_str(), 0555), 0);
        inputs = folder.listing();
    }

    void TearDown() override { chmod(folder.file("locked").c_str(), 0755); }

    void ffmpeg(const std::string& arguments) {
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult run = runShell("ffmpeg -nostdin -v error -y " + arguments, settings);
        ASSERT_EQ(run.exitCode, 0) << arguments << "\n" << run.standardError;
    }

    std::string resolved(const std::string& text) const {
        std::string result;
        for (size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '@') {
                result += text[at];
                continue;
            }
            size_t end = at + 1;
            while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != ':' &&
                   text[end] != ',') {
                ++end;
            }
            result += folder.file(text.substr(at + 1, end - at - 1));
            at = end - 1;
        }
        return result;
    }

    RunResult stitchVideo(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {kStitchProgram};
        for (const std::string& argument : arguments) {
            command.push_back(resolved(argument));
        }
        command.insert(command.end(), {"-c", kCameraCalibration});
        return runProgram(withoutPermissionOverride(command));
    }

    // The decoded pictures of a video file in the folder as BGR24, through ffmpeg.
    std::vector<Image> decoded(const std::string& name) {
        ffmpeg("-i " + name + " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + name + ".bgr");
        const std::string bytes = fileContent(folder.file(name + ".bgr"));
        std::remove(folder.file(name + ".bgr").c_str());
        return rawFrames(bytes, kCameraWidth, kCameraHeight);
    }

    // long.mp4: 12 s of the five scenes over and over, far more than is stitched before a
    // signal; and the folder out/ for the output alone, so that a wait for its bytes watches
    // it and not the input.
    void writeLongClip() {
        ffmpeg(
            "-loop 1 -framerate 2.5 -i camera-%d.png -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -r 25 -t 12 -c:v libx264 -preset ultrafast "
            "-pix_fmt yuv420p -c:a aac long.mp4");
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    }

    // The number that follows `note` in `messages`; -1 when the note is not there.
    static long countAfter(const std::string& messages, const std::string& note) {
        const size_t at = messages.find(note);
        return at == std::string::npos
                   ? -1
                   : std::strtol(messages.c_str() + at + note.size(), nullptr, 10);
    }

    // The whole file decodes without a complaint.
    void expectPlays(const std::string& name) {
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult decode =
            runShell("ffmpeg -nostdin -v error -i " + name + " -f null -", settings);
        EXPECT_EQ(decode.exitCode, 0) << name;
        EXPECT_EQ(decode.standardError, "") << name;
    }

    std::string inputs;
};

TEST_F(VideoBadInput, EachFailureNamesItsCauseAndLeavesNoFile) {
    const BadVideo cases[] = {
        {"not a video",
         {"-i", "@text.mp4", "-o", "@pano.mp4"},
         3,
         {"error: cannot read \"@text.mp4\" as a video: "}},
        {"missing input",
         {"-i", "@missing.mp4", "-o", "@pano.mp4"},
         3,
         {"error: cannot read \"@missing.mp4\" as a video: No such file or directory"}},
        {"no video stream",
         {"-i", "@sound.m4a", "-o", "@pano.mp4"},
         3,
         {"error: \"@sound.m4a\" holds no video stream"}},
        {"cut short",
         {"-i", "@cut.mp4", "-o", "@pano.mp4"},
         3,
         {"error: frame 21 of \"@cut.mp4\": ",
          "; 20 frames before it were stitched, and @pano.mp4 was not kept (--keep-partial keeps "
          "them)\n"}},
        // An earlier file of the output's name stays as it was.
        {"damaged, --strict",
         {"-i", "@damaged.mp4", "-o", "@old.mp4", "--strict"},
         3,
         {"error: frame 31 of \"@damaged.mp4\": ", "; 30 frames before it were stitched, and "}},
        {"unknown codec",
         {"-i", "@clip.mp4", "-o", "@pano.mp4", "--codec", "vp9"},
         2,
         {"error: --codec: \"vp9\" is not h264 or hevc"}},
        {"missing folder",
         {"-i", "@clip.mp4", "-o", "@nowhere/pano.mp4"},
         6,
         {"error: cannot create output \"@nowhere/pano.mp4\": No such file or directory"}},
        {"read-only folder",
         {"-i", "@clip.mp4", "-o", "@locked/pano.mp4"},
         6,
         {"error: cannot create output \"@locked/pano.mp4\": Permission denied"}},
    };
    for (const BadVideo& bad : cases) {
        SCOPED_TRACE(bad.name);
        const RunResult run = stitchVideo(bad.arguments);
        EXPECT_EQ(run.exitCode, bad.exitCode) << run.standardError;
        for (const std::string& message : bad.messages) {
            EXPECT_NE(run.standardError.find(resolved(message)), std::string::npos)
                << "no \"" << resolved(message) << "\" in\n"
                << run.standardError;
        }
        EXPECT_EQ(folder.listing(), inputs) << "files left behind";
        EXPECT_EQ(runShell("ls -A " + folder.file("locked")).standardOutput, "");
        EXPECT_EQ(fileContent(folder.file("old.mp4")), "an earlier result");
    }
}

TEST_F(VideoBadInput, KeepPartialKeepsTheFramesBeforeTheDamage) {
    const struct {
        const char* input;
        int keptFrames;
    } cases[] = {{"cut.mp4", kCutInPacket}, {"damaged.mp4", kDamagedPacket}};
    RunResult whole = stitchVideo({"-i", "@clip.mp4", "-o", "@whole.mp4", "--crf", "18"});
    ASSERT_EQ(whole.exitCode, 0) << whole.standardError;
    const std::vector<Image> wholePanoramas = decoded("whole.mp4");
    ASSERT_EQ(wholePanoramas.size(), static_cast<size_t>(kClipFrames));
    for (const auto& partial : cases) {
        SCOPED_TRACE(partial.input);
        const RunResult run =
            stitchVideo({"-i", std::string("@") + partial.input, "-o", "@kept.mp4", "--crf", "18",
                         "--keep-partial", "--strict"});
        EXPECT_EQ(run.exitCode, 3) << run.standardError;
        const std::string kept = std::to_string(partial.keptFrames) +
                                 " frames before it were stitched, and " + folder.file("kept.mp4") +
                                 " keeps them (--keep-partial)\n";
        EXPECT_NE(run.standardError.find(kept), std::string::npos) << run.standardError;

        const std::vector<ProbedStream> output = probeMedia(folder.file("kept.mp4"));
        ASSERT_EQ(output.size(), 2u) << "video and sound";
        const ProbedStream& video = *streamsOf(output, "video").at(0);
        EXPECT_EQ(video.packets.size(), static_cast<size_t>(partial.keptFrames));
        EXPECT_NEAR(video.duration, partial.keptFrames / 25.0, 1e-3);
        EXPECT_EQ(video.projection, std::optional<int>(AV_SPHERICAL_EQUIRECTANGULAR));
        expectPlays("kept.mp4");
        // The frames kept are the clip's first ones, as the whole clip stitches them.
        const std::vector<Image> panoramas = decoded("kept.mp4");
        ASSERT_EQ(panoramas.size(), static_cast<size_t>(partial.keptFrames));
        for (size_t i = 0; i < panoramas.size(); ++i) {
            EXPECT_GE(psnr(panoramas[i], wholePanoramas[i]), 40.0) << "frame " << i;
        }
        std::remove(folder.file("kept.mp4").c_str());
    }
}

// 20 kB of noise in the middle of a 90-frame clip: the damage is concealed as ffmpeg conceals
// it, so there are as many panoramas as ffmpeg decodes frames, at the input's own timestamps
// (a frame left out leaves a gap, which players fill with the frame before it), the damage is
// counted in a warning and the summary, and the exit code is 0. --strict stops at the first
// damaged frame, as before.
TEST_F(VideoBadInput, DamageInsideAClipIsConcealedAndCounted) {
    // A picture that changes all over from frame to frame, so that every frame has bytes of
    // its own and the noise hits a few of them only.
    ffmpeg(
        "-f lavfi -i testsrc2=size=960x480:rate=30 -f lavfi -i sine=frequency=440 -t 3 "
        "-c:v libx264 -g 30 -pix_fmt yuv420p -c:a aac long.mp4");
    std::string clip = fileContent(folder.file("long.mp4"));
    uint32_t noise = 12345;
    for (size_t i = clip.size() / 2; i < clip.size() / 2 + 20000; ++i) {
        noise = noise * 1103515245u + 12345u;
        clip[i] = static_cast<char>(noise >> 24);
    }
    writeFile(folder.file("noisy.mp4"), clip);
    const RunResult count = runShell(
        "ffprobe -v error -select_streams v:0 -count_frames "
        "-show_entries stream=nb_read_frames -of csv=p=0 '" +
        folder.file("noisy.mp4") + "'");
    ASSERT_EQ(count.exitCode, 0) << count.standardError;
    const size_t decodable = std::stoul(count.standardOutput);
    ASSERT_LT(decodable, 90u) << "the noise should cost ffmpeg some frames";
    ASSERT_GT(decodable, 45u);

    const RunResult run = stitchVideo({"-i", "@noisy.mp4", "-o", "@concealed.mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("warning: \"" + folder.file("noisy.mp4") + "\" is damaged: "),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(
        run.standardError.find(std::to_string(90 - decodable) + " undecodable frames left out"),
        std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(": " + std::to_string(decodable) + " frames in "),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(run.standardError.find("[h264 @"), std::string::npos) << run.standardError;
    const std::vector<ProbedStream> output = probeMedia(folder.file("concealed.mp4"));
    ASSERT_EQ(output.size(), 2u) << "video and sound";
    const ProbedStream& video = *streamsOf(output, "video").at(0);
    EXPECT_EQ(video.packets.size(), decodable);
    EXPECT_NEAR(video.duration, 3.0, 1e-3);
    // The picture plays without a complaint; the sound packets the noise hit are copied as
    // they are, as ffmpeg copies them.
    const RunResult decode = runShell("ffmpeg -nostdin -v error -i '" +
                                      folder.file("concealed.mp4") + "' -map 0:v -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.standardError, "");

    const RunResult strict = stitchVideo({"-i", "@noisy.mp4", "-o", "@strict.mp4", "--strict"});
    EXPECT_EQ(strict.exitCode, 3) << strict.standardError;
    EXPECT_NE(strict.standardError.find("error: frame "), std::string::npos)
        << strict.standardError;
    EXPECT_FALSE(fileExists(folder.file("strict.mp4")));
}

TEST_F(VideoBadInput, AFrameOfAnotherShapeWarnsAsPicturesDo) {
    const RunResult run = stitchVideo({"-i", "@wide.mp4", "-o", "@wide-pano.mp4"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find(
                  "warning: the frame is 960 x 320 but the calibration was measured in a 960 x "
                  "480 frame; its positions are scaled to the frame along each side, so a "
                  "different aspect ratio stretches the circles"),
              std::string::npos)
        << run.standardError;
    const std::vector<ProbedStream> output = probeMedia(folder.file("wide-pano.mp4"));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].width, 960);
    EXPECT_EQ(output[0].height, 480);
    EXPECT_EQ(output[0].packets.size(), 3u);
}

// A file system of 256 KiB mounted in the scratch folder (root only; elsewhere the test says
// it cannot run), unmounted before the folder goes.
class FullDisk : public VideoBadInput {
protected:
    void SetUp() override {
        VideoBadInput::SetUp();
        full = folder.file("full");
        ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
        if (mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            rmdir(full.c_str());
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                         << ")";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount2(full.c_str(), MNT_DETACH);
        }
        VideoBadInput::TearDown();
    }
    std::string full;
    bool mounted = false;
};

TEST_F(FullDisk, AFullDiskStopsTheRunAndLeavesNothing) {
    const RunResult run = stitchVideo({"-i", "@clip.mp4", "-o", "@full/pano.mp4", "--crf", "10"});
    EXPECT_EQ(run.exitCode, 6) << run.standardError;
    EXPECT_NE(run.standardError.find("error: cannot write \"" + folder.file("full/pano.mp4") +
                                     "\": No space left on device"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(runShell("ls -A " + full).standardOutput, "");
}

TEST_F(VideoBadInput, CtrlCMidClipFinishesAFileThatPlays) {
    writeLongClip();
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string name = signalNumber == SIGINT ? "out/int.mp4" : "out/term.mp4";
        const std::string output = folder.file(name);
        RunningProgram program({kStitchProgram, "-i", folder.file("long.mp4"), "-o", output, "-c",
                                kCameraCalibration});
        // Some frames are in the file (the muxer writes them as they come), most are not.
        ASSERT_TRUE(program.waitForOutputInto(folder.file("out"), 150 * 1024));
        program.sendSignal(signalNumber);
        const RunResult run = program.finish();
        EXPECT_EQ(run.exitCode, 130) << run.standardError;
        const std::string note = "interrupted: " + output + " holds the ";
        const size_t at = run.standardError.find(note);
        ASSERT_NE(at, std::string::npos) << run.standardError;
        const long frames = std::strtol(run.standardError.c_str() + at + note.size(), nullptr, 10);
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, 300);
        EXPECT_NE(run.standardError.find(" frames stitched so far\n", at), std::string::npos);

        const std::vector<ProbedStream> streams = probeMedia(output);
        ASSERT_EQ(streams.size(), 2u) << "video and sound";
        const ProbedStream& video = *streamsOf(streams, "video").at(0);
        EXPECT_EQ(video.packets.size(), static_cast<size_t>(frames));
        EXPECT_NEAR(video.duration, frames / 25.0, 1e-3);
        EXPECT_EQ(video.projection, std::optional<int>(AV_SPHERICAL_EQUIRECTANGULAR));
        EXPECT_TRUE(findBox(fileContent(output), "moov/trak:vide/uuid").has_value());
        // The sound stops where the picture does, give or take the second of interleaving
        // in the input file.
        const ProbedStream& sound = *streamsOf(streams, "audio").at(0);
        ASSERT_FALSE(sound.packets.empty());
        EXPECT_NEAR(sound.packets.back().pts, frames / 25.0, 1.0);
        expectPlays(name);
        std::remove(output.c_str());
    }
}

// A second Ctrl-C while the first one's drain still runs (the slow preset keeps some fifty
// frames in the encoder's look-ahead): the file is finished at once with the frames already
// encoded, kept, and the note says how many it holds.
TEST_F(VideoBadInput, ASecondCtrlCKeepsWhatIsEncoded) {
    writeLongClip();
    const std::string output = folder.file("out/twice.mp4");
    RunningProgram program({kStitchProgram, "-i", folder.file("long.mp4"), "-o", output, "-c",
                            kCameraCalibration, "--preset", "slow"});
    ASSERT_TRUE(program.waitForOutputInto(folder.file("out"), 100 * 1024));
    program.sendSignal(SIGINT);
    // Two signals that reach a process before it next runs are one; on a loaded machine 20 ms
    // were not always enough. The drain of --preset slow's look-ahead takes seconds.
    usleep(200 * 1000);
    program.sendSignal(SIGINT);
    const RunResult run = program.finish();
    EXPECT_EQ(run.exitCode, 130) << run.standardError;
    const long frames =
        countAfter(run.standardError, "interrupted twice: " + output + " holds the ");
    EXPECT_GT(frames, 0) << run.standardError;
    EXPECT_NE(run.standardError.find(" encoded before the second interrupt; the frames still in "
                                     "flight were left out"),
              std::string::npos)
        << run.standardError;
    const std::vector<ProbedStream> streams = probeMedia(output);
    ASSERT_FALSE(streams.empty()) << "the file was not kept";
    const ProbedStream& video = *streamsOf(streams, "video").at(0);
    EXPECT_EQ(video.packets.size(), static_cast<size_t>(frames));
    EXPECT_EQ(video.projection, std::optional<int>(AV_SPHERICAL_EQUIRECTANGULAR));
    // The sound ends with the pictures: none of it starts after the last frame has ended,
    // although the input was read well past it. (The MP4 demuxer gives these video packets no
    // duration; each lasts a frame of the input's 25 per second.)
    ASSERT_GT(video.frameRate, 0.0);
    double videoEnd = 0.0;
    for (const ProbedPacket& packet : video.packets) {
        videoEnd = std::max(videoEnd, packet.pts + 1.0 / video.frameRate);
    }
    const ProbedStream& sound = *streamsOf(streams, "audio").at(0);
    ASSERT_FALSE(sound.packets.empty());
    EXPECT_LT(sound.packets.back().pts, videoEnd + 1e-6) << "the sound runs past the last frame";
    EXPECT_GT(sound.packets.back().pts + sound.packets.back().duration, videoEnd - 0.1);
    expectPlays("out/twice.mp4");
}

}  // namespace
