// The tools on a server with no display: with DISPLAY unset the stitch tool's OpenGL renderers
// take the EGL road and write, byte for byte, what they write on the GLFW road under a display
// (VANTORIX_PLATFORM=glfw), for a picture in both render types, the built-in sample and a raw
// stream stitched by several engines at once. With a display and no VANTORIX_PLATFORM the tool
// still starts them on EGL, with no window. The simulator needs no context at all.
#include <filesystem>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "SampleScene.h"
#include "ToolFixture.h"

namespace {

// How often text occurs in log. Engines that start at once on the EGL road interleave their
// messages, each message whole.
int occurrences(const std::string& log, const std::string& text) {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// The raw stream: four frames of the camera at 960 x 480, each of another scene, so that
// with three engines the first engine stitches twice and every engine at least once.
constexpr int kRawFrames = 4;

struct HeadlessCase {
    const char* name;
    bool simulator;
    std::vector<std::string> arguments;  // "@" stands for the folder of the test's inputs
    std::vector<std::string> outputs;    // written into the working folder
    int engines;  // renderers the stitch tool starts, their log (--verbose) on standard error
};

class HeadlessProgram : public ToolTest {
protected:
    enum class Where { glfwOnDisplay, eglOnDisplay, noDisplay };

    RunResult runIn(const HeadlessCase& c, const std::string& folderName, Where where) {
        std::filesystem::create_directory(folder.file(folderName));
        RunSettings settings;
        settings.workingFolder = folder.file(folderName);
        settings.removedVariables = {"VANTORIX_PLATFORM"};
        if (where == Where::noDisplay) {
            settings.removedVariables = {"DISPLAY", "WAYLAND_DISPLAY", "VANTORIX_PLATFORM"};
        } else if (where == Where::glfwOnDisplay) {
            settings.setVariables = {{"VANTORIX_PLATFORM", "glfw"}};
        }
        std::vector<std::string> arguments;
        if (!c.simulator) {
            arguments = {"--verbose", "--pipeline", "direct"};
        }
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.rfind("@/", 0) == 0 ? folder.file(argument.substr(2))
                                                             : argument);
        }
        return c.simulator ? simulate(arguments, settings) : stitch(arguments, settings);
    }
};

TEST_F(HeadlessProgram, WithoutADisplayTheToolsWriteWhatTheyWriteOnOne) {
    writeCameraFrame("camera.png", 480, 240);
    std::vector<Image> frames;
    for (int n = 0; n < kRawFrames; ++n) {
        frames.push_back(
            readImage(writeCameraFrame("frame" + std::to_string(n) + ".png", 480, 240, 50.0 * n)));
    }
    writeFile(folder.file("camera.raw"), packed(frames));
    const std::string rawSize = std::to_string(kCameraWidth) + "x" + std::to_string(kCameraHeight);

    const HeadlessCase cases[] = {
        {"simulated sample",
         true,
         {"--sample", "-o", "frame.png", "--save-scene", "scene.png", "-q"},
         {"frame.png", "scene.png"},
         0},
        {"blended picture",
         false,
         {"-i", "@/camera.png", "-o", "panorama.png", "-c", kCameraCalibration, "-H", "240"},
         {"panorama.png"},
         1},
        {"separate picture, turned",
         false,
         {"-i", "@/camera.png", "-o", "panorama.png", "-c", kCameraCalibration, "-H", "161", "-m",
          "separate", "--yaw", "40", "--pitch", "-15"},
         {"panorama.png"},
         1},
        {"built-in sample", false, {}, {"panorama.png", "sample-frame.png"}, 1},
        // Exposure auto, the default: the engines draw with one measurement of every frame in
        // stream order, so the bytes do not depend on which engine drew which frame.
        {"raw stream, three engines",
         false,
         {"--raw", rawSize, "-i", "@/camera.raw", "-o", "panorama.raw", "-c", kCameraCalibration,
          "-H", "240", "--engines", "3"},
         {"panorama.raw"},
         3},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const HeadlessCase& c = cases[index];
        SCOPED_TRACE(c.name);
        const std::string onDisplay = "display" + std::to_string(index);
        const std::string eglFirst = "egl-first" + std::to_string(index);
        const std::string headless = "headless" + std::to_string(index);
        const RunResult withDisplay = runIn(c, onDisplay, Where::glfwOnDisplay);
        const RunResult eglOnDisplay = runIn(c, eglFirst, Where::eglOnDisplay);
        const RunResult without = runIn(c, headless, Where::noDisplay);
        ASSERT_EQ(withDisplay.exitCode, 0) << withDisplay.standardError;
        ASSERT_EQ(eglOnDisplay.exitCode, 0) << eglOnDisplay.standardError;
        ASSERT_EQ(without.exitCode, 0) << without.standardError;
        // Which road each engine took, from the library's own log.
        const std::string& glfwLog = withDisplay.standardError;
        EXPECT_EQ(occurrences(glfwLog, "create window success"), c.engines) << glfwLog;
        EXPECT_EQ(occurrences(glfwLog, "init egl success"), 0) << glfwLog;
        // With a display or without, the tool sends its engines to EGL before GLFW is tried.
        for (const RunResult* run : {&without, &eglOnDisplay}) {
            const std::string& eglLog = run->standardError;
            for (const char* text :
                 {"init egl success", "create egl context success", "init glew success"}) {
                EXPECT_EQ(occurrences(eglLog, text), c.engines) << text << "\n" << eglLog;
            }
            EXPECT_EQ(occurrences(eglLog, "init glfw"), 0) << eglLog;
            EXPECT_EQ(occurrences(eglLog, "create window success"), 0) << eglLog;
            EXPECT_EQ(occurrences(eglLog, "ignored"), 0) << eglLog;
        }
        if (!c.simulator) {
            EXPECT_NE(eglOnDisplay.standardError.find("context road: EGL, with no window"),
                      std::string::npos)
                << eglOnDisplay.standardError;
        }
        for (const std::string& output : c.outputs) {
            const std::string drawn = fileContent(folder.file(onDisplay + "/" + output));
            EXPECT_FALSE(drawn.empty()) << output;
            EXPECT_TRUE(fileContent(folder.file(headless + "/" + output)) == drawn)
                << output << " differs without a display";
            EXPECT_TRUE(fileContent(folder.file(eglFirst + "/" + output)) == drawn)
                << output << " differs on EGL under a display";
        }
    }
    // The raw stream holds every frame.
    EXPECT_EQ(fileContent(folder.file("headless4/panorama.raw")).size(),
              static_cast<size_t>(kRawFrames) * 480 * 3 * 240);
}

}  // namespace
