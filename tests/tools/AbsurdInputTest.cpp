// Values that no camera and no view can have are refused before any work, with a message that
// names the field and the value, and an exit code that says so. Each run is held to a small
// address space, so a refusal that came only after a large allocation fails the run instead.
#include <string>
#include <vector>

#include "ToolFixture.h"

namespace {

constexpr const char* kFrameSize = "192x96";
// Two circles of 47 pixels in a 192 x 96 frame; the cases below each change one field.
constexpr const char* kCalibration = "2_47_48_48_0_0_90_47_144_48_0_0_90_192_96_4";
// Enough for the tool and its libraries, far below the gigabytes a run on these values would
// ask for.
constexpr const char* kAddressSpaceLimit = "--as=2147483648";

struct AbsurdRun {
    const char* name;
    bool simulator;
    std::vector<std::string> arguments;  // "@name" stands for the file in the folder
    int exitCode;
    const char* message;
};

class AbsurdInput : public ToolTest {
protected:
    void SetUp() override { writeCameraFrame("frame.png", 192, 96, 0.0, kCalibration, 192, 96); }
};

TEST_F(AbsurdInput, RefusedBeforeAnyWorkNamingTheField) {
    const AbsurdRun cases[] = {
        {"simulator, calibration frame of 1e30 pixels",
         true,
         {"--sample", "-o", "@frame-out.png", "-c", "2_47_48_48_0_0_90_47_144_48_0_0_90_1e30_96_4"},
         4,
         "value 13 (frame width) is 1e30, but must be from 1 to 32768 pixels"},
        {"simulator, calibration frame of 100000 x 50000 pixels",
         true,
         {"--sample", "-o", "@frame-out.png", "-c",
          "2_47_48_48_0_0_90_47_144_48_0_0_90_100000_50000_4"},
         4,
         "value 13 (frame width) is 100000, but must be from 1 to 32768 pixels"},
        {"radius of 1e300",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_1e300_48_48_0_0_90_47_144_48_0_0_90_192_96_4"},
         4,
         "value 1 (lens 0 radius) is 1e300, but must be above 0 and at most the frame's diagonal"},
        {"angle of 1e300",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_48_48_0_0_90_47_144_48_0_1e300_90_192_96_4"},
         4,
         "value 11 (lens 1 angle 2) is 1e300, but must be within -360 to 360 degrees"},
        {"centre at x = 1e6",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_1e6_48_0_0_90_47_144_48_0_0_90_192_96_4"},
         4,
         "value 2 (lens 0 centre x) is 1e6, but must be within a radius of the frame"},
        {"NaN angle",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_48_48_0_0_nan_47_144_48_0_0_90_192_96_4"},
         4,
         "value 6 (lens 0 angle 3) \"nan\" is not a finite number"},
        {"yaw of 1e308",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--yaw", "1e308"},
         2,
         "--yaw: 1e308 is out of range (-360 to 360 degrees)"},
    };
    for (const AbsurdRun& absurd : cases) {
        SCOPED_TRACE(absurd.name);
        std::vector<std::string> command = {"prlimit", kAddressSpaceLimit, "--",
                                            absurd.simulator ? kSimulateProgram : kStitchProgram};
        for (const std::string& argument : absurd.arguments) {
            command.push_back(argument.size() > 1 && argument[0] == '@'
                                  ? folder.file(argument.substr(1))
                                  : argument);
        }
        const RunResult run = runProgram(command);
        EXPECT_EQ(run.exitCode, absurd.exitCode) << run.standardError;
        EXPECT_NE(run.standardError.find(absurd.message), std::string::npos) << run.standardError;
        EXPECT_EQ(folder.listing(), "frame.png");
    }
}

}  // namespace
