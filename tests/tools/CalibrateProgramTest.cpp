// vantorix-calibrate run as a user runs it: the built-in sample camera's own string found from
// its frame; a simulated camera whose panorama, stitched with the string found, is as good as
// with the true string; and frames it must refuse, each with the not-confident exit code, the
// reason and nothing on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CalibrationCases.h"
#include "CameraSimulator.h"
#include "ExitCode.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "SampleScene.h"
#include "SceneComparison.h"

namespace {

const char* const kCalibrateProgram = VANTORIX_CALIBRATE_PROGRAM;
const char* const kStitchProgram = VANTORIX_STITCH_PROGRAM;

RunResult calibrate(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {kCalibrateProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

// The string on standard output: one line, nothing else.
vantorix::Calibration printedCalibration(const RunResult& run) {
    EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 1)
        << run.standardOutput;
    std::string text = run.standardOutput;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return parsedCalibration(text);
}

void expectNear(const vantorix::Calibration& found, const vantorix::Calibration& truth,
                double pixels, double degrees) {
    const vantorix::LensParams* f[2] = {&found.lens0, &found.lens1};
    const vantorix::LensParams* t[2] = {&truth.lens0, &truth.lens1};
    for (int lens = 0; lens < 2; ++lens) {
        EXPECT_NEAR(f[lens]->centerX, t[lens]->centerX, pixels) << "lens " << lens;
        EXPECT_NEAR(f[lens]->centerY, t[lens]->centerY, pixels) << "lens " << lens;
        EXPECT_NEAR(f[lens]->radius, t[lens]->radius, pixels) << "lens " << lens;
        EXPECT_NEAR(f[lens]->rotation1, t[lens]->rotation1, degrees) << "lens " << lens;
        EXPECT_NEAR(f[lens]->rotation2, t[lens]->rotation2, degrees) << "lens " << lens;
        EXPECT_NEAR(std::remainder(f[lens]->rotation3 - t[lens]->rotation3, 360.0), 0.0, degrees)
            << "lens " << lens;
        EXPECT_EQ(f[lens]->lensType, t[lens]->lensType);
        EXPECT_EQ(f[lens]->frameWidth, t[lens]->frameWidth);
        EXPECT_EQ(f[lens]->frameHeight, t[lens]->frameHeight);
    }
}

class CalibrateProgram : public ::testing::Test {
protected:
    ScratchFolder folder;
};

// The sample frame as vantorix-simulate writes it; lens 0's angles and the lens type come
// from a start whose lens 1 is a few degrees off, as a template for the camera body would be.
TEST_F(CalibrateProgram, FindsTheSampleCamerasOwnString) {
    const Image scene = renderSampleScene(2 * kSampleFrameHeight, kSampleFrameHeight);
    const Image frame = simulateCameraFrame(scene, parsedCalibration(kSampleCalibration),
                                            kSampleFrameWidth, kSampleFrameHeight);
    writeImage(frame, folder.file("sample.png"));
    const RunResult run = calibrate({"-i", folder.file("sample.png"), "--start",
                                     "2_470_475_485_0_0_90_470_1435_485_3_-3_87_1920_960_4",
                                     "--report", folder.file("report.png")});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
    expectNear(printedCalibration(run), parsedCalibration(kSampleCalibration), 0.5, 0.15);
    EXPECT_NE(run.standardError.find("lens 1 at"), std::string::npos) << run.standardError;
    // The frame with three strips of the overlap band under it.
    const Image report = readImage(folder.file("report.png"));
    EXPECT_EQ(report.width, kSampleFrameWidth);
    EXPECT_GT(report.height, kSampleFrameHeight + 3 * 8);
    EXPECT_EQ(folder.listing(), "report.png sample.png");
}

// The sample frame with no start at all: every lens type ranked, type 4 chosen, and the camera
// stood upright by the meridians of the sample scene, which gives the sample camera's own
// string (both lenses a quarter turn about their axes) within a tenth of a degree.
TEST_F(CalibrateProgram, FindsTheSampleCameraUprightWithoutAStart) {
    const Image scene = renderSampleScene(kSampleFrameHeight, kSampleFrameHeight / 2);
    const Image frame = simulateCameraFrame(scene, parsedCalibration(kSampleCalibration), 960, 480);
    writeImage(frame, folder.file("sample.png"));
    const RunResult run = calibrate({"-i", folder.file("sample.png")});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
    expectNear(printedCalibration(run),
               parsedCalibration("2_240_240_240_0_0_90_240_720_240_0_0_90_960_480_4"), 0.5, 0.1);
    EXPECT_NE(run.standardError.find("levelled: the vertical from"), std::string::npos)
        << run.standardError;
    // Standard error is a pipe here, not a terminal: no progress line rewritten in place.
    EXPECT_EQ(run.standardError.find('\r'), std::string::npos);
}

// A camera with lens 0 at the default angles, lens 1 turned about all three axes, exposed
// 30 % brighter, noisy and compressed: the lens type is chosen among all, and the panorama
// stitched with the string found is within 1 dB of the one stitched with the true string.
TEST_F(CalibrateProgram, PanoramaWithTheStringFoundIsAsGoodAsWithTheTruth) {
    const SimulatedCamera camera = {
        "Waves",
        "2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4",
        960,
        480,
        SceneKind::Waves,
        1.0,
        1.3,
        0.2,
        0.0,
        2.0,
        80};
    writeImage(cameraFrame(camera), folder.file("frame.png"));
    // Lens 0's angles kept: the smooth waves hold no vertical line to stand the camera by.
    const RunResult run = calibrate({"-i", folder.file("frame.png"), "--preview",
                                     folder.file("preview.png"), "--no-level", "-q"});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const vantorix::Calibration truth = parsedCalibration(camera.calibration);
    expectNear(printedCalibration(run), truth, 0.5, 0.15);

    std::string found = run.standardOutput;
    found.pop_back();
    const Image scene = renderScene(SceneKind::Waves, 480, 240);
    double quality[2] = {};
    const std::string strings[2] = {camera.calibration, found};
    for (int k = 0; k < 2; ++k) {
        const std::string output = folder.file("panorama" + std::to_string(k) + ".png");
        const RunResult stitched = runProgram({kStitchProgram, "-i", folder.file("frame.png"), "-o",
                                               output, "-c", strings[k], "-H", "240", "-q"});
        ASSERT_EQ(stitched.exitCode, 0) << stitched.standardError;
        quality[k] = psnr(readImage(output), scene);
    }
    std::printf("panorama PSNR: %.2f dB with the true string, %.2f dB with the string found\n",
                quality[0], quality[1]);
    EXPECT_GT(quality[1], quality[0] - 1.0);
    // The preview is the panorama of the string found, at half the frame's width.
    const Image preview = readImage(folder.file("preview.png"));
    EXPECT_EQ(preview.width, 960);
    EXPECT_EQ(preview.height, 480);
}

// The numbers of the --exposure option on standard error, as text; empty when there is none.
std::vector<std::string> printedExposure(const std::string& standardError) {
    const std::string option = "--exposure ";
    const size_t at = standardError.find(option);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + option.size();
    const std::string text = standardError.substr(start, standardError.find(' ', start) - start);
    std::vector<std::string> numbers;
    size_t from = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from)) {
        numbers.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    numbers.push_back(text.substr(from));
    return numbers;
}

// A camera whose lenses lose light towards their rims: the tool says how much and prints the
// twelve numbers, gains then fall-offs, and the option, fed back to vantorix-stitch, draws what
// the stitch tool's own matching draws on the still (the numbers are printed to four decimals).
// The same camera without vignetting is found to lose next to nothing.
TEST_F(CalibrateProgram, PrintsTheFallOffOfAVignettingCamera) {
    const char* const truth = "2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4";
    for (const double vignetting : {0.0, 0.4}) {
        SCOPED_TRACE(vignetting);
        writeImage(cameraFrame({"Rims", truth, 960, 480, SceneKind::Sample, 1.0, 0.85, vignetting,
                                0.0, 0.0, 0}),
                   folder.file("frame.png"));
        const RunResult run =
            calibrate({"-i", folder.file("frame.png"), "--lens-type", "4", "--no-level"});
        ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
        const std::vector<std::string> numbers = printedExposure(run.standardError);
        const bool described =
            run.standardError.find("towards its rim where the other lens also sees") !=
            std::string::npos;
        if (vignetting == 0.0) {
            // What the measurement finds on an even camera is a per cent or two at most.
            ASSERT_TRUE(numbers.size() == 6u || numbers.size() == 12u) << run.standardError;
            EXPECT_EQ(described, numbers.size() == 12u) << run.standardError;
            for (size_t i = 6; i < numbers.size(); ++i) {
                EXPECT_LT(std::stod(numbers[i]), 0.03) << run.standardError;
            }
            continue;
        }
        ASSERT_EQ(numbers.size(), 12u) << run.standardError;
        EXPECT_TRUE(described) << run.standardError;
        for (size_t channel = 0; channel < 3; ++channel) {
            // Both lenses were given the same vignetting, and are measured alike.
            const double fallOff = std::stod(numbers[6 + channel]);
            EXPECT_GT(fallOff, 0.1) << run.standardError;
            EXPECT_LE(fallOff, 0.75) << run.standardError;
            EXPECT_EQ(numbers[6 + channel], numbers[9 + channel]);
        }
        std::string found = run.standardOutput;
        found.pop_back();
        std::string option = numbers[0];
        for (size_t i = 1; i < numbers.size(); ++i) {
            option += "," + numbers[i];
        }
        Image panoramas[2];
        const std::string choices[2] = {option, "auto"};
        for (int k = 0; k < 2; ++k) {
            const std::string output = folder.file("panorama" + std::to_string(k) + ".png");
            const RunResult stitched =
                runProgram({kStitchProgram, "-i", folder.file("frame.png"), "-o", output, "-c",
                            found, "-H", "240", "--pipeline", "direct", "--exposure", choices[k]});
            ASSERT_EQ(stitched.exitCode, 0) << stitched.standardError;
            panoramas[k] = readImage(output);
        }
        int largest = 0;
        for (size_t i = 0; i < panoramas[0].pixels.size(); ++i) {
            largest = std::max(largest, std::abs(panoramas[0].pixels[i] - panoramas[1].pixels[i]));
        }
        EXPECT_LE(largest, 1);
    }
}

// A video of the camera: frames of three scenes, H.264 in MP4, three frames taken across it.
// The string found from them is the camera's.
TEST_F(CalibrateProgram, FramesFromAVideo) {
    const char* const truth = "2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4";
    const SceneKind scenes[] = {SceneKind::Waves, SceneKind::Sample, SceneKind::LowTexture};
    for (int k = 0; k < 3; ++k) {
        writeImage(cameraFrame({"Clip", truth, 960, 480, scenes[k], 1.0, 1.3, 0.2, 0.0, 2.0, 0}),
                   folder.file("frame-" + std::to_string(k) + ".png"));
    }
    RunSettings settings;
    settings.workingFolder = folder.path();
    const RunResult encoded = runShell(
        "ffmpeg -nostdin -v error -y -framerate 3 -i frame-%d.png -r 6 -c:v libx264 -crf 12 "
        "-pix_fmt yuv420p camera.mp4",
        settings);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.standardError;
    const RunResult run = calibrate(
        {"-i", folder.file("camera.mp4"), "--frames", "3", "--lens-type", "4", "--no-level"});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.standardError;
    expectNear(printedCalibration(run), parsedCalibration(truth), 0.5, 0.15);
    EXPECT_NE(run.standardError.find("3 frame(s) of 960 x 480"), std::string::npos)
        << run.standardError;
}

struct Refusal {
    const char* name;
    const char* reason;  // a part of the message
};

Image singleCircleFrame() {
    const SimulatedCamera camera = {
        "One",
        "2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4",
        960,
        480,
        SceneKind::Waves,
        1.0,
        1.0,
        0.0,
        0.0,
        0.0,
        0};
    Image frame = cameraFrame(camera);
    for (int y = 0; y < frame.height; ++y) {
        std::fill(frame.pixel(frame.width / 2, y), frame.pixel(frame.width, y), uint8_t{0});
    }
    return frame;
}

// Frames that are not what the tool needs, written as the test's files; each must end with
// the not-confident code, a message naming what was missing and nothing on standard output.
class CalibrateRefusal : public CalibrateProgram, public ::testing::WithParamInterface<Refusal> {
protected:
    std::vector<std::string> writeFrames(const std::string& name) {
        std::vector<Image> frames;
        if (name == "OrdinaryPhoto") {
            frames.push_back(renderScene(SceneKind::Sample, 960, 480));
        } else if (name == "BlackFrame") {
            frames.push_back(makeImage(960, 480));
        } else if (name == "WhiteFrame") {
            Image white = makeImage(960, 480);
            std::fill(white.pixels.begin(), white.pixels.end(), uint8_t{255});
            frames.push_back(std::move(white));
        } else if (name == "SingleCircle") {
            frames.push_back(singleCircleFrame());
        } else if (name == "FeaturelessOverlap") {
            frames.push_back(cameraFrame(
                {"Flat", "2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4", 960,
                 480, SceneKind::Flat, 1.0, 1.0, 0.0, 0.0, 2.0, 80}));
        } else if (name == "FramesDisagree") {
            for (const char* calibration :
                 {"2_236.4_238.2_241.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4",
                  "2_236.4_241.2_238.3_0_0_0_242.7_721.6_238.4_-3.6_4.4_2.8_960_480_4"}) {
                frames.push_back(cameraFrame(
                    {"Two", calibration, 960, 480, SceneKind::Waves, 1.0, 1.0, 0.0, 0.0, 1.0, 0}));
            }
        }
        std::vector<std::string> arguments;
        for (size_t k = 0; k < frames.size(); ++k) {
            const std::string path = folder.file("frame" + std::to_string(k) + ".png");
            writeImage(frames[k], path);
            arguments.push_back("-i");
            arguments.push_back(path);
        }
        return arguments;
    }
};

TEST_P(CalibrateRefusal, EndsNotConfidentWithTheReason) {
    std::vector<std::string> arguments = writeFrames(GetParam().name);
    arguments.push_back("--lens-type");
    arguments.push_back("4");
    const RunResult run = calibrate(arguments);
    EXPECT_EQ(run.exitCode, kExitNotConfident) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find("not confident: "), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(GetParam().reason), std::string::npos) << run.standardError;
}

const Refusal kRefusals[] = {
    {"OrdinaryPhoto", "no image circle"},
    {"BlackFrame", "as dark as the frame's corners"},
    // Nothing stands out from bright corners: said as such, not as darkness.
    {"WhiteFrame",
     "nothing in it is brighter than the frame's corners, which are not dark (grey level 255"},
    {"SingleCircle", "no image circle in the right half"},
    {"FeaturelessOverlap", "too little texture"},
    {"FramesDisagree", "the frames disagree"},
};

INSTANTIATE_TEST_SUITE_P(Frames, CalibrateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrateProgram, CommandLineMistakes) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } kMistakes[] = {
        {{}, "missing -i/--input"},
        {{"-i", "frame.png", "--lens-type", "3"}, "--lens-type: 3 is not a lens type"},
        {{"-i", "frame.png", "--lens-type", "19"}, "--lens-type: 19 is not a lens type"},
        {{"-i", "frame.png", "--report", "report.bmp"}, "report.bmp"},
        {{"-i", folder.file("missing.png")}, "missing.png"},
    };
    for (const auto& mistake : kMistakes) {
        const RunResult run = calibrate(mistake.arguments);
        EXPECT_NE(run.exitCode, kExitSuccess);
        EXPECT_NE(run.exitCode, kExitNotConfident);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_NE(run.standardError.find(mistake.message), std::string::npos) << run.standardError;
    }
}

// Standard output is the tool's only output: closed, the run fails before any work instead of
// printing the string into whatever file took descriptor 1.
TEST_F(CalibrateProgram, ClosedStandardOutputIsAnOutputError) {
    writeImage(makeImage(64, 32), folder.file("frame.png"));
    RunSettings settings;
    settings.closedDescriptors = {1};
    const RunResult run = runProgram({kCalibrateProgram, "-i", folder.file("frame.png")}, settings);
    EXPECT_EQ(run.exitCode, kExitCannotWrite) << run.standardError;
    EXPECT_NE(run.standardError.find("standard output is closed"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(folder.listing(), "frame.png");
}

}  // namespace
