// The stitch tool's default engine count follows the cores the process may use: held to one
// core by taskset, it runs one engine, whatever the machine has.
#include <string>

#include "ToolFixture.h"

namespace {

class EngineCores : public ToolTest {};

TEST_F(EngineCores, OneAllowedCoreGivesOneEngine) {
    writeFile(folder.file("frames.raw"), std::string(4 * 480 * 240 * 3, '\x40'));
    const RunResult run =
        runShell("taskset -c \"$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')\" '" +
                 std::string(kStitchProgram) + "' --raw 480x240 -i '" + folder.file("frames.raw") +
                 "' -o '" + folder.file("panoramas.raw") + "' -c " + kCameraCalibration);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find(", 1 engine\n"), std::string::npos) << run.standardError;
}

}  // namespace
