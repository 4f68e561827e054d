// vantorix-stitch --exposure as a user runs it: bad texts refused with the value named and
// nothing written; off gives the library's default bytes; auto, the default, evens out a camera
// whose lens 1 is darker, on the still itself, as the library does with matching on.
#include <algorithm>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "ImageFile.h"
#include "LensResponse.h"
#include "LibraryPanorama.h"
#include "ToolFixture.h"

namespace {

class ExposureOption : public ToolTest {};

TEST_F(ExposureOption, BadTextsAreRefusedByName) {
    writeCameraFrame("frame.png", 480, 240);
    const std::string inputs = folder.listing();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,1,1,1,1", "\"1,1,1,1,1\" has 5 numbers, not the 6 gains"},
        {"1,1,nan,1,1,1", "gain 3 of 6, \"nan\", is not a number from 0.125 to 8"},
        {"1,1,1,-0.8,1,1", "gain 4 of 6, \"-0.8\", is not a number from 0.125 to 8"},
        {"1,1,1,1,1,100", "gain 6 of 6, \"100\", is not a number from 0.125 to 8"},
        {"1,1,1,1,,1", "gain 5 of 6, \"\", is not a number"},
        {"1,1,1,1,1,1x", "gain 6 of 6, \"1x\""},
        {"on", "--exposure: \"on\" is not auto, off or six gains"},
    };
    for (const auto& [text, message] : cases) {
        const RunResult run = stitch({"-i", folder.file("frame.png"), "-o", folder.file("out.png"),
                                      "-c", kCameraCalibration, "--exposure", text});
        EXPECT_EQ(run.exitCode, 2) << text;
        EXPECT_NE(run.standardError.find(message), std::string::npos) << run.standardError;
        EXPECT_EQ(folder.listing(), inputs) << text;
    }
}

TEST_F(ExposureOption, OffIsTheLibrarysDefaultAndAutoEvensTheLenses) {
    vantorix::Calibration calibration;
    {
        CapturedOutput echo;
        ASSERT_TRUE(vantorix::parseCalibration(kCameraCalibration, calibration));
        echo.finish();
    }
    Image frame =
        simulateCameraFrame(makeTestScene(960, 480), calibration, kCameraWidth, kCameraHeight);
    LensResponse responses[2];
    responses[1].gain[0] = responses[1].gain[1] = responses[1].gain[2] = 0.75;
    applyLensResponse(frame, calibration, responses);
    writeImage(frame, folder.file("uneven.png"));
    // The direct pipeline, as the library's panorama below.
    const auto run = [&](const std::string& exposure) {
        std::vector<std::string> arguments = {"-i",         folder.file("uneven.png"),
                                              "-o",         folder.file(exposure + ".png"),
                                              "-c",         kCameraCalibration,
                                              "-H",         "240",
                                              "--pipeline", "direct"};
        if (!exposure.empty()) {
            arguments.insert(arguments.end(), {"--exposure", exposure});
        }
        const RunResult result = stitch(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return readImage(folder.file(exposure + ".png"));
    };
    const Image library = libraryPanorama(kCameraCalibration, readImage(folder.file("uneven.png")),
                                          240, Vantorix::Blended, Vantorix::Direct);
    EXPECT_EQ(run("off").pixels, library.pixels);
    const Image byDefault = run("");
    EXPECT_EQ(run("auto").pixels, byDefault.pixels);
    // Undoing the camera's 0.75 by hand gives what auto found to a level or two.
    const Image byHand = run("1,1,1,1.3333,1.3333,1.3333");
    // Auto is not the camera's own levels: a quarter of lens 1's level shows.
    EXPECT_LT(psnr(byDefault, library), 40.0);
    // Auto moves each lens half way: lens 1 up by sqrt(4/3), lens 0 down by as much; the
    // hand-set gains leave lens 0 as it is, so only the ratio agrees: compare their ratio of
    // levels by the mean of the panoramas' middle half, which lens 1 fills.
    const auto meanOf = [](const Image& picture, int from, int to) {
        double sum = 0.0;
        for (int y = picture.height / 4; y < 3 * picture.height / 4; ++y) {
            for (int x = from; x < to; ++x) {
                sum += picture.pixel(x, y)[1];
            }
        }
        return sum;
    };
    const double autoRatio =
        meanOf(byDefault, 200, 280) / (meanOf(byDefault, 0, 40) + meanOf(byDefault, 440, 480));
    const double handRatio =
        meanOf(byHand, 200, 280) / (meanOf(byHand, 0, 40) + meanOf(byHand, 440, 480));
    EXPECT_NEAR(autoRatio / handRatio, 1.0, 0.02);
}

}  // namespace
