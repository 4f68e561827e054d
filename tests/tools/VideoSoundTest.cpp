// The sound of a camera video in every container pairing that matters: copied packet for
// packet where the container takes the codec (also where the muxer keeps no codec table and
// cannot say, as MPEG-TS), transcoded to the container's usual codec with a warning where it
// does not, and never dropped without a word. What comes out is read back with libavformat:
// the packets of a copy, the codec and the length of a transcode, and ffmpeg decodes the whole
// file without a complaint.
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "ToolFixture.h"

namespace {

class VideoSound : public ToolTest {
protected:
    void SetUp() override {
        ffmpeg(
            "-f lavfi -i testsrc=size=480x240:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p "
            "picture.mp4");
        const struct {
            const char* name;
            const char* codec;
            int rate;
        } inputs[] = {{"aac.mp4", "aac", 48000},
                      {"pcm.mov", "pcm_s16le", 44100},
                      {"vorbis.mkv", "libvorbis", 44100},
                      {"opus.mkv", "libopus", 48000}};
        for (const auto& input : inputs) {
            ffmpeg("-i picture.mp4 -f lavfi -i sine=frequency=440:duration=1:sample_rate=" +
                   std::to_string(input.rate) + " -map 0:v -map 1:a -c:v copy -c:a " + input.codec +
                   " " + input.name);
        }
    }

    void ffmpeg(const std::string& arguments) {
        RunSettings settings;
        settings.workingFolder = folder.path();
        const RunResult run = runShell("ffmpeg -nostdin -v error -y " + arguments, settings);
        ASSERT_EQ(run.exitCode, 0) << arguments << "\n" << run.standardError;
    }
};

double lengthOf(const ProbedStream& stream) {
    double seconds = 0.0;
    for (const ProbedPacket& packet : stream.packets) {
        seconds += packet.duration;
    }
    return seconds;
}

TEST_F(VideoSound, EverySoundIsCopiedOrTranscodedAndSaidSo) {
    const struct {
        const char* input;
        const char* output;
        const char* codec;  // of the output's sound stream
        bool copied;
        const char* message;  // on standard error, even with -q for a warning
    } cases[] = {
        // MPEG-TS keeps no codec table: "cannot tell" is tried, and the header takes it.
        {"aac.mp4", "aac.ts", "aac", true, "(480x240, blended, h264, 1 audio)"},
        {"aac.mp4", "aac.mkv", "aac", true, "(480x240, blended, h264, 1 audio)"},
        {"aac.mp4", "aac.mov", "aac", true, "(480x240, blended, h264, 1 audio)"},
        {"pcm.mov", "pcm.mp4", "aac", false,
         "warning: stream #1 (audio, pcm_s16le): a mp4 file cannot hold pcm_s16le, so it is "
         "transcoded to aac (--no-audio leaves it out)"},
        {"pcm.mov", "pcm.mkv", "pcm_s16le", true, "(480x240, blended, h264, 1 audio)"},
        {"vorbis.mkv", "vorbis.mp4", "vorbis", true,
         "stream #1 (audio, vorbis) is copied, but vorbis in a mp4 file is an extension of these "
         "libraries that few players read"},
        {"vorbis.mkv", "vorbis.mkv.mkv", "vorbis", true, "(480x240, blended, h264, 1 audio)"},
        {"opus.mkv", "opus.mkv.mkv", "opus", true, "(480x240, blended, h264, 1 audio)"},
        {"opus.mkv", "opus.mp4", "opus", true, "(480x240, blended, h264, 1 audio)"},
        {"opus.mkv", "opus.avi", "aac", false, "(480x240, blended, h264, 1 audio transcoded)"},
        {"opus.mkv", "opus.flv", "aac", false,
         "warning: stream #1 (audio, opus): a flv file cannot hold opus, so it is transcoded to "
         "aac"},
    };
    for (const auto& sound : cases) {
        SCOPED_TRACE(std::string(sound.input) + " -> " + sound.output);
        const RunResult run = stitch({"-i", folder.file(sound.input), "-o",
                                      folder.file(sound.output), "-c", kCameraCalibration});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_NE(run.standardError.find(sound.message), std::string::npos) << run.standardError;
        const std::vector<ProbedStream> input = probeMedia(folder.file(sound.input));
        const std::vector<ProbedStream> output = probeMedia(folder.file(sound.output));
        ASSERT_EQ(streamsOf(output, "audio").size(), 1u);
        const ProbedStream& in = *streamsOf(input, "audio").at(0);
        const ProbedStream& out = *streamsOf(output, "audio").at(0);
        EXPECT_EQ(out.codec, sound.codec);
        if (sound.copied) {
            EXPECT_EQ(out.packets.size(), in.packets.size());
        } else {
            // The encoder's priming and the last frame's padding aside, all of the second.
            EXPECT_NEAR(lengthOf(out), 1.0, 0.06);
        }
        EXPECT_EQ(streamsOf(output, "video").at(0)->packets.size(), 10u);
        const RunResult decode =
            runShell("ffmpeg -nostdin -v error -i '" + folder.file(sound.output) + "' -f null -");
        EXPECT_EQ(decode.exitCode, 0);
        // AVI stores no presentation times, so ffmpeg's reading of its H.264 B-frames repeats
        // a decoding time: a complaint about the picture, whatever the sound.
        if (std::string(sound.output).find(".avi") == std::string::npos) {
            EXPECT_EQ(decode.standardError, "");
        }
    }
    // A warning is no note: --quiet keeps it.
    const RunResult quiet = stitch({"-i", folder.file("pcm.mov"), "-o", folder.file("quiet.mp4"),
                                    "-c", kCameraCalibration, "-q"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.standardError;
    EXPECT_NE(quiet.standardError.find("warning: stream #1 (audio, pcm_s16le): a mp4 file cannot "
                                       "hold pcm_s16le, so it is transcoded to aac"),
              std::string::npos)
        << quiet.standardError;
    // --no-audio is the one way to lose the sound.
    const RunResult silent = stitch({"-i", folder.file("pcm.mov"), "-o", folder.file("silent.mp4"),
                                     "-c", kCameraCalibration, "--no-audio"});
    ASSERT_EQ(silent.exitCode, 0) << silent.standardError;
    EXPECT_TRUE(streamsOf(probeMedia(folder.file("silent.mp4")), "audio").empty());
    EXPECT_NE(silent.standardError.find("(480x240, blended, h264, 0 audio)"), std::string::npos)
        << silent.standardError;
}

}  // namespace
