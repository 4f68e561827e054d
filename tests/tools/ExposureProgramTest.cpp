// vantorix-stitch --exposure as a user runs it: bad texts refused with the value named and
// nothing written; off gives the library's default bytes; auto, the default, evens out a camera
// whose lens 1 is darker, on the still itself, and a raw stream follows a step frame by frame.
#include <algorithm>
#include <cmath>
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
        {"1,1,1,1,1,1,0,0,0,0,0,0,0", "--exposure: \"1,1,1,1,1,1,0,0,0,0,0,0,0\" has 13 numbers"},
        {"1,1,1,1,1,1,0,0,0.8,0,0,0",
         "--exposure: fall-off 3 of 6, \"0.8\", is not a number from 0 to 0.75"},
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

// Twelve numbers: with no fall-off they draw the bytes of the six gains alone; with one, only
// what lies near the seams changes, and only brighter, since undoing a lens's loss towards its
// rim lifts a level and never lowers it. The third of the rows about the horizon, in lens 1's
// middle (columns 210 to 270) and lens 0's (both ends), looks under 40 degrees off the lenses'
// axes, well inside where the other lens begins to see (some 50 degrees off the axis across
// this camera's blend bands), and stays as it was.
TEST_F(ExposureOption, FallOffChangesOnlyWhatLiesNearTheSeams) {
    writeCameraFrame("frame.png", 960, 480);
    const std::string gains = "1.1,1,0.9,0.95,1.05,1";
    for (const std::string pipeline : {"direct", "cpu"}) {
        const auto run = [&](const std::string& exposure, const std::string& name) {
            const RunResult result = stitch(
                {"-i", folder.file("frame.png"), "-o", folder.file(name), "-c", kCameraCalibration,
                 "-H", "240", "--pipeline", pipeline, "--exposure", exposure});
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            return fileContent(folder.file(name));
        };
        const std::string six = run(gains, "six.png");
        EXPECT_EQ(run(gains + ",0,0,0,0,0,0", "none.png"), six) << pipeline;
        run(gains + ",0.5,0.4,0.3,0.5,0.4,0.3", "fall-off.png");
        const Image without = readImage(folder.file("six.png"));
        const Image with = readImage(folder.file("fall-off.png"));
        ASSERT_EQ(with.width, 480);
        ASSERT_EQ(with.height, 240);
        int darker = 0;
        int farChanged = 0;
        int seamLifted[2] = {0, 0};  // by more than 8 levels, near x = 120 and x = 360
        for (int y = 0; y < with.height; ++y) {
            const bool horizon = y >= 80 && y < 160;
            for (int x = 0; x < with.width; ++x) {
                const bool far = horizon && (std::abs(x - 240) < 30 || x < 30 || x >= 450);
                for (int channel = 0; channel < 3; ++channel) {
                    const int change = with.pixel(x, y)[channel] - without.pixel(x, y)[channel];
                    darker += change < 0;
                    farChanged += far && change != 0;
                    if (horizon && change > 8 && std::abs(x % 240 - 120) < 30) {
                        ++seamLifted[x / 240];
                    }
                }
            }
        }
        EXPECT_EQ(darker, 0) << pipeline;
        EXPECT_EQ(farChanged, 0) << pipeline;
        EXPECT_GT(seamLifted[0], 1000) << pipeline;
        EXPECT_GT(seamLifted[1], 1000) << pipeline;
    }
}

// A raw stream whose lens 1 drops to 0.7 of its exposure at frame 3 of 6, the scene still: with
// auto the stream follows frame by frame, so that from the second frame after the step the
// lenses' levels stand to each other as before it; with off the drop shows.
TEST_F(ExposureOption, RawStreamFollowsTheExposureFrameByFrame) {
    vantorix::Calibration calibration;
    {
        CapturedOutput echo;
        ASSERT_TRUE(vantorix::parseCalibration(kCameraCalibration, calibration));
        echo.finish();
    }
    const Image still =
        simulateCameraFrame(makeTestScene(960, 480), calibration, kCameraWidth, kCameraHeight);
    std::vector<Image> frames;
    for (int f = 0; f < 6; ++f) {
        Image frame = still;
        LensResponse responses[2];
        if (f >= 3) {
            responses[1].gain[0] = responses[1].gain[1] = responses[1].gain[2] = 0.7;
        }
        applyLensResponse(frame, calibration, responses);
        frames.push_back(frame);
    }
    writeFile(folder.file("clip.raw"), packed(frames));
    // Lens 1 fills the middle of the Blended panorama, lens 0 both ends: their mean linear green.
    const auto lensRatio = [](const Image& picture) {
        double middle = 0.0;
        double ends = 0.0;
        for (int y = picture.height / 4; y < 3 * picture.height / 4; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const double code = picture.pixel(x, y)[1] / 255.0;
                const double level =
                    code <= 0.04045 ? code / 12.92 : std::pow((code + 0.055) / 1.055, 2.4);
                if (std::abs(x - picture.width / 2) < picture.width / 8) {
                    middle += level;
                } else if (x < picture.width / 8 || x >= 7 * picture.width / 8) {
                    ends += level;
                }
            }
        }
        return middle / ends;
    };
    for (const std::string pipeline : {"direct", "cpu"}) {
        for (const std::string exposure : {"auto", "off"}) {
            const RunResult run =
                stitch({"--raw", "960x480", "-i", folder.file("clip.raw"), "-o",
                        folder.file("out.raw"), "-c", kCameraCalibration, "-H", "240", "--engines",
                        "1", "--pipeline", pipeline, "--exposure", exposure});
            ASSERT_EQ(run.exitCode, 0) << run.standardError;
            const std::vector<Image> panoramas =
                rawFrames(fileContent(folder.file("out.raw")), 480, 240);
            ASSERT_EQ(panoramas.size(), 6u);
            const double change = lensRatio(panoramas[5]) / lensRatio(panoramas[1]);
            EXPECT_NEAR(change, exposure == "auto" ? 1.0 : 0.7, 0.02)
                << pipeline << " " << exposure;
        }
    }
}

}  // namespace
