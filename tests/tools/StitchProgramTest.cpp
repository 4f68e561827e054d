// vantorix-stitch run as a user runs it: pictures in and out, the panorama's size and row
// order, the default height, both render types, the view rotation flags on each pipeline, raw
// streams through files and standard input and output with odd row lengths, and the built-in
// sample. Every result is compared with the scene the camera frame was simulated from.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "ImageFile.h"
#include "SampleScene.h"
#include "ToolFixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Thresholds: the value measured with Mesa llvmpipe less 3 dB (the round-trip test explains
// what limits them; a wrong calibration scores 21 dB at most, the scene moved by one pixel 36).
//   picture, 960 x 480 frame to a 480 x 240 panorama         49.6 dB
//   JPEG panorama at the default height, 960 x 480            48.0 dB
//   Separate, lens1's half, within 99 degrees of its centre   48.1 dB
//   view rotations (nearest-neighbour reference)              48.1 to 49.6 dB
//   raw frames 470 x 235, rows of 1410 bytes                  52.0 dB (worst frame)
//   the built-in sample, sharp lines and letters              28.7 dB
constexpr double kPicturePsnr = 46.5;
constexpr double kJpegPsnr = 45.0;
constexpr double kSeparatePsnr = 45.0;
constexpr double kRotatedPsnr = 45.0;
constexpr double kRawPsnr = 49.0;
constexpr double kSamplePsnr = 25.5;

class StitchProgram : public ToolTest {};

// Where the library's log begins, whichever pipeline the tool chose: its first message.
size_t libraryLogStart(const std::string& log) {
    return std::min(log.find("init opengl begin"), log.find("init cpu begin"));
}

TEST_F(StitchProgram, PictureInPanoramaOutUprightAndUnshifted) {
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    const RunResult run = stitch({"-i", frame, "-o", folder.file("panorama.png"), "-c",
                                  kCameraCalibration, "--height", "240"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Image panorama = readImage(folder.file("panorama.png"));
    ASSERT_EQ(panorama.width, 480);
    ASSERT_EQ(panorama.height, 240);
    EXPECT_GE(recorded("picture", psnr(panorama, makeTestScene(480, 240))), kPicturePsnr);
    // Not mirrored, not shifted by a pixel: both would cost far more than the margin.
    EXPECT_LT(psnr(panorama, shiftedColumns(makeTestScene(480, 240), 1)), kPicturePsnr - 5.0);
    // The library's log shows only with --verbose, and never on standard output.
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(libraryLogStart(run.standardError), std::string::npos);
    const RunResult verbose = stitch({"-i", frame, "-o", folder.file("panorama.png"), "-c",
                                      kCameraCalibration, "--height", "240", "--verbose"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.standardError;
    EXPECT_EQ(verbose.standardOutput, "");
    EXPECT_NE(libraryLogStart(verbose.standardError), std::string::npos);
    EXPECT_NE(
        run.standardError.find("wrote " + folder.file("panorama.png") + " (480 x 240, blended)"),
        std::string::npos)
        << run.standardError;
    EXPECT_EQ(folder.listing(), "frame.png panorama.png");
}

TEST_F(StitchProgram, DefaultHeightIsHalfTheFrameWidthAndJpegFollowsTheName) {
    const std::string frame = writeCameraFrame("frame.png", 960, 480);
    const RunResult run =
        stitch({"-i", frame, "-o", folder.file("panorama.jpg"), "-c", kCameraCalibration, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");  // --quiet: no library log
    EXPECT_EQ(fileContent(folder.file("panorama.jpg")).substr(0, 3), "\xFF\xD8\xFF");
    const Image panorama = readImage(folder.file("panorama.jpg"));
    ASSERT_EQ(panorama.width, 960);
    ASSERT_EQ(panorama.height, 480);
    EXPECT_GE(recorded("jpeg", psnr(panorama, makeTestScene(960, 480))), kJpegPsnr);
}

// The first rows of the Separate output are lens1's own unwrap: the scene moved by W g / 720
// columns (20 for W = 480, g = 30), rows not flipped. Only what the library keeps, within
// 99 degrees of the half's centre direction, is compared.
TEST_F(StitchProgram, SeparatePanoramaKeepsTheLibraryRowOrder) {
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    const RunResult run = stitch({"-i", frame, "-o", folder.file("separate.png"), "-c",
                                  kCameraCalibration, "--height", "240", "--mode", "separate"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Image panorama = readImage(folder.file("separate.png"));
    ASSERT_EQ(panorama.width, 480);
    ASSERT_EQ(panorama.height, 480);
    const Image lens1Half = shiftedColumns(makeTestScene(480, 240), 20);
    Image topHalf = makeImage(480, 240);
    for (int y = 0; y < 240; ++y) {
        std::copy_n(panorama.row(y), 480 * 3, topHalf.row(y));
    }
    auto withinReach = [](int x, int y) {
        const double azimuth = 2.0 * kPi - 2.0 * kPi * (x + 0.5) / 480.0;
        const double polar = kPi * (y + 0.5) / 240.0;
        return std::acos(-std::sin(polar) * std::cos(azimuth)) * 180.0 / kPi < 99.0;
    };
    EXPECT_GE(recorded("separate", psnr(topHalf, lens1Half, withinReach)), kSeparatePsnr);
    EXPECT_NE(run.standardError.find("(480 x 480, separate)"), std::string::npos);
}

struct Vector {
    double x, y, z;
};

struct ViewCase {
    const char* name;
    std::vector<std::string> flags;
    // Where the view's direction d is looked up in the panorama, worked out by hand from the
    // turns documented in --help (see the view rotation's unit test for the derivations).
    std::function<Vector(const Vector&)> lookUp;
};

// The panorama at the rotation pass's look-up for each output pixel: its direction d has
// azimuth 2 pi (c + 0.5) / W and polar angle pi (r + 0.5) / H; the library reads its panorama
// texture, unfiltered, at (azimuth, polar angle) of lookUp(d), the direct pipeline the camera
// frame there. The identity panorama is the scene, so the scene is read the same way:
// unfiltered, or bilinearly for the direct pipeline.
Image rotatedScene(const Image& scene, const std::function<Vector(const Vector&)>& lookUp,
                   bool bilinear) {
    Image result = makeImage(scene.width, scene.height);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            const double azimuth = 2.0 * kPi * (x + 0.5) / scene.width;
            const double polar = kPi * (y + 0.5) / scene.height;
            const Vector v = lookUp({std::sin(polar) * std::cos(azimuth),
                                     std::sin(polar) * std::sin(azimuth), std::cos(polar)});
            double turned = std::atan2(v.y, v.x);
            turned += turned < 0.0 ? 2.0 * kPi : 0.0;
            const double tilt = std::atan2(std::hypot(v.x, v.y), v.z);
            if (bilinear) {
                sampleBilinear(scene, turned / (2.0 * kPi) * scene.width, tilt / kPi * scene.height,
                               result.pixel(x, y));
                continue;
            }
            const int column =
                std::min(scene.width - 1, static_cast<int>(turned / (2.0 * kPi) * scene.width));
            const int row = std::min(scene.height - 1, static_cast<int>(tilt / kPi * scene.height));
            std::copy_n(scene.pixel(column, row), 3, result.pixel(x, y));
        }
    }
    return result;
}

TEST_F(StitchProgram, ViewRotationFlagsTurnThePanoramaAsDocumented) {
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    const Image scene = makeTestScene(480, 240);
    const ViewCase cases[] = {
        {"yaw 90",
         {"--yaw", "90"},
         [](const Vector& d) {
             return Vector{-d.y, d.x, d.z};
         }},
        {"pitch 90",
         {"--pitch", "90"},
         [](const Vector& d) {
             return Vector{d.z, d.y, -d.x};
         }},
        {"roll 90",
         {"--roll", "90"},
         [](const Vector& d) {
             return Vector{d.x, d.z, -d.y};
         }},
        {"yaw 90, pitch 90",
         {"--yaw", "90", "--pitch", "90"},
         [](const Vector& d) {
             return Vector{-d.y, d.z, -d.x};
         }},
    };
    // The two-pass pipeline reads its panorama unfiltered, the direct and cpu ones the camera
    // frame itself, filtered: the scene is read the same way for each.
    for (const char* pipeline : {"two-pass", "direct", "cpu"}) {
        const bool direct = std::string(pipeline) != "two-pass";
        for (const ViewCase& view : cases) {
            std::vector<std::string> arguments = {"-i",       frame,
                                                  "-o",       folder.file("view.png"),
                                                  "-c",       kCameraCalibration,
                                                  "--height", "240",
                                                  "-q",       "--pipeline",
                                                  pipeline};
            arguments.insert(arguments.end(), view.flags.begin(), view.flags.end());
            const RunResult run = stitch(arguments);
            ASSERT_EQ(run.exitCode, 0) << view.name << ": " << run.standardError;
            const Image panorama = readImage(folder.file("view.png"));
            const std::string name = std::string(view.name) + ", " + pipeline;
            EXPECT_GE(recorded(name, psnr(panorama, rotatedScene(scene, view.lookUp, direct))),
                      kRotatedPsnr)
                << name;
        }
    }
    // Yaw 90 turns the view right: the centre column shows what lay a quarter turn to its
    // right, a plain shift of the picture by a quarter of its width.
    const RunResult yaw = stitch({"-i", frame, "-o", folder.file("view.png"), "-c",
                                  kCameraCalibration, "--height", "240", "-q", "--yaw", "90"});
    ASSERT_EQ(yaw.exitCode, 0);
    EXPECT_GE(recorded("yaw 90 as a shift",
                       psnr(readImage(folder.file("view.png")), shiftedColumns(scene, 120))),
              kRotatedPsnr);
}

// 470 x 235 frames: packed rows of 1410 bytes, 1412 in the library; the panorama 470 x 235 has
// the same rows. Three frames of different scenes must come out in order.
constexpr const char* kOddCalibration = "2_226_234_236_1_-2_4_228_706_233_-3_1_-2_940_470_4";

std::vector<Image> oddFrames() {
    vantorix::Calibration calibration;
    vantorix::parseCalibration(kOddCalibration, calibration);
    std::vector<Image> frames;
    for (double phase : {0.0, 40.0, 80.0}) {
        frames.push_back(
            simulateCameraFrame(makeTestScene(470, 235, phase), calibration, 470, 235));
    }
    return frames;
}

void expectScenesInOrder(const std::vector<Image>& panoramas) {
    ASSERT_EQ(panoramas.size(), 3u);
    const double phases[] = {0.0, 40.0, 80.0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(recorded("frame " + std::to_string(i),
                           psnr(panoramas[i], makeTestScene(470, 235, phases[i]))),
                  kRawPsnr)
            << "frame " << i;
        EXPECT_LT(psnr(panoramas[i], makeTestScene(470, 235, phases[(i + 1) % 3])), 25.0)
            << "frame " << i << " is not its own scene";
    }
}

TEST_F(StitchProgram, RawFramesWithOddRowLengthsThroughFiles) {
    writeFile(folder.file("camera.raw"), packed(oddFrames()));
    const RunResult run = stitch({"--raw", "470x235", "-i", folder.file("camera.raw"), "-o",
                                  folder.file("panorama.raw"), "-c", kOddCalibration});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::string output = fileContent(folder.file("panorama.raw"));
    ASSERT_EQ(output.size(), 3u * 470 * 235 * 3);
    expectScenesInOrder(rawFrames(output, 470, 235));
    EXPECT_NE(run.standardError.find("wrote " + folder.file("panorama.raw") +
                                     " (470x235, blended): 3 frames in "),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(folder.listing(), "camera.raw panorama.raw");
}

// Standard output carries nothing but frames: the library's log, asked for, goes to standard
// error.
TEST_F(StitchProgram, RawFramesThroughStandardInputAndOutput) {
    writeFile(folder.file("camera.raw"), packed(oddFrames()));
    RunSettings settings;
    settings.standardInput = folder.file("camera.raw");
    const RunResult run = stitch(
        {"--raw", "470x235", "-i", "-", "-o", "-", "-c", kOddCalibration, "--verbose"}, settings);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    ASSERT_EQ(run.standardOutput.size(), 3u * 470 * 235 * 3);
    expectScenesInOrder(rawFrames(run.standardOutput, 470, 235));
    EXPECT_NE(libraryLogStart(run.standardError), std::string::npos);
    EXPECT_NE(run.standardError.find("wrote standard output"), std::string::npos);
    EXPECT_EQ(folder.listing(), "camera.raw");
}

TEST_F(StitchProgram, FrameOfAnotherSizeWithTheSameShapeStitchesAlike) {
    // The camera's calibration measured in a frame twice as large.
    const char* calibration = "2_472_484_476_2_-1.5_3_464_1444_488_-1.5_2_-2.5_1920_960_4";
    const std::string frame = writeCameraFrame("frame.png", 480, 240, 0.0, calibration);
    const RunResult run = stitch({"-i", frame, "-o", folder.file("panorama.png"), "-c", calibration,
                                  "--height", "240", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError.find("warning"), std::string::npos) << run.standardError;
    EXPECT_GE(
        recorded("scaled", psnr(readImage(folder.file("panorama.png")), makeTestScene(480, 240))),
        kPicturePsnr);
}

TEST_F(StitchProgram, FrameOfAnotherShapeGetsAWarning) {
    const std::string frame =
        writeCameraFrame("frame.png", 480, 240, 0.0, kCameraCalibration, 960, 540);
    const RunResult run = stitch({"-i", frame, "-o", folder.file("panorama.png"), "-c",
                                  kCameraCalibration, "--height", "120", "-q"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("warning: the frame is 960 x 540 but the calibration was "
                                     "measured in a 960 x 480 frame"),
              std::string::npos)
        << run.standardError;
}

TEST_F(StitchProgram, NoArgumentsStitchesTheBuiltInSampleHere) {
    RunSettings settings;
    settings.workingFolder = folder.path();
    const RunResult run = stitch({}, settings);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(folder.listing(), "panorama.png sample-frame.png");
    EXPECT_NE(run.standardError.find(folder.file("panorama.png")), std::string::npos);
    EXPECT_NE(run.standardError.find(folder.file("sample-frame.png")), std::string::npos);
    const Image frame = readImage(folder.file("sample-frame.png"));
    EXPECT_EQ(frame.width, kSampleFrameWidth);
    EXPECT_EQ(frame.height, kSampleFrameHeight);
    const Image panorama = readImage(folder.file("panorama.png"));
    ASSERT_EQ(panorama.width, 1920);
    ASSERT_EQ(panorama.height, 960);
    EXPECT_GE(recorded("sample", psnr(panorama, renderSampleScene(1920, 960))), kSamplePsnr);
}

TEST_F(StitchProgram, HelpDocumentsTheFlagsTheAxesAndTheExitCodes) {
    const RunResult run = stitch({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text : {"--raw WxH", "--yaw DEG", "rolled first, then pitched, then yawed",
                             "+z up", "Exit codes: 0 success", "ffmpeg"}) {
        EXPECT_NE(run.standardOutput.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(run.standardError, "");
}

}  // namespace
