// Lens gains and exposure matching against simulated cameras whose lenses differ by known
// gains per channel and by vignetting: the gains found must undo the known difference, the
// panorama must come closer to the scene, an even camera must come out as it was, a clip whose
// lens 1 steps and ramps must be followed without flicker, and bad gains must be refused by
// name. The camera's response is the simulator's own model (LensResponse), in linear light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "DualVantorixNew.h"
#include "ExposureGains.h"
#include "ExposureMatch.h"
#include "ExposureStage.h"
#include "ImageFile.h"
#include "LensResponse.h"
#include "SceneComparison.h"
#include "Vantorix.h"

namespace {

constexpr int kPanoramaHeight = 288;
constexpr int kPanoramaWidth = 2 * kPanoramaHeight;
constexpr int kFrameWidth = 960;
constexpr int kFrameHeight = 480;
// Two 236-degree lenses side by side, upright; their blend bands are 48 columns wide,
// centred on columns 144 and 432 of the Blended panorama.
constexpr const char* kCalibration = "2_240_240_240_0_0_90_240_720_240_0_0_90_960_480_4";
constexpr int kSeams[2] = {kPanoramaWidth / 4, 3 * kPanoramaWidth / 4};
constexpr int kBandHalfWidth = 24;

double linear(double code) {
    const double encoded = code / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

vantorix::Calibration parsedCalibration() {
    CapturedOutput echo;
    vantorix::Calibration calibration;
    EXPECT_TRUE(vantorix::parseCalibration(kCalibration, calibration));
    echo.finish();
    return calibration;
}

Image cameraFrame(const Image& scene, const LensResponse responses[2], int width = kFrameWidth,
                  int height = kFrameHeight) {
    const vantorix::Calibration calibration = parsedCalibration();
    Image frame = simulateCameraFrame(scene, calibration, width, height);
    applyLensResponse(frame, calibration, responses);
    return frame;
}

struct Exposure {
    bool matching = false;
    const float* gains = nullptr;
};

// One handle draws every frame in turn; the gains in force after each setData come with it.
struct Drawn {
    std::vector<Image> panoramas;
    std::vector<std::vector<float>> gains;
};

Drawn stitchFrames(const std::vector<Image>& frames, const Exposure& exposure,
                   Vantorix::Pipeline pipeline = Vantorix::TwoPass,
                   Vantorix::RenderType type = Vantorix::Blended,
                   int panoramaHeight = kPanoramaHeight) {
    CapturedOutput log;
    Vantorix stitcher(kCalibration, panoramaHeight, frames.front().width, frames.front().height,
                      type);
    stitcher.setPipeline(pipeline);
    const bool started = stitcher.initRenderer(0, nullptr);
    if (exposure.gains != nullptr) {
        stitcher.setLensGains(exposure.gains);
    }
    stitcher.setExposureMatching(exposure.matching);
    Drawn drawn;
    const int rows = type == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight;
    for (const Image& frame : frames) {
        Image panorama = makeImage(2 * panoramaHeight, rows);
        std::vector<float> gains(6, 0.0f);
        if (started) {
            stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
            stitcher.getLensGains(gains.data());
            stitcher.render(panorama.pixels.data());
        }
        drawn.panoramas.push_back(std::move(panorama));
        drawn.gains.push_back(gains);
    }
    stitcher.deInitRenderer();
    const std::string text = log.finish();
    EXPECT_TRUE(started) << text;
    return drawn;
}

// Per channel (red first), the level of each lens's side of the blend bands against the scene
// there: the mean of panorama / scene in linear light over columns just outside both bands,
// skipping dark and bright scene pixels. Lens 0 lies outside the seams, lens 1 between them.
struct SideLevels {
    double lens[2][3];
};

SideLevels sideLevels(const Image& panorama, const Image& scene) {
    SideLevels levels{};
    double counts[2] = {0.0, 0.0};
    for (int seam = 0; seam < 2; ++seam) {
        for (int offset = kBandHalfWidth + 4; offset <= kBandHalfWidth + 16; ++offset) {
            for (int side = 0; side < 2; ++side) {
                const int column = kSeams[seam] + (side == 0 ? -offset : offset);
                // Left of the first seam and right of the second: lens 0.
                const int lens = (seam == 0) == (side == 0) ? 0 : 1;
                for (int row = kPanoramaHeight / 6; row < 5 * kPanoramaHeight / 6; ++row) {
                    const uint8_t* truth = scene.pixel(column, row);
                    const uint8_t* seen = panorama.pixel(column, row);
                    if (*std::min_element(truth, truth + 3) < 30 ||
                        *std::max_element(truth, truth + 3) > 200) {
                        continue;
                    }
                    for (int channel = 0; channel < 3; ++channel) {
                        levels.lens[lens][channel] +=
                            linear(seen[2 - channel]) / linear(truth[2 - channel]);
                    }
                    counts[lens] += 1.0;
                }
            }
        }
    }
    for (int lens = 0; lens < 2; ++lens) {
        for (int channel = 0; channel < 3; ++channel) {
            levels.lens[lens][channel] /= counts[lens];
        }
    }
    return levels;
}

// The worst channel's |lens 1 level / lens 0 level - 1|.
double sideMismatch(const SideLevels& levels) {
    double worst = 0.0;
    for (int channel = 0; channel < 3; ++channel) {
        worst = std::max(worst, std::abs(levels.lens[1][channel] / levels.lens[0][channel] - 1.0));
    }
    return worst;
}

struct CameraCase {
    const char* name;
    LensResponse lenses[2];
};

// Gains up to 1.4 times and down to 0.6 times the other lens, per channel too, some with a
// fall-off towards the rim of 25 % (both lenses alike, as two lenses of one model).
const CameraCase kUneven[] = {
    {"Lens1TwentyPercentDarker", {{{1, 1, 1}, 0}, {{0.8, 0.8, 0.8}, 0}}},
    {"Lens0SixTenths", {{{0.6, 0.6, 0.6}, 0}, {{1, 1, 1}, 0}}},
    {"Lens1PerChannel", {{{1, 1, 1}, 0}, {{1.4, 1.0, 0.7}, 0}}},
    {"BothPerChannelVignetted", {{{0.9, 1.1, 1.2}, 0.25}, {{1.2, 0.8, 0.9}, 0.25}}},
    {"Lens1DarkerVignetted", {{{1, 1, 1}, 0.25}, {{0.75, 0.75, 0.75}, 0.25}}},
};

struct PipelineCase {
    const char* name;
    Vantorix::Pipeline pipeline;
};
const PipelineCase kPipelines[] = {{"TwoPass", Vantorix::TwoPass}, {"Direct", Vantorix::Direct}};

class UnevenCamera : public ::testing::TestWithParam<std::tuple<CameraCase, PipelineCase>> {};

// Measured with Mesa llvmpipe; the mismatch is the worst channel's, PSNR against the scene and
// against the scene at the panorama's own level (an even camera whose gain is that of lens 0
// after matching), in dB:
//
//   case                      pipeline  mismatch off/on   PSNR off/on   at level off/on
//   (filled in from the test's XML report)
TEST_P(UnevenCamera, MatchingEvensTheLensesAndNearsTheScene) {
    const CameraCase& camera = std::get<0>(GetParam());
    const Vantorix::Pipeline pipeline = std::get<1>(GetParam()).pipeline;
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const Image frame = cameraFrame(scene, camera.lenses);
    const Drawn off = stitchFrames({frame}, {}, pipeline);
    const Drawn on = stitchFrames({frame}, {true, nullptr}, pipeline);

    // The lenses' true ratio, and the one the gains leave, per channel.
    const std::vector<float>& gains = on.gains[0];
    for (int channel = 0; channel < 3; ++channel) {
        const double truth = camera.lenses[1].gain[channel] / camera.lenses[0].gain[channel];
        const double left = truth * gains[3 + channel] / gains[channel];
        EXPECT_NEAR(left, 1.0, 0.02)
            << "channel " << channel << ": gains " << gains[channel] << " " << gains[3 + channel];
        // Each lens moves half way, so that the overall level stays.
        EXPECT_NEAR(gains[channel] * gains[3 + channel], 1.0f, 1e-4f);
    }
    // Seen in the panorama: both lenses' sides of the bands agree within 2 % after matching,
    // where they differed as the camera does before.
    const double mismatchOff = sideMismatch(sideLevels(off.panoramas[0], scene));
    const double mismatchOn = sideMismatch(sideLevels(on.panoramas[0], scene));
    RecordProperty("mismatchOff", std::to_string(mismatchOff));
    RecordProperty("mismatchOn", std::to_string(mismatchOn));
    EXPECT_GT(mismatchOff, 0.15);
    EXPECT_LT(mismatchOn, 0.02);

    // Against the scene, and against the scene as an even camera at the matched level shows it.
    const double psnrOff = recorded("psnrOff", psnr(off.panoramas[0], scene));
    const double psnrOn = recorded("psnrOn", psnr(on.panoramas[0], scene));
    LensResponse level[2];
    for (int channel = 0; channel < 3; ++channel) {
        level[0].gain[channel] = level[1].gain[channel] =
            camera.lenses[0].gain[channel] * gains[channel];
    }
    level[0].vignetting = level[1].vignetting = camera.lenses[0].vignetting;
    const Image evenScene = stitchFrames({cameraFrame(scene, level)}, {}, pipeline).panoramas[0];
    const double levelOff = recorded("levelOff", psnr(off.panoramas[0], evenScene));
    const double levelOn = recorded("levelOn", psnr(on.panoramas[0], evenScene));
    // Closer to the scene itself too, vignetted or not: matching undoes the fall-off only in
    // the ring that both lenses see, so that the rest of the vignetting stays.
    EXPECT_GT(psnrOn, psnrOff + 1.0);
    EXPECT_GT(levelOn, levelOff + 8.0);
    EXPECT_GT(levelOn, 35.0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, UnevenCamera,
                         ::testing::Combine(::testing::ValuesIn(kUneven),
                                            ::testing::ValuesIn(kPipelines)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// An even camera: the gains found are 1 to a fraction of a per cent, and no byte of the
// panorama moves by more than one level, in either pipeline and render type.
TEST(EvenCamera, MatchingLeavesThePanoramaWithinOneLevel) {
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const LensResponse even[2];
    const Image frame = cameraFrame(scene, even);
    for (const PipelineCase& pipeline : kPipelines) {
        for (const Vantorix::RenderType type : {Vantorix::Blended, Vantorix::Separate}) {
            const Drawn off = stitchFrames({frame}, {}, pipeline.pipeline, type);
            const Drawn on = stitchFrames({frame}, {true, nullptr}, pipeline.pipeline, type);
            for (float gain : on.gains[0]) {
                EXPECT_NEAR(gain, 1.0f, 0.005f) << pipeline.name;
            }
            int worst = 0;
            const Image& a = off.panoramas[0];
            const Image& b = on.panoramas[0];
            for (int y = 0; y < a.height; ++y) {
                for (int x = 0; x < 3 * a.width; ++x) {
                    worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
                }
            }
            EXPECT_LE(worst, 1) << pipeline.name << " " << (type == Vantorix::Separate);
        }
    }
}

// Gains set by hand act as the camera's opposite: a camera whose lens 1 is 0.8 times lens 0,
// stitched with lens 1's gains at 1.25, is the even camera's panorama to a level or two, in
// both render types (the Separate layout reads each lens alone).
TEST(LensGains, SetGainsUndoAKnownDifference) {
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    const LensResponse even[2];
    LensResponse darker[2];
    for (double& gain : darker[1].gain) {
        gain = 0.8;
    }
    const float undo[6] = {1.0f, 1.0f, 1.0f, 1.25f, 1.25f, 1.25f};
    for (const PipelineCase& pipeline : kPipelines) {
        for (const Vantorix::RenderType type : {Vantorix::Blended, Vantorix::Separate}) {
            const Image expected =
                stitchFrames({cameraFrame(scene, even)}, {}, pipeline.pipeline, type).panoramas[0];
            const Drawn undone =
                stitchFrames({cameraFrame(scene, darker)}, {false, undo}, pipeline.pipeline, type);
            const Drawn left =
                stitchFrames({cameraFrame(scene, darker)}, {}, pipeline.pipeline, type);
            EXPECT_GT(psnr(undone.panoramas[0], expected), 44.0) << pipeline.name;
            EXPECT_LT(psnr(left.panoramas[0], expected), 33.0) << pipeline.name;
            EXPECT_EQ(undone.gains[0], std::vector<float>(undo, undo + 6));
        }
    }
}

// Bad gains are refused with a log line that names the value, and the gains stay as they were.
TEST(LensGains, BadValuesAreRefusedByName) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Bad {
        float gains[6];
        const char* named;
    };
    const Bad cases[] = {
        {{1, 1, 1, nan, 1, 1}, "gain 3:nan"},   {{1, -0.5f, 1, 1, 1, 1}, "gain 1:-0.5"},
        {{1, 1, 1, 1, 1, 1000}, "gain 5:1000"}, {{1, 1, 1, 1, infinity, 1}, "gain 4:inf"},
        {{0.1f, 1, 1, 1, 1, 1}, "gain 0:0.1"},  {{1, 1, 8.5f, 1, 1, 1}, "gain 2:8.5"},
    };
    Vantorix stitcher(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    const float kept[6] = {0.125f, 1.0f, 8.0f, 1.5f, 0.9f, 1.0f};
    {
        CapturedOutput log;
        stitcher.setLensGains(kept);  // the ends of the range are accepted
        EXPECT_EQ(log.finish(), "");
    }
    for (const Bad& bad : cases) {
        CapturedOutput log;
        stitcher.setLensGains(bad.gains);
        const std::string text = log.finish();
        EXPECT_NE(text.find(std::string("lens gains refused,") + bad.named + ",accepted:0.125-8"),
                  std::string::npos)
            << text;
        float inForce[6];
        stitcher.getLensGains(inForce);
        EXPECT_EQ(std::vector<float>(inForce, inForce + 6), std::vector<float>(kept, kept + 6));
    }
}

// A clip whose lens 1 exposure holds, steps down by 30 % at frame 8, holds, then ramps back up
// over 24 frames while the scene turns slowly. The residual mismatch (true ratio times the
// gains' ratio) and the frame-to-frame change of the gains are checked against the clip.
TEST(ExposureClip, StepIsFollowedWithinTwoFramesAndNothingFlickers) {
    constexpr int kFrames = 48;
    std::vector<Image> frames;
    std::vector<double> truth;
    for (int f = 0; f < kFrames; ++f) {
        double lens1 = 1.0;
        if (f >= 8 && f < 20) {
            lens1 = 0.7;
        } else if (f >= 20 && f < 44) {
            lens1 = 0.7 + 0.3 * (f - 19) / 24.0;
        }
        LensResponse responses[2];
        for (double& gain : responses[1].gain) {
            gain = lens1;
        }
        // At two thirds of the size of the other cases: 48 frames to simulate.
        frames.push_back(cameraFrame(makeTestScene(384, 192, 0.5 * f), responses, 640, 320));
        truth.push_back(lens1);
    }
    const Drawn drawn =
        stitchFrames(frames, {true, nullptr}, Vantorix::TwoPass, Vantorix::Blended, 192);
    std::string table;
    double previousResidual = 0.0;
    for (int f = 0; f < kFrames; ++f) {
        const std::vector<float>& g = drawn.gains[static_cast<size_t>(f)];
        const double residual = truth[static_cast<size_t>(f)] * g[4] / g[1] - 1.0;
        char line[96];
        std::snprintf(line, sizeof line, "%d:%.4f ", f, residual);
        table += line;
        const bool settling = (f >= 8 && f < 10);  // the step: measured a frame late, confirmed
        const bool ramp = f >= 20 && f < 46;
        const double allowed = settling ? 1.0 : ramp ? 0.035 : 0.01;
        EXPECT_LE(std::abs(residual), allowed) << "frame " << f;
        if (f > 0 && !settling && f != 10) {
            const std::vector<float>& before = drawn.gains[static_cast<size_t>(f - 1)];
            const double change = std::abs(std::log(g[4] / before[4]));
            const double sceneChange = std::abs(
                std::log(truth[static_cast<size_t>(f)] / truth[static_cast<size_t>(f - 1)]));
            // No flicker: the gains move no more than the exposure does and the mismatch left
            // from the frame before, so they never overshoot, and hold still (to the few
            // thousandths that the turning scene brings) when the exposure holds.
            EXPECT_LE(change, sceneChange + std::abs(previousResidual) + 0.004) << "frame " << f;
        }
        previousResidual = residual;
    }
    RecordProperty("residuals", table);
}

// The folder of real camera frames: VANTORIX_REAL_FRAMES, or shared/real-frames beside the
// source tree; empty when neither exists.
std::string realFramesFolder() {
    const char* named = std::getenv("VANTORIX_REAL_FRAMES");
    const std::string folder =
        named != nullptr && *named != '\0' ? named : VANTORIX_SOURCE_DIR "/../shared/real-frames";
    return std::filesystem::is_directory(folder) ? folder : "";
}

// The city frame as vantorix-calibrate finds it (equisolid, 191.4 degrees, levelled upright).
constexpr const char* kCityCalibration =
    "2_323.36_319.6_319.65_-0.99_4.83_89.565_320.46_961.53_320.41_1.539_-0.005_90.175_1280_640_17_"
    "191.4";

// How far apart the lenses' levels are where both see, per channel from the library's sample
// points and bin statistics but with a plain reduction of their own: the bins with enough
// samples in groups of like depth in the rims (the difference of the lenses' depths in eighths
// of its range), per group the mean of log(lens 1 / lens 0); the worst channel where both lenses
// lie equally deep in their rims (the blend band's place, within a tenth), and of any group.
struct OverlapLevels {
    double equalDepth = 0.0;
    double anyDepth = 0.0;
};

OverlapLevels overlapLevels(const Image& frame, const vantorix::OverlapSamples& samples) {
    const vantorix::OverlapStatistics statistics =
        vantorix::measureOverlap(samples, frame.pixels.data(), frame.width, frame.height);
    constexpr int kGroups = 8;
    // Per group (and the equal depths last), per channel: the sum of log ratios, and the bins.
    std::vector<double> sums(3 * (kGroups + 1), 0.0);
    std::vector<int> counts(kGroups + 1, 0);
    for (int bin = 0; bin < samples.bins; ++bin) {
        const vantorix::OverlapBin& measured = statistics.bins[static_cast<size_t>(bin)];
        if (measured.count < vantorix::kOverlapSamplesPerBin / 2) {
            continue;
        }
        const double depth = samples.rimDepth[2 * static_cast<size_t>(bin)] -
                             samples.rimDepth[2 * static_cast<size_t>(bin) + 1];
        const int group =
            std::clamp(static_cast<int>((depth + 1.0) / 2.0 * kGroups), 0, kGroups - 1);
        for (const int into : {group, std::abs(depth) < 0.1 ? kGroups : -1}) {
            if (into < 0) {
                continue;
            }
            for (size_t channel = 0; channel < 3; ++channel) {
                sums[3 * static_cast<size_t>(into) + channel] +=
                    std::log(measured.level[1][channel] / measured.level[0][channel]);
            }
            ++counts[static_cast<size_t>(into)];
        }
    }
    OverlapLevels levels;
    EXPECT_GE(counts[kGroups], 4);
    for (int group = 0; group <= kGroups; ++group) {
        if (counts[static_cast<size_t>(group)] < 4) {
            continue;
        }
        for (size_t channel = 0; channel < 3; ++channel) {
            const double apart = std::abs(
                std::exp(sums[3 * static_cast<size_t>(group) + channel] / counts[group]) - 1.0);
            (group == kGroups ? levels.equalDepth : levels.anyDepth) =
                std::max(group == kGroups ? levels.equalDepth : levels.anyDepth, apart);
        }
    }
    return levels;
}

// The city frame's panorama at the frame's size (1280 x 640) with matching off or on, drawn by
// the Cpu pipeline, and the gains and fall-off in force.
struct CityPanorama {
    Image panorama;
    vantorix::LensGains gains;
};

CityPanorama stitchCity(const Image& frame, bool matching) {
    CapturedOutput log;
    Vantorix stitcher(kCityCalibration, frame.height, frame.width, frame.height, Vantorix::Blended);
    stitcher.setPipeline(Vantorix::Cpu);
    CityPanorama drawn{makeImage(frame.width, frame.height), {}};
    EXPECT_TRUE(stitcher.initRenderer(0, nullptr));
    stitcher.setExposureMatching(matching);
    stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
    stitcher.render(drawn.panorama.pixels.data());
    stitcher.getLensGains(drawn.gains.values.data());
    stitcher.getLensFallOff(drawn.gains.fallOff.data());
    stitcher.deInitRenderer();
    log.finish();
    return drawn;
}

// The step in the sky at both blend bands of the city panorama (columns 332 and 972 at this
// size; rows 40 to 200, all sky): per channel the mean linear level of the six columns right of
// each band over the six left of it, three columns off its middle; the worst channel's distance
// from 1 at either band.
double skyStep(const Image& panorama) {
    double worst = 0.0;
    for (const int band : {332, 972}) {
        for (int channel = 0; channel < 3; ++channel) {
            double sides[2] = {0.0, 0.0};
            for (int row = 40; row < 200; ++row) {
                for (int offset = 3; offset <= 8; ++offset) {
                    sides[0] += linear(panorama.pixel(band - offset, row)[2 - channel]);
                    sides[1] += linear(panorama.pixel(band + offset, row)[2 - channel]);
                }
            }
            worst = std::max(worst, std::abs(sides[1] / sides[0] - 1.0));
        }
    }
    return worst;
}

// The real frame whose lenses expose apart and darken steeply towards their rims. Where both
// lenses see, the gains and fall-off found bring the lenses' levels where both lie equally deep
// in their rims (the blend band's place) within 2 % of each other, from more than 5 % apart;
// in the panorama, the step in the sky at both bands goes from more than 30 % to under 8 %.
TEST(RealCityFrame, MatchingBringsTheOverlapLevelsWithinTwoPercent) {
    const std::string folder = realFramesFolder();
    if (folder.empty()) {
        GTEST_SKIP() << "no real frames (set VANTORIX_REAL_FRAMES or place shared/real-frames "
                        "beside the source tree)";
    }
    const Image frame = readImage(folder + "/city-1280x640.png");
    const CityPanorama off = stitchCity(frame, false);
    const CityPanorama on = stitchCity(frame, true);
    CapturedOutput log;
    const DualVantorixNew engine(kCityCalibration, 320, frame.width, frame.height, 0);
    log.finish();

    const vantorix::OverlapSamples samples = vantorix::engineOverlapSamples(engine);
    Image corrected = frame;
    vantorix::applyLensGains(
        vantorix::gainTables(on.gains),
        vantorix::withRims(vantorix::lensCircles(engine.calibration, frame.width, frame.height),
                           samples.rims),
        corrected.pixels.data(), frame.width, frame.height);
    const OverlapLevels before = overlapLevels(frame, samples);
    const OverlapLevels after = overlapLevels(corrected, samples);
    std::string found;
    for (size_t i = 0; i < 6; ++i) {
        found += std::to_string(on.gains.values[i]) + " ";
    }
    for (size_t i = 0; i < 3; ++i) {
        found += std::to_string(on.gains.fallOff[i]) + " ";
    }
    RecordProperty("found", found);
    RecordProperty("before",
                   std::to_string(before.equalDepth) + " " + std::to_string(before.anyDepth));
    RecordProperty("after",
                   std::to_string(after.equalDepth) + " " + std::to_string(after.anyDepth));
    EXPECT_GT(before.equalDepth, 0.05);
    EXPECT_LT(after.equalDepth, 0.02);
    // The lenses of this camera lose light towards their rims, red the most.
    EXPECT_GT(on.gains.fallOff[0], on.gains.fallOff[2]);
    EXPECT_GT(on.gains.fallOff[2], 0.1f);

    const double stepOff = recorded("skyStepOff", skyStep(off.panorama));
    const double stepOn = recorded("skyStepOn", skyStep(on.panorama));
    EXPECT_GT(stepOff, 0.3);
    EXPECT_LT(stepOn, 0.08);
}

}  // namespace
