// The stitch tool's choice of pipeline, run as a user runs it: by default it says with
// --verbose which pipeline it took and why, and draws what that pipeline draws when named;
// where no OpenGL context can start at all (GLFW alone asked for, no display) it still
// stitches, on the cpu pipeline, touching no road; raw streams through pipes get their pipe
// buffers raised, and --verbose says so.
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ToolFixture.h"

namespace {

constexpr const char* kAutoNote = "vantorix-stitch: --pipeline auto: ";

class PipelineProgram : public ToolTest {
protected:
    // The picture of frame.png at height 120, with extra flags and settings; the run must
    // succeed.
    std::string panoramaWith(const std::string& frame, const std::vector<std::string>& flags,
                             const RunSettings& settings, RunResult& run) {
        std::vector<std::string> arguments = {
            "-i", frame, "-o", folder.file("panorama.png"), "-c", kCameraCalibration, "-H", "120"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        run = stitch(arguments, settings);
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        return fileContent(folder.file("panorama.png"));
    }
};

// The note names the pipeline taken; named on the command line, it draws the same bytes.
TEST_F(PipelineProgram, AutoSaysWhichAndWhyAndDrawsWhatThatPipelineDraws) {
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    RunResult automatic;
    const std::string chosen = panoramaWith(frame, {"--verbose"}, {}, automatic);
    const size_t note = automatic.standardError.find(kAutoNote);
    ASSERT_NE(note, std::string::npos) << automatic.standardError;
    const std::string reason = automatic.standardError.substr(
        note + std::string(kAutoNote).size(),
        automatic.standardError.find('\n', note) - note - std::string(kAutoNote).size());
    const bool cpu = reason.rfind("cpu pipeline: ", 0) == 0;
    ASSERT_TRUE(cpu || reason.rfind("direct pipeline: OpenGL runs on a GPU", 0) == 0) << reason;
    // The cpu pipeline starts no context road; an OpenGL one starts on EGL first.
    EXPECT_EQ(automatic.standardError.find("context road: EGL") == std::string::npos, cpu)
        << automatic.standardError;
    RunResult named;
    EXPECT_TRUE(panoramaWith(frame, {"--pipeline", cpu ? "cpu" : "direct"}, {}, named) == chosen);
    // Without --verbose nothing is said.
    RunResult quiet;
    panoramaWith(frame, {}, {}, quiet);
    EXPECT_EQ(quiet.standardError.find("--pipeline auto"), std::string::npos)
        << quiet.standardError;
}

// GLFW alone asked for and no display: no OpenGL context can be made, so the automatic
// choice takes the cpu pipeline, which draws what it draws anywhere. Named, the cpu pipeline
// ignores the roads altogether, even one that is not known.
TEST_F(PipelineProgram, WhereNoOpenGlStartsTheCpuPipelineStitches) {
    const std::string frame = writeCameraFrame("frame.png", 480, 240);
    RunResult reference;
    const std::string expected = panoramaWith(frame, {"--pipeline", "cpu"}, {}, reference);

    RunSettings noOpenGl;
    noOpenGl.setVariables = {{"VANTORIX_PLATFORM", "glfw"}};
    noOpenGl.removedVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
    RunResult automatic;
    EXPECT_TRUE(panoramaWith(frame, {"--verbose"}, noOpenGl, automatic) == expected);
    EXPECT_NE(automatic.standardError.find(
                  std::string(kAutoNote) +
                  "cpu pipeline: no OpenGL context starts here (no display for GLFW), and the "
                  "cpu pipeline needs none"),
              std::string::npos)
        << automatic.standardError;
    EXPECT_NE(automatic.standardError.find("init cpu begin"), std::string::npos);
    EXPECT_EQ(automatic.standardError.find("init opengl begin"), std::string::npos);

    RunSettings unknownRoad;
    unknownRoad.setVariables = {{"VANTORIX_PLATFORM", "wayland"}};
    RunResult named;
    EXPECT_TRUE(panoramaWith(frame, {"--pipeline", "cpu"}, unknownRoad, named) == expected);
}

// Raw frames in and out through pipes: each pipe's buffer is raised (or already as large as
// the system allows), the frames pass whole.
TEST_F(PipelineProgram, RawStreamPipesGetLargerBuffers) {
    std::vector<Image> frames;
    for (int n = 0; n < 2; ++n) {
        frames.push_back(
            readImage(writeCameraFrame("frame" + std::to_string(n) + ".png", 480, 240, 60.0 * n)));
    }
    writeFile(folder.file("camera.raw"), packed(frames));
    const std::string command = "cat '" + folder.file("camera.raw") + "' | '" + kStitchProgram +
                                "' --raw 960x480 -i - -o - -c " + kCameraCalibration +
                                " -H 240 --verbose | cat > '" + folder.file("panorama.raw") + "'";
    const RunResult run = runShell(command);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(fileContent(folder.file("panorama.raw")).size(), 2u * 480 * 240 * 3);
    for (const char* end : {"standard input", "standard output"}) {
        const std::string note = std::string("vantorix-stitch: ") + end + " is a pipe: its buffer ";
        const size_t at = run.standardError.find(note);
        ASSERT_NE(at, std::string::npos) << end << "\n" << run.standardError;
        const std::string rest = run.standardError.substr(at + note.size(), 12);
        EXPECT_TRUE(rest.rfind("raised from ", 0) == 0 || rest.rfind("stays at ", 0) == 0) << rest;
    }
    // A file is no pipe.
    const RunResult files =
        stitch({"--raw", "960x480", "-i", folder.file("camera.raw"), "-o", folder.file("again.raw"),
                "-c", kCameraCalibration, "-H", "240", "--verbose"});
    ASSERT_EQ(files.exitCode, 0) << files.standardError;
    EXPECT_EQ(files.standardError.find("is a pipe"), std::string::npos) << files.standardError;
}

}  // namespace
