// What the command-line tests share: the paths of the two programs, a scratch folder with a
// scene and its simulated camera frame in it, and readers for what the programs write.
#ifndef VANTORIX_TESTS_TOOLS_TOOLFIXTURE_H
#define VANTORIX_TESTS_TOOLS_TOOLFIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Image.h"
#include "ProgramRun.h"
#include "SceneComparison.h"

extern const char* const kStitchProgram;
extern const char* const kSimulateProgram;

// The camera of most command-line tests: a 960 x 480 frame, lens type 4, circles off-centre,
// all angles non-zero.
extern const char* const kCameraCalibration;
constexpr int kCameraWidth = 960;
constexpr int kCameraHeight = 480;

class ToolTest : public ::testing::Test {
protected:
    // The scene (width x height, phase degrees) simulated through the camera, as a PNG file.
    std::string writeCameraFrame(const std::string& name, int sceneWidth, int sceneHeight,
                                 double phase = 0.0, const char* calibration = kCameraCalibration,
                                 int frameWidth = kCameraWidth, int frameHeight = kCameraHeight);

    RunResult stitch(const std::vector<std::string>& arguments, const RunSettings& settings = {});
    RunResult simulate(const std::vector<std::string>& arguments, const RunSettings& settings = {});

    // A raw stream's frames, width x height, packed rows, as pictures.
    static std::vector<Image> rawFrames(const std::string& bytes, int width, int height);
    // Pictures as a packed raw stream.
    static std::string packed(const std::vector<Image>& frames);

    ScratchFolder folder;
};

#endif
