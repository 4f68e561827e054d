// The frames vantorix-calibrate holds: as many as its bound allows, spread evenly over those
// offered, the first kept as a picture too, frames of another size refused; and a run that
// runs out of memory says so with its own exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalibrationCases.h"
#include "CalibrationFrames.h"
#include "ExitCode.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "SceneComparison.h"
#include "ToolFailure.h"

namespace {

const char* const kCalibrateProgram = VANTORIX_CALIBRATE_PROGRAM;

// A flat picture whose grey level tells which it is.
std::string writeNumbered(const ScratchFolder& folder, int number, int width, int height) {
    Image picture = makeImage(width, height);
    std::fill(picture.pixels.begin(), picture.pixels.end(), static_cast<uint8_t>(10 * number));
    const std::string name = folder.file("frame" + std::to_string(number) + ".png");
    writeImage(picture, name);
    return name;
}

TEST(CalibrationFramesTest, HoldsEightFramesOf1920x960SpreadEvenly) {
    EXPECT_EQ(framesHeldAtMost(1920, 960), 8u);
    EXPECT_EQ(framesHeldAtMost(3840, 1920), 2u);
    EXPECT_EQ(framesHeldAtMost(7680, 3840), 1u);
    EXPECT_EQ(framesHeldAtMost(960, 480), 32u);
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int k = 0; k < 10; ++k) {
        names.push_back(writeNumbered(folder, k, 1920, 960));
    }
    const CalibrationFrames frames = readCalibrationFrames(names, std::nullopt);
    EXPECT_EQ(frames.offered, 10u);
    EXPECT_EQ(frames.width, 1920);
    EXPECT_EQ(frames.height, 960);
    // The middle frames of 8 equal parts of 10: (2k + 1) * 10 / 16.
    const std::vector<int> expected = {0, 1, 3, 4, 5, 6, 8, 9};
    ASSERT_EQ(frames.planes.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_FLOAT_EQ(frames.planes[k].at(100, 100), 10.0f * expected[k]) << k;
    }
    ASSERT_EQ(frames.first.width, 1920);
    EXPECT_EQ(frames.first.pixel(5, 5)[1], 0);
}

TEST(CalibrationFramesTest, FramesOptionChoosesAmongThePictures) {
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int k = 0; k < 6; ++k) {
        names.push_back(writeNumbered(folder, k, 64, 32));
    }
    const CalibrationFrames frames = readCalibrationFrames(names, 3);
    EXPECT_EQ(frames.offered, 3u);
    // (2k + 1) * 6 / 6: the second, fourth and sixth.
    ASSERT_EQ(frames.planes.size(), 3u);
    EXPECT_FLOAT_EQ(frames.planes[0].at(1, 1), 10.0f);
    EXPECT_FLOAT_EQ(frames.planes[1].at(1, 1), 30.0f);
    EXPECT_FLOAT_EQ(frames.planes[2].at(1, 1), 50.0f);
    EXPECT_EQ(frames.first.pixel(0, 0)[0], 10);
}

// A frame of another size is refused also when it is not one the fit holds.
TEST(CalibrationFramesTest, FrameOfAnotherSizeIsRefused) {
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int k = 0; k < 9; ++k) {
        names.push_back(writeNumbered(folder, k, 1920, 960));
    }
    names.push_back(writeNumbered(folder, 9, 1920, 961));
    try {
        readCalibrationFrames(names, std::nullopt);
        FAIL() << "accepted a frame of another size";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitBadInput);
        EXPECT_NE(std::string(failure.what()).find("frame9.png\" is not the size of"),
                  std::string::npos)
            << failure.what();
    }
}

// With its address space limited to a little more than it needs to start, the tool says it
// ran out of memory and what to do, with exit code 9. AddressSanitizer reserves more address
// space than any such limit allows, so the test runs without it.
RunResult underLimit(int megabytes, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(1024 * megabytes) + " && exec \"$@\"",
        "limited", kCalibrateProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

TEST(CalibrationFramesTest, OutOfMemoryIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limited address space";
#endif
    ScratchFolder folder;
    const std::string frame = folder.file("camera.png");
    writeImage(cameraFrame({"", "2_455.3_478.6_481.2_0_0_90_452.8_1441.7_476.9_1_-2_91_1920_960_4",
                            1920, 960, SceneKind::Sample, 1.0, 1.0, 0.0, 0.0, 0.0, 0}),
               frame);
    // The least address space (in steps of 50 MB) in which the tool starts at all.
    int starts = 0;
    for (int megabytes = 100; megabytes <= 2000 && starts == 0; megabytes += 50) {
        if (underLimit(megabytes, {"--help"}).exitCode == kExitSuccess) {
            starts = megabytes;
        }
    }
    ASSERT_GT(starts, 0) << "the tool does not start in 2000 MB";
    // 40 MB more holds the frame's picture and grey levels, not the fit's 59 MB.
    const RunResult run = underLimit(starts + 40, {"-q", "--lens-type", "4", "-i", frame});
    EXPECT_EQ(run.exitCode, kExitOutOfMemory) << run.standardError;
    EXPECT_NE(run.standardError.find("out of memory"), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("--frames"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
}

}  // namespace
