// vantorix-simulate run as a user runs it: a scene file through the simulator and then the
// stitch tool must come back as the scene; the built-in sample and its scene; the frame size
// flag; and its failures, each with its message, exit code and no output left behind, the
// frame included when only the scene cannot be written.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ToolFixture.h"

namespace {

// Measured 49.6 dB with Mesa llvmpipe, as for the stitch tool's own picture test (the frame
// is the same); 3 dB below.
constexpr double kRoundTripPsnr = 46.5;

class SimulateProgram : public ToolTest {};

TEST_F(SimulateProgram, SceneThroughSimulatorAndStitcherComesBack) {
    writeImage(makeTestScene(480, 240), folder.file("scene.png"));
    const RunResult simulated = simulate(
        {"-i", folder.file("scene.png"), "-o", folder.file("frame.png"), "-c", kCameraCalibration});
    ASSERT_EQ(simulated.exitCode, 0) << simulated.standardError;
    const Image frame = readImage(folder.file("frame.png"));
    EXPECT_EQ(frame.width, kCameraWidth);
    EXPECT_EQ(frame.height, kCameraHeight);
    const RunResult stitched =
        stitch({"-i", folder.file("frame.png"), "-o", folder.file("back.png"), "-c",
                kCameraCalibration, "-H", "240", "-q"});
    ASSERT_EQ(stitched.exitCode, 0) << stitched.standardError;
    EXPECT_GE(
        recorded("round trip", psnr(readImage(folder.file("back.png")), makeTestScene(480, 240))),
        kRoundTripPsnr);
}

TEST_F(SimulateProgram, SampleSceneAndFrameSize) {
    const RunResult run = simulate({"--sample", "-o", folder.file("frame.jpg"), "--size", "960x480",
                                    "--save-scene", folder.file("scene.png"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    const Image frame = readImage(folder.file("frame.jpg"));
    EXPECT_EQ(frame.width, 960);
    EXPECT_EQ(frame.height, 480);
    const Image scene = readImage(folder.file("scene.png"));
    EXPECT_EQ(scene.width, 960);
    EXPECT_EQ(scene.height, 480);
    // Outside both circles the frame is black (JPEG leaves it nearly so).
    EXPECT_LT(frame.pixel(2, 2)[0] + frame.pixel(2, 2)[1] + frame.pixel(2, 2)[2], 12);
    EXPECT_EQ(folder.listing(), "frame.jpg scene.png");
}

TEST_F(SimulateProgram, PanoramaThatIsNotTwoToOneGetsAWarning) {
    writeImage(makeTestScene(300, 200), folder.file("scene.png"));
    const RunResult run = simulate(
        {"-i", folder.file("scene.png"), "-o", folder.file("frame.png"), "-c", kCameraCalibration});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("is 300 x 200, not 2:1"), std::string::npos)
        << run.standardError;
}

struct BadSimulation {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

TEST_F(SimulateProgram, FailuresLeaveNoOutput) {
    writeFile(folder.file("text.png"), "no picture");
    const std::string scene = folder.file("text.png");
    const std::string frame = folder.file("frame.png");
    const BadSimulation cases[] = {
        {"no calibration", {"-i", scene, "-o", frame}, 2, "missing -c/--calibration"},
        {"no input",
         {"-o", frame, "-c", kCameraCalibration},
         2,
         "missing -i/--input (or --sample)"},
        {"both inputs", {"--sample", "-i", scene, "-o", frame}, 2, "exclude each other"},
        {"unknown flag", {"--sample", "-o", frame, "--wide"}, 2, "unknown option --wide"},
        {"bad size", {"--sample", "-o", frame, "--size", "big"}, 2, "--size: \"big\""},
        {"bad format", {"--sample", "-o", folder.file("frame.gif")}, 2, "must end in .png"},
        {"bad calibration", {"--sample", "-o", frame, "-c", "2_1_2"}, 4, "is not accepted"},
        {"undecodable scene",
         {"-i", scene, "-o", frame, "-c", kCameraCalibration},
         3,
         "neither a PNG nor a JPEG"},
    };
    for (const BadSimulation& bad : cases) {
        const RunResult run = simulate(bad.arguments);
        EXPECT_EQ(run.exitCode, bad.exitCode) << bad.name << "\n" << run.standardError;
        EXPECT_NE(run.standardError.find(bad.message), std::string::npos) << bad.name << "\n"
                                                                          << run.standardError;
        EXPECT_EQ(folder.listing(), "text.png") << bad.name;
    }
}

// The frame and the scene are written both or not at all: a scene that cannot be written
// leaves no frame either, whichever way it fails.
TEST_F(SimulateProgram, SceneThatCannotBeWrittenLeavesNoFrame) {
    ASSERT_EQ(mkdir(folder.file("locked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("scenes.png").c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.file("locked").c_str(), 0555), 0);
    const struct {
        const char* name;
        std::string scene;
        std::string message;
    } cases[] = {
        {"read-only folder", folder.file("locked/scene.png"),
         "cannot create output \"" + folder.file("locked/scene.png") + "\": Permission denied"},
        {"missing folder", folder.file("missing/scene.png"), "missing/scene.png"},
        {"a folder", folder.file("scenes.png"), "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runProgram(
            withoutPermissionOverride({kSimulateProgram, "--sample", "-o", folder.file("frame.png"),
                                       "--save-scene", c.scene}));
        EXPECT_EQ(run.exitCode, 6) << run.standardError;
        EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
        EXPECT_EQ(folder.listing(), "locked scenes.png");
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("locked")));
    }
    chmod(folder.file("locked").c_str(), 0755);
}

}  // namespace
