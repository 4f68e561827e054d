// Every tool refuses, before any work, an output that is one of its inputs under any name: the
// same name, "./" before it, the full path, a symbolic link, a hard link, standard input; and
// two outputs that are one file. The input stays byte for byte, nothing new appears in the
// folder, and the message names both files. The video case's input is not even a video: the
// refusal comes before anything is read.
#include <unistd.h>

#include <string>
#include <vector>

#include "ToolFixture.h"

namespace {

const char* const kCalibrateProgram = VANTORIX_CALIBRATE_PROGRAM;

class SameFile : public ToolTest {
protected:
    void SetUp() override {
        writeCameraFrame("frame.png", 960, 480);
        writeFile(folder.file("clip.mp4"), "camera original, not to be lost");
        writeFile(folder.file("raw.bgr"), std::string(kCameraWidth * kCameraHeight * 3, '\x40'));
        // The link's target is resolved from the folder that holds the link, so the bare name is
        // enough whatever the test's own working directory. The link's own path is taken from that
        // directory and has to be full.
        ASSERT_EQ(symlink("frame.png", folder.file("link.png").c_str()), 0);
        // A hard link is a second directory entry for the same inode. Resolving paths leaves
        // hard.png and frame.png different, so this case needs a comparison of file identity
        // rather than of names.
        ASSERT_EQ(link(folder.file("frame.png").c_str(), folder.file("hard.png").c_str()), 0);
        ASSERT_EQ(symlink("clip.mp4", folder.file("link.mp4").c_str()), 0);
    }

    // "@name" stands for the file's full path in the scratch folder.
    std::vector<std::string> resolved(std::vector<std::string> arguments) const {
        // The vector came by value, so the caller's table keeps its "@" spelling. In a folder
        // /tmp/x, "@frame.png" becomes /tmp/x/frame.png.
        for (std::string& argument : arguments) {
            if (!argument.empty() && argument[0] == '@') {
                argument = folder.file(argument.substr(1));
            }
        }
        return arguments;
    }
};

TEST_F(SameFile, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
    const struct {
        const char* name;
        std::vector<std::string> command;
        const char* standardInput;  // a file of the folder, or "" for none
        // The text expected between "error: " and the next ": ", with each path quoted as the
        // command line spells it. A "@" is expanded here as in the command.
        const char* message;
    } cases[] = {
        {"stitch, same name",
         {kStitchProgram, "-i", "frame.png", "-o", "frame.png", "-c", kCameraCalibration},
         "",
         "the output -o \"frame.png\" is the same file as the input -i \"frame.png\""},
        {"stitch, ./ spelling",
         {kStitchProgram, "-i", "frame.png", "-o", "./frame.png", "-c", kCameraCalibration},
         "",
         "the output -o \"./frame.png\" is the same file as the input -i \"frame.png\""},
        {"stitch, full path",
         {kStitchProgram, "-i", "frame.png", "-o", "@frame.png", "-c", kCameraCalibration},
         "",
         "the output -o \"@frame.png\" is the same file as the input -i \"frame.png\""},
        {"stitch, symbolic link",
         {kStitchProgram, "-i", "frame.png", "-o", "link.png", "-c", kCameraCalibration},
         "",
         "the output -o \"link.png\" is the same file as the input -i \"frame.png\""},
        {"stitch, hard link",
         {kStitchProgram, "-i", "hard.png", "-o", "frame.png", "-c", kCameraCalibration},
         "",
         "the output -o \"frame.png\" is the same file as the input -i \"hard.png\""},
        {"stitch, video through a link",
         {kStitchProgram, "-i", "link.mp4", "-o", "clip.mp4", "-c", kCameraCalibration},
         "",
         "the output -o \"clip.mp4\" is the same file as the input -i \"link.mp4\""},
        {"stitch, raw stream from standard input",
         {kStitchProgram, "--raw", "960x480", "-i", "-", "-o", "raw.bgr", "-c", kCameraCalibration},
         "raw.bgr",
         "the output -o \"raw.bgr\" is the same file as the input -i (standard input)"},
        {"simulate, -o",
         {kSimulateProgram, "-i", "frame.png", "-o", "./link.png", "-c", kCameraCalibration},
         "",
         "the output -o \"./link.png\" is the same file as the input -i \"frame.png\""},
        {"simulate, two outputs of one new name",
         {kSimulateProgram, "--sample", "-o", "new.png", "--save-scene", "./new.png"},
         "",
         "the output --save-scene \"./new.png\" is the same file as the output -o \"new.png\""},
        {"calibrate, --report",
         {kCalibrateProgram, "-i", "frame.png", "--report", "frame.png"},
         "",
         "the output --report \"frame.png\" is the same file as the input -i \"frame.png\""},
        {"calibrate, --preview over the second input",
         {kCalibrateProgram, "-i", "frame.png", "-i", "clip.mp4", "--preview", "hard.png"},
         "",
         "the output --preview \"hard.png\" is the same file as the input -i \"frame.png\""},
    };
    // The listing holds names only, so an input overwritten in place would not change it. That is
    // why the contents are kept as well.
    const std::string frame = fileContent(folder.file("frame.png"));
    const std::string clip = fileContent(folder.file("clip.mp4"));
    const std::string raw = fileContent(folder.file("raw.bgr"));
    const std::string listing = folder.listing();
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        // Fresh settings for each case keep the raw stream's standard input from reaching the
        // cases that follow it.
        RunSettings settings;
        // Relative names such as "./frame.png" must resolve inside the scratch folder for the
        // collision to exist.
        settings.workingFolder = folder.path();
        if (*refused.standardInput != '\0') {
            settings.standardInput = folder.file(refused.standardInput);
        }
        const RunResult run = runProgram(resolved(refused.command), settings);
        EXPECT_EQ(run.exitCode, 2) << run.standardError;
        std::string message = refused.message;
        const size_t at = message.find('@');
        if (at != std::string::npos) {
            // Only the "@" itself is replaced, so the folder and a slash end up in front of the
            // name. A message holds at most one "@", and the first match is enough.
            message.replace(at, 1, folder.path() + "/");
        }
        // The closing ": " requires the tool to go on after naming the two files.
        EXPECT_NE(run.standardError.find("error: " + message + ": "), std::string::npos)
            << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure output.
        EXPECT_TRUE(fileContent(folder.file("frame.png")) == frame);
        EXPECT_TRUE(fileContent(folder.file("clip.mp4")) == clip);
        EXPECT_TRUE(fileContent(folder.file("raw.bgr")) == raw);
        // This also catches new.png, which the case with two outputs must not create.
        EXPECT_EQ(folder.listing(), listing) << "files left behind";
    }
    // Another name beside the input is written as ever.
    RunSettings settings;
    settings.workingFolder = folder.path();
    // The input is read through a symbolic link here, so a link alone must not cause a refusal.
    // Only two names that lead to one file do.
    const RunResult run = runProgram(
        {kStitchProgram, "-i", "link.png", "-o", "panorama.png", "-c", kCameraCalibration, "-q"},
        settings);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(fileExists(folder.file("panorama.png")));
}

}  // namespace
