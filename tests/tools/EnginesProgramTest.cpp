// vantorix-stitch's video mode with several engines, run as a user runs it: the same bytes in
// the same order whatever the number of engines, each panorama its own frame's scene; with
// exposure matching, every frame drawn as one matching engine draws it, from run to run; a
// closed output pipe and a truncated last frame end the run cleanly with a message and their
// exit codes; the engine count is checked on the command line.
#include <string>
#include <vector>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "LensResponse.h"
#include "ToolFixture.h"
#include "Vantorix.h"

namespace {

// Rows of 1410 bytes (stride 1412): the reader and writer convert every row.
constexpr const char* kCalibration = "2_226_234_236_1_-2_4_228_706_233_-3_1_-2_940_470_4";
constexpr int kWidth = 470;
constexpr int kHeight = 235;
constexpr const char* kSize = "470x235";
constexpr size_t kFrameBytes = kWidth * 3 * kHeight;
// The scene of frame n is turned by 40 n degrees, so no two frames look alike. A panorama
// scores 52 dB or more against its own scene with llvmpipe (see the stitch program tests),
// below 25 dB against any other.
constexpr double kPhaseStep = 40.0;
constexpr double kOwnScenePsnr = 49.0;
constexpr double kOtherScenePsnr = 25.0;

vantorix::Calibration parsedCalibration() {
    vantorix::Calibration calibration;
    CapturedOutput echo;  // the parser prints the string it was given
    vantorix::parseCalibration(kCalibration, calibration);
    echo.finish();
    return calibration;
}

std::vector<Image> cameraFrames(int count) {
    const vantorix::Calibration calibration = parsedCalibration();
    std::vector<Image> frames;
    for (int n = 0; n < count; ++n) {
        frames.push_back(simulateCameraFrame(makeTestScene(kWidth, kHeight, kPhaseStep * n),
                                             calibration, kWidth, kHeight));
    }
    return frames;
}

// One handle of the library on the Cpu pipeline, exposure matching on, drawing every frame in
// turn: what a single matching engine makes of the stream.
std::vector<Image> oneMatchingEngine(const std::vector<Image>& frames) {
    CapturedOutput log;
    Vantorix stitcher(kCalibration, kHeight, kWidth, kHeight, Vantorix::Blended);
    stitcher.setPipeline(Vantorix::Cpu);
    stitcher.setExposureMatching(true);
    const bool started = stitcher.initRenderer(0, nullptr);
    std::vector<Image> panoramas;
    for (const Image& frame : frames) {
        Image panorama = makeImage(kWidth, kHeight);
        if (started) {
            stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
            stitcher.render(panorama.pixels.data());
        }
        panoramas.push_back(std::move(panorama));
    }
    stitcher.deInitRenderer();
    const std::string text = log.finish();
    EXPECT_TRUE(started) << text;
    return panoramas;
}

// Each panorama is the scene of its own frame, not of the one before or after.
void expectScenesInOrder(const std::vector<Image>& panoramas, int count) {
    ASSERT_EQ(panoramas.size(), static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        EXPECT_GE(
            psnr(panoramas[static_cast<size_t>(n)], makeTestScene(kWidth, kHeight, kPhaseStep * n)),
            kOwnScenePsnr)
            << "panorama " << n;
        for (int other : {n - 1, n + 1}) {
            if (other >= 0 && other < count) {
                EXPECT_LT(psnr(panoramas[static_cast<size_t>(n)],
                               makeTestScene(kWidth, kHeight, kPhaseStep * other)),
                          kOtherScenePsnr)
                    << "panorama " << n << " looks like frame " << other;
            }
        }
    }
}

class EnginesProgram : public ToolTest {
protected:
    std::string writeClip(int frames, size_t extraBytes = 0) {
        std::string bytes = packed(cameraFrames(frames));
        bytes.append(extraBytes, '\x55');
        const std::string path = folder.file("camera.raw");
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(EnginesProgram, SameBytesInTheSameOrderWithAnyNumberOfEngines) {
    constexpr int kFrames = 7;
    const std::string clip = writeClip(kFrames);
    const struct {
        std::vector<std::string> flags;
        std::string engines;  // as the summary names them; empty: the machine's default
        bool display;         // false: no DISPLAY, so every engine has an EGL context
    } runs[] = {
        {{"--engines", "1"}, ", 1 engine\n", true},
        {{"--engines", "3"}, ", 3 engines\n", true},
        {{}, "", true},
        // Started on the main thread, stitching on workers: the contexts change threads.
        {{"--engines", "1"}, ", 1 engine\n", false},
        {{"--engines", "3"}, ", 3 engines\n", false},
    };
    std::vector<std::string> outputs;
    for (const auto& engineRun : runs) {
        // Exposure off: one engine follows the exposure on its own, measuring with OpenGL, while
        // several follow one measurement made on the processor, which may round a gain
        // otherwise (EnginesFollowTheExposureTogether compares several engines under auto).
        std::vector<std::string> arguments = {"--raw", kSize, "-i",         clip,         "-o",
                                              "-",     "-c",  kCalibration, "--exposure", "off"};
        arguments.insert(arguments.end(), engineRun.flags.begin(), engineRun.flags.end());
        RunSettings settings;
        if (!engineRun.display) {
            settings.removedVariables = {"DISPLAY"};
        }
        const RunResult run = stitch(arguments, settings);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        // The summary counts every frame, whichever engine stitched it, and says how many
        // engines there were.
        const size_t summary =
            run.standardError.find("wrote standard output (470x235, blended): 7 frames in ");
        ASSERT_NE(summary, std::string::npos) << run.standardError;
        const std::string summaryLine =
            run.standardError.substr(summary, run.standardError.find('\n', summary) + 1 - summary);
        EXPECT_NE(summaryLine.find(" fps, "), std::string::npos) << summaryLine;
        if (!engineRun.engines.empty()) {
            EXPECT_NE(summaryLine.find(engineRun.engines), std::string::npos) << summaryLine;
        }
        outputs.push_back(run.standardOutput);
    }
    ASSERT_EQ(outputs[0].size(), kFrames * kFrameBytes);
    expectScenesInOrder(rawFrames(outputs[0], kWidth, kHeight), kFrames);
    EXPECT_TRUE(outputs[1] == outputs[0]) << "three engines differ from one";
    EXPECT_TRUE(outputs[2] == outputs[0]) << "the default engines differ from one";
    ASSERT_EQ(outputs[3].size(), kFrames * kFrameBytes);
    expectScenesInOrder(rawFrames(outputs[3], kWidth, kHeight), kFrames);
    EXPECT_TRUE(outputs[4] == outputs[3]) << "without a display, three engines differ from one";
}

// A clip whose lens 1 drops to 0.7 of its exposure at frame 3, with auto: engines that each
// followed the frames they happen to draw would take the step at different frames, and the
// bytes would depend on how the frames were dealt out. Followed once for all engines, 2 and 3
// engines and a second run give the same bytes; on the Cpu pipeline they are those of one
// engine and of one matching handle of the library drawing every frame in turn. The OpenGL
// engines measure nothing themselves then, so they draw what the Cpu pipeline draws, to the
// two pipelines' difference.
TEST_F(EnginesProgram, EnginesFollowTheExposureTogether) {
    constexpr int kFrames = 8;
    constexpr int kStep = 3;
    const vantorix::Calibration calibration = parsedCalibration();
    std::vector<Image> frames = cameraFrames(kFrames);
    for (int n = kStep; n < kFrames; ++n) {
        LensResponse responses[2];
        responses[1].gain[0] = responses[1].gain[1] = responses[1].gain[2] = 0.7;
        applyLensResponse(frames[static_cast<size_t>(n)], calibration, responses);
    }
    const std::string clip = folder.file("stepping.raw");
    writeFile(clip, packed(frames));
    const std::vector<Image> matched = oneMatchingEngine(frames);
    const std::string expected = packed(matched);

    const auto run = [&](std::vector<std::string> flags) {
        std::vector<std::string> arguments = {"--raw", kSize, "-i", clip,
                                              "-o",    "-",   "-c", kCalibration};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const RunResult result = stitch(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput.size(), kFrames * kFrameBytes) << result.standardError;
        return result.standardOutput;
    };
    const std::string cpuOne = run({"--pipeline", "cpu", "--engines", "1", "--exposure", "auto"});
    const std::string cpuThree = run({"--pipeline", "cpu", "--engines", "3", "--exposure", "auto"});
    EXPECT_TRUE(cpuOne == expected) << "one cpu engine differs from one matching handle";
    EXPECT_TRUE(cpuThree == expected) << "three cpu engines differ from one matching handle";

    const std::string two = run({"--pipeline", "direct", "--engines", "2", "--exposure", "auto"});
    const std::string three = run({"--pipeline", "direct", "--engines", "3", "--exposure", "auto"});
    const std::string threeAgain =
        run({"--pipeline", "direct", "--engines", "3", "--exposure", "auto"});
    EXPECT_TRUE(three == two) << "three engines differ from two";
    EXPECT_TRUE(threeAgain == three) << "a second run of three engines differs";
    const std::string off = run({"--pipeline", "direct", "--engines", "3", "--exposure", "off"});

    const std::vector<Image> drawn = rawFrames(three, kWidth, kHeight);
    const std::vector<Image> unmatched = rawFrames(off, kWidth, kHeight);
    ASSERT_EQ(drawn.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(unmatched.size(), static_cast<size_t>(kFrames));
    for (size_t n = 0; n < static_cast<size_t>(kFrames); ++n) {
        EXPECT_GE(
            recorded("direct_against_cpu_frame_" + std::to_string(n), psnr(drawn[n], matched[n])),
            40.0)
            << "frame " << n;
    }
    // The clip's step matters: once it is followed, from the second frame after it, the
    // matched frames are far from the unmatched ones.
    for (size_t n = kStep + 2; n < static_cast<size_t>(kFrames); ++n) {
        EXPECT_LT(recorded("unmatched_frame_" + std::to_string(n), psnr(unmatched[n], matched[n])),
                  35.0)
            << "frame " << n;
    }
}

TEST_F(EnginesProgram, ClosedOutputPipeStopsWithAMessage) {
    const std::string clip = writeClip(12);
    // head takes a frame and a half and goes away; the tool's exit code comes out on standard
    // error. timeout only keeps a tool that would hang from holding up the suite.
    const std::string command =
        "{ timeout 120 '" + std::string(kStitchProgram) + "' --raw " + kSize + " -i '" + clip +
        "' -o - -c " + kCalibration + " --engines 3 -q; echo \"exit $?\" >&2; } | head -c " +
        std::to_string(kFrameBytes * 3 / 2) + " > '" + folder.file("head.raw") + "'";
    const RunResult run = runShell(command);
    EXPECT_NE(run.standardError.find("vantorix-stitch: error: the output was closed by its "
                                     "reader after "),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("whole frames\n"), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("exit 6\n"), std::string::npos) << run.standardError;
}

TEST_F(EnginesProgram, TruncatedLastFrameWithSeveralEngines) {
    const std::string clip = writeClip(5, 1000);
    RunSettings settings;
    settings.standardInput = clip;
    const RunResult run =
        stitch({"--raw", kSize, "-i", "-", "-o", "-", "-c", kCalibration, "--engines", "3", "-q"},
               settings);
    EXPECT_EQ(run.exitCode, 7) << run.standardError;
    EXPECT_NE(run.standardError.find("error: the input ended 1000 bytes into frame 6 (a "
                                     "470x235 frame is 331350 bytes); 5 whole frames were "
                                     "written to standard output"),
              std::string::npos)
        << run.standardError;
    ASSERT_EQ(run.standardOutput.size(), 5 * kFrameBytes);
    expectScenesInOrder(rawFrames(run.standardOutput, kWidth, kHeight), 5);

    // Into a file, nothing is kept.
    const RunResult toFile = stitch({"--raw", kSize, "-i", clip, "-o", folder.file("out.raw"), "-c",
                                     kCalibration, "--engines", "2", "-q"});
    EXPECT_EQ(toFile.exitCode, 7) << toFile.standardError;
    EXPECT_NE(toFile.standardError.find("5 whole frames were stitched, and"), std::string::npos)
        << toFile.standardError;
    EXPECT_EQ(folder.listing(), "camera.raw");
}

TEST_F(EnginesProgram, EngineCountOnTheCommandLine) {
    writeClip(1);
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--engines", "0"}, "--engines"},
        {{"--engines", "65"}, "--engines"},
        {{"--engines", "two"}, "--engines"},
        {{"--engines"}, "--engines needs a value"},
    };
    for (const auto& bad : cases) {
        std::vector<std::string> arguments = {"--raw", kSize, "-i", folder.file("camera.raw"),
                                              "-o",    "-",   "-c", kCalibration};
        arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
        const RunResult run = stitch(arguments);
        EXPECT_EQ(run.exitCode, 2) << bad.arguments.back() << "\n" << run.standardError;
        EXPECT_NE(run.standardError.find(bad.message), std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
    }
    const RunResult picture = stitch({"-i", frame, "-o", folder.file("panorama.png"), "-c",
                                      kCameraCalibration, "--engines", "2"});
    EXPECT_EQ(picture.exitCode, 2) << picture.standardError;
    EXPECT_NE(picture.standardError.find("--engines applies to raw streams"), std::string::npos)
        << picture.standardError;
    EXPECT_FALSE(fileExists(folder.file("panorama.png")));
}

}  // namespace
