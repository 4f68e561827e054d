// Each tool's --help names the exit codes that tool can return, and no others: a script that
// handles them all must not be told of codes that never come.
#include <regex>
#include <set>
#include <string>

#include "ToolFixture.h"

namespace {

const char* const kCalibrateProgram = VANTORIX_CALIBRATE_PROGRAM;

// The numbers of "Exit codes: 0 success, 2 usage, ..." up to the paragraph's full stop.
std::set<int> listedCodes(const std::string& help) {
    const size_t start = help.find("Exit codes:");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no exit codes in:\n" << help;
        return {};
    }
    const std::string paragraph = help.substr(start, help.find(".\n", start) - start);
    std::set<int> codes;
    const std::regex entry("(?:: |, )([0-9]+) ");
    for (auto match = std::sregex_iterator(paragraph.begin(), paragraph.end(), entry);
         match != std::sregex_iterator(); ++match) {
        codes.insert(std::stoi((*match)[1]));
    }
    return codes;
}

TEST(ExitCodeHelp, EachToolListsTheCodesItCanReturn) {
    const struct {
        const char* program;
        std::set<int> codes;
    } cases[] = {
        // Pictures, raw streams and video files: every code but the calibration tool's 8; 7 for
        // a raw stream cut inside a frame, 130 for a video file stopped by a signal.
        {kStitchProgram, {0, 2, 3, 4, 5, 6, 7, 130}},
        // Pure CPU work on pictures: no renderer, no raw stream, no video file.
        {kSimulateProgram, {0, 2, 3, 4, 6}},
        // Reads pictures, may start a renderer for --preview, may not be sure of its finding
        // (8) and may run out of memory holding frames (9); no raw streams, no video files.
        {kCalibrateProgram, {0, 2, 3, 4, 5, 6, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const RunResult run = runProgram({c.program, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(listedCodes(run.standardOutput), c.codes) << run.standardOutput;
    }
}

}  // namespace
