// Camera frames are simulated in process; the programs under test only stitch them.
#include "ToolFixture.h"

#include <algorithm>

#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "ImageFile.h"

// Supplies the steps the command-line tests share: making an input picture, running a program, and
// turning raw video bytes into pictures and back. A test first writes a simulated camera frame
// into the fixture's scratch folder, then passes the returned path to a program run. Both program
// paths are macros that must be defined at compile time.
const char* const kStitchProgram = VANTORIX_STITCH_PROGRAM;
const char* const kSimulateProgram = VANTORIX_SIMULATE_PROGRAM;
const char* const kCameraCalibration = "2_236_242_238_2_-1.5_3_232_722_244_-1.5_2_-2.5_960_480_4";

std::string ToolTest::writeCameraFrame(const std::string& name, int sceneWidth, int sceneHeight,
                                       double phase, const char* calibration, int frameWidth,
                                       int frameHeight) {
    vantorix::Calibration parsed;
    CapturedOutput echo;
    // EXPECT, since gtest's ASSERT macros need a void function: a bad calibration fails the test,
    // yet the frame is still simulated and written.
    EXPECT_TRUE(vantorix::parseCalibration(calibration, parsed));
    echo.finish();
    const Image frame = simulateCameraFrame(makeTestScene(sceneWidth, sceneHeight, phase), parsed,
                                            frameWidth, frameHeight);
    const std::string path = folder.file(name);
    writeImage(frame, path);
    return path;
}

// Arguments go through unchanged after the program path, so callers pass full paths and their own
// -c calibration.
RunResult ToolTest::stitch(const std::vector<std::string>& arguments, const RunSettings& settings) {
    std::vector<std::string> command = {kStitchProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, settings);
}

RunResult ToolTest::simulate(const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
    std::vector<std::string> command = {kSimulateProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, settings);
}

std::vector<Image> ToolTest::rawFrames(const std::string& bytes, int width, int height) {
    // Both sides must be positive, as the loop advances by this size. A 960 x 480 frame takes
    // 1,382,400 bytes.
    const size_t frameBytes = static_cast<size_t>(width) * 3 * height;
    std::vector<Image> frames;
    // A trailing partial frame is dropped: 2.5 frames of bytes give two pictures.
    for (size_t start = 0; start + frameBytes <= bytes.size(); start += frameBytes) {
        Image frame = makeImage(width, height);
        for (int y = 0; y < height; ++y) {
            const size_t row = start + static_cast<size_t>(y) * width * 3;
            std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + row,
                        static_cast<size_t>(width) * 3, frame.row(y));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The inverse of rawFrames for frames of one size; no size is stored, so the reader must know it.
std::string ToolTest::packed(const std::vector<Image>& frames) {
    std::string bytes;
    for (const Image& frame : frames) {
        for (int y = 0; y < frame.height; ++y) {
            bytes.append(reinterpret_cast<const char*>(frame.row(y)),
                         static_cast<size_t>(frame.width) * 3);
        }
    }
    return bytes;
}
