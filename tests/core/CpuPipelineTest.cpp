// The Cpu pipeline with no OpenGL at all: every test runs with VANTORIX_PLATFORM=glfw and no
// display, where both OpenGL pipelines fail to start. Its output against the CPU model of the
// camera (PanoramaModel), which knows nothing of grids or lookups, in both render types, for
// the fixed lens types and the families, off-centre and turned circles, odd heights and four
// views; the same bytes whatever the number of threads and with or without SIMD; rows with
// filler read and written as the buffer layout says; and the handle's contract around it
// (log lines, refusals, call order, copies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "EngineOf.h"
#include "GlTestFrames.h"
#include "ModelCases.h"
#include "PanoramaModel.h"
#include "Vantorix.h"
#include "ViewTurn.h"

namespace {

namespace pm = panorama_model;

// Tolerances in colour levels, as for the direct pipeline, whose output this one draws. Opaque
// pixels: the output rounds once (0.5); the frame is read bilinearly with 7-bit fractions
// (0.02 level at the frames' 2 levels per pixel); each lens's frame position is exact at the
// grid's nodes, 0.75 degrees apart at most (every pixel at the smaller panoramas here, every
// 2nd or 4th at the larger), and linear between them, which errs by a few hundredths of a
// frame pixel on these smooth lens maps. Partial pixels: the weights come from the direct
// pipeline's table by azimuth, linear between its texels.
constexpr double kOpaqueTolerance = 1.0;
constexpr double kPartialTolerance = 6.0;

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;

using pm::Angles;
using pm::dualFisheyeCamera;

// No display and GLFW alone: an OpenGL pipeline cannot start here, so whatever the Cpu
// pipeline draws, it drew without OpenGL.
class NoOpenGl : public ::testing::Environment {
public:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("VANTORIX_PLATFORM", "glfw", 1);
        unsetenv("VANTORIX_THREADS");
    }
};
const auto* const kNoOpenGl = ::testing::AddGlobalTestEnvironment(new NoOpenGl);

std::unique_ptr<Vantorix> cpuHandle(const pm::Camera& camera, int panoramaHeight, int frameWidth,
                                    int frameHeight, bool separate, int threads = 0) {
    auto handle =
        std::make_unique<Vantorix>(camera.calibrationString().c_str(), panoramaHeight, frameWidth,
                                   frameHeight, separate ? Vantorix::Separate : Vantorix::Blended);
    handle->setPipeline(Vantorix::Cpu);
    handle->setThreads(threads);
    EXPECT_TRUE(handle->initRenderer(0, nullptr));
    return handle;
}

BgrFrame renderOnce(Vantorix& handle, BgrFrame& frame, int width, int height) {
    BgrFrame output(width, height);
    handle.setData(frame.data());
    handle.render(output.data());
    return output;
}

class CpuModelTest : public ::testing::TestWithParam<pm::ModelCase> {};

TEST_P(CpuModelTest, OutputMatchesTheCameraModel) {
    pm::expectMatchesModel(GetParam(), Vantorix::Cpu, kOpaqueTolerance, kPartialTolerance);
}

// The direct pipeline's cases, and panoramas large enough for grid nodes several pixels
// apart. (Separate only at even heights: at an odd one the layout leaves half a row at each
// pole, which pass 1 leaves black and the direct pipeline draws.)
std::vector<pm::ModelCase> cpuCases() {
    std::vector<pm::ModelCase> cases = pm::layoutCases();
    cases.push_back({"BlendedType4UpsideDown", 57, false, 4, {1, 1, 1}, {}, 2, {160, 175, 30}});
    cases.push_back(
        {"BlendedType4GridOf2", 480, false, 4, {1, -2, 0}, {-1, 0, 2}, 3, {-33, 12, 5}});
    cases.push_back({"SeparateType5GridOf2", 480, true, 5, {}, {2, 1, 0}, 2, {40, -20, 10}});
    cases.push_back({"BlendedEquisolid200GridOf4", 960, false, 17, {}, {}, 0, {}, 200});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CpuPipeline, CpuModelTest, ::testing::ValuesIn(cpuCases()),
                         pm::modelCaseName);

// Bands of rows are spread over the threads as they come free, and the AVX2 kernel stands
// in for the portable one where the processor has it: neither may change a byte.
TEST(CpuPipeline, SameBytesWhateverTheThreadsAndTheKernel) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "Separate" : "Blended");
        const pm::Camera camera = dualFisheyeCamera(17, {2, 0, 3}, {-3, 0, 2}, 3);
        pm::Camera family = camera;
        family.fieldOfView = 210;
        BgrFrame frame = pm::positionCodedFrame(family, kFrameWidth, kFrameHeight, 40, 210);
        constexpr int kHeight = 75;
        const int width = 2 * kHeight;
        const int height = separate ? 2 * kHeight : kHeight;
        std::vector<uint8_t> first;
        for (const int threads : {1, 2, 3, 8}) {
            const auto handle =
                cpuHandle(family, kHeight, kFrameWidth, kFrameHeight, separate, threads);
            setView(*handle, {21, -7, 4});
            const std::vector<uint8_t> bytes = renderOnce(*handle, frame, width, height).bytes;
            if (first.empty()) {
                first = bytes;
            }
            EXPECT_EQ(bytes, first) << threads << " threads";
        }
        const auto portable = cpuHandle(family, kHeight, kFrameWidth, kFrameHeight, separate, 4);
        engineOf(*portable)->cpu->kernel = vantorix::CpuKernel::portable;
        setView(*portable, {21, -7, 4});
        EXPECT_EQ(renderOnce(*portable, frame, width, height).bytes, first) << "portable kernel";
    }
}

// Per-lens gains in linear light (setLensGains): the sRGB curve undone, the gain applied
// (clipped at white), the curve redone, on each lens's pixels before anything is blended. On
// a frame of two flat colours every opaque pixel shows its lens's colour so changed, to within
// a level, and a pixel in a band lies between the two; the portable kernel draws the same
// bytes, and gains of 1 draw the bytes of no gains.
double srgbLevelWithGain(double level, double gain) {
    const double value = level / 255.0;
    const double linear = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    const double gained = std::min(gain * linear, 1.0);
    const double srgb =
        gained <= 0.0031308 ? gained * 12.92 : 1.055 * std::pow(gained, 1.0 / 2.4) - 0.055;
    return srgb * 255.0;
}

TEST(CpuPipeline, LensGainsApplyInLinearLightBeforeTheBlend) {
    const Bgr colours[2] = {{40, 120, 200}, {210, 90, 15}};
    // Lens 0's red, green, blue, then lens 1's.
    const float gains[6] = {0.7f, 1.0f, 1.6f, 2.5f, 1.3f, 0.8f};
    BgrFrame frame = pm::twoColourFrame(kFrameWidth, kFrameHeight, colours[0], colours[1]);
    double expected[2][3];
    for (int lens = 0; lens < 2; ++lens) {
        const uint8_t levels[3] = {colours[lens].blue, colours[lens].green, colours[lens].red};
        for (int ch = 0; ch < 3; ++ch) {
            expected[lens][ch] = srgbLevelWithGain(levels[ch], gains[3 * lens + 2 - ch]);
        }
    }
    const pm::Camera camera = dualFisheyeCamera(5, {2, 0, 1}, {-1, 2, 0}, 2);
    const float unity[6] = {1, 1, 1, 1, 1, 1};
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "Separate" : "Blended");
        constexpr int kHeight = 64;
        const int height = separate ? 2 * kHeight : kHeight;
        std::vector<uint8_t> bytes[3];
        for (int run = 0; run < 3; ++run) {
            const auto handle = cpuHandle(camera, kHeight, kFrameWidth, kFrameHeight, separate);
            if (run == 1) {
                engineOf(*handle)->cpu->kernel = vantorix::CpuKernel::portable;
            }
            handle->setLensGains(run == 2 ? unity : gains);
            setView(*handle, {12, -4, 3});
            bytes[run] = renderOnce(*handle, frame, 2 * kHeight, height).bytes;
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        {
            const auto plain = cpuHandle(camera, kHeight, kFrameWidth, kFrameHeight, separate);
            setView(*plain, {12, -4, 3});
            EXPECT_EQ(renderOnce(*plain, frame, 2 * kHeight, height).bytes, bytes[2]);
        }
        BgrFrame output(2 * kHeight, height);
        output.bytes = bytes[0];
        int shown[2] = {0, 0};
        for (int row = 0; row < output.height; ++row) {
            for (int column = 0; column < output.width; ++column) {
                const Bgr pixel = output.at(row, column);
                const double levels[3] = {double(pixel.blue), double(pixel.green),
                                          double(pixel.red)};
                bool lens[2] = {true, true};
                for (int ch = 0; ch < 3; ++ch) {
                    for (int l = 0; l < 2; ++l) {
                        lens[l] = lens[l] && std::abs(levels[ch] - expected[l][ch]) <= 1.0;
                    }
                    if (!separate) {
                        ASSERT_GE(levels[ch], std::min(expected[0][ch], expected[1][ch]) - 1.0);
                        ASSERT_LE(levels[ch], std::max(expected[0][ch], expected[1][ch]) + 1.0);
                    }
                }
                shown[0] += lens[0] ? 1 : 0;
                shown[1] += lens[1] ? 1 : 0;
            }
        }
        const int pixels = output.width * output.height;
        EXPECT_GE(shown[0], pixels / 4);
        EXPECT_GE(shown[1], pixels / 4);
    }
}

// Panoramas 1920 and 3840 pixels wide have grid cells of 4 x 4 and 8 x 8 pixels, where the
// AVX2 kernel takes each lens's positions straight from the nodes and reads the weights (the
// Blended ones, the Separate fades) once per group of pixels whose cells show one lens alone
// or nothing: the portable kernel,
// which reads them pixel by pixel from positions interpolated one by one, draws the same
// bytes, under views that bring a pole and the seams into cells of every shape.
TEST(CpuPipeline, LargePanoramaKernelsAgree) {
    if (vantorix::fastestCpuKernel() == vantorix::CpuKernel::portable) {
        GTEST_SKIP() << "this processor runs the portable kernel alone";
    }
    const pm::Camera camera = dualFisheyeCamera(4, {1, 2, 0}, {-2, 0, 1}, 3);
    BgrFrame frame = pm::positionCodedFrame(camera, 512, 256, 30, 220);
    struct Size {
        int height;
        bool separate;
    };
    for (const Size size : {Size{960, false}, Size{1920, false}, Size{960, true}}) {
        const int height = size.separate ? 2 * size.height : size.height;
        const auto handle = cpuHandle(camera, size.height, 512, 256, size.separate, 4);
        for (const View& view : {View{}, View{33, 71, -12}, View{-95, -88, 40}}) {
            setView(*handle, view);
            const std::vector<uint8_t> fastest =
                renderOnce(*handle, frame, 2 * size.height, height).bytes;
            engineOf(*handle)->cpu->kernel = vantorix::CpuKernel::portable;
            EXPECT_EQ(renderOnce(*handle, frame, 2 * size.height, height).bytes, fastest)
                << size.height << (size.separate ? " Separate: " : " Blended: ") << view.yaw << " "
                << view.pitch << " " << view.roll;
            engineOf(*handle)->cpu->kernel = vantorix::CpuKernel::avx2;
        }
    }
}

// A 254-pixel frame has rows of 764 bytes (762 of pixels) and a panorama of height 37 rows of
// 224 bytes (222 of pixels): the frame's filler is never read (other filler, same output) and
// the output's is never written.
TEST(CpuPipeline, RowsWithFillerAreReadAndWrittenAsTheLayoutSays) {
    constexpr int kWidth = 254;
    constexpr int kHeight = 127;
    constexpr int kPanorama = 37;
    const pm::Camera camera = dualFisheyeCamera(4, {}, {}, 2);
    BgrFrame frame = pm::positionCodedFrame(camera, kWidth, kHeight, 60, 190);
    ASSERT_NE(frame.stride, static_cast<size_t>(kWidth) * 3);
    const auto handle = cpuHandle(camera, kPanorama, kWidth, kHeight, false);
    setView(*handle, {5, 3, -2});
    std::vector<std::vector<uint8_t>> outputs;
    for (const uint8_t filler : {0x00, 0xFF}) {
        frame.fillPadding(filler);
        BgrFrame output(2 * kPanorama, kPanorama, 0xA5);
        handle->setData(frame.data());
        handle->render(output.data());
        for (int row = 0; row < output.height; ++row) {
            for (size_t byte = static_cast<size_t>(output.width) * 3; byte < output.stride;
                 ++byte) {
                ASSERT_EQ(output.bytes[static_cast<size_t>(row) * output.stride + byte], 0xA5)
                    << "row " << row;
            }
        }
        outputs.push_back(output.bytes);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    // And the pixels are the camera's, not the filler's.
    const pm::Panorama model(camera, kPanorama, false);
    double turn[3][3];
    viewTurn({5, 3, -2}, turn);
    BgrFrame output(2 * kPanorama, kPanorama);
    output.bytes = outputs[1];
    const pm::Comparison result = pm::compareTurnedWithModel(model, frame, output, turn);
    EXPECT_LE(result.largestOpaqueError, kOpaqueTolerance) << result.worstOpaque;
}

// A stabiliser sends a new rotation with every frame: each frame is drawn under its own, the
// same bytes as a handle that was given only that rotation; the frame is copied by setData.
TEST(CpuPipeline, NewRotationEveryFrameAndTheFrameCopiedBySetData) {
    constexpr int kHeight = 48;
    const pm::Camera camera = dualFisheyeCamera(5, {2, -1, 3}, {-2, 3, -4}, 2);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    const auto streaming = cpuHandle(camera, kHeight, kFrameWidth, kFrameHeight, false);
    const View views[] = {{1.5, 0.3, -0.2}, {1.7, 0.1, 0.4}, {}, {-2.2, 0.6, 0.1}};
    std::vector<std::vector<uint8_t>> streamed;
    for (const View& view : views) {
        setView(*streaming, view);
        streamed.push_back(renderOnce(*streaming, frame, 2 * kHeight, kHeight).bytes);
    }
    for (size_t i = 0; i < streamed.size(); ++i) {
        const auto single = cpuHandle(camera, kHeight, kFrameWidth, kFrameHeight, false);
        setView(*single, views[i]);
        EXPECT_EQ(renderOnce(*single, frame, 2 * kHeight, kHeight).bytes, streamed[i])
            << "frame " << i;
        if (i > 0) {
            EXPECT_NE(streamed[i], streamed[i - 1]) << "frame " << i;
        }
    }
    // The host's buffer is free once setData returns.
    streaming->setData(frame.data());
    BgrFrame other = pm::twoColourFrame(kFrameWidth, kFrameHeight, {10, 20, 30}, {40, 50, 60});
    frame.bytes = other.bytes;
    BgrFrame output(2 * kHeight, kHeight);
    streaming->render(output.data());
    EXPECT_EQ(output.bytes, streamed.back());
}

// The log of a Cpu initRenderer names no OpenGL stage; a handle that chose an OpenGL pipeline
// fails in the same process, which shows that the Cpu one needs none.
TEST(CpuPipeline, StartsWithNoOpenGlAndLogsItsOwnLines) {
    const pm::Camera camera = dualFisheyeCamera(4);
    Vantorix handle(camera.calibrationString().c_str(), 32, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    handle.setPipeline(Vantorix::Cpu);
    handle.setThreads(3);
    CapturedOutput log;
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    EXPECT_EQ(log.finish(), "init cpu begininit cpu success,threads:3");

    Vantorix direct(camera.calibrationString().c_str(), 32, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    direct.setPipeline(Vantorix::Direct);
    CapturedOutput failed;
    EXPECT_FALSE(direct.initRenderer(0, nullptr));
    EXPECT_NE(failed.finish().find("failed to init glfw"), std::string::npos);

    // The Cpu handle draws all the same, frame after frame, with the usual log lines.
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    BgrFrame output(64, 32);
    CapturedOutput frameLog;
    handle.setData(frame.data());
    handle.render(output.data());
    const std::string text = frameLog.finish();
    EXPECT_EQ(text.rfind("set data,width:256,height:128set data successrenderconsume:", 0), 0u)
        << text;
}

struct ThreadCase {
    const char* environment;  // null: unset
    int requested;
    const char* log;  // after "init cpu begin"
};

class CpuThreadCount : public ::testing::TestWithParam<ThreadCase> {};

// setThreads first, then VANTORIX_THREADS, then every core; a variable that is not a whole
// number above 0 fails initRenderer as an unknown VANTORIX_PLATFORM does.
TEST_P(CpuThreadCount, FollowsSetThreadsThenTheEnvironment) {
    const ThreadCase& c = GetParam();
    if (c.environment != nullptr) {
        setenv("VANTORIX_THREADS", c.environment, 1);
    }
    const pm::Camera camera = dualFisheyeCamera(4);
    Vantorix handle(camera.calibrationString().c_str(), 32, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    handle.setPipeline(Vantorix::Cpu);
    handle.setThreads(c.requested);
    CapturedOutput log;
    const bool started = handle.initRenderer(0, nullptr);
    const std::string text = log.finish();
    unsetenv("VANTORIX_THREADS");
    EXPECT_EQ(text, std::string("init cpu begin") + c.log);
    EXPECT_EQ(started, std::string(c.log).rfind("init cpu success", 0) == 0);
    BgrFrame output(64, 32, 0x5A);
    CapturedOutput renderLog;
    handle.render(output.data());
    if (!started) {
        EXPECT_EQ(renderLog.finish(), "render ignored: renderer not initialised");
        EXPECT_EQ(output.bytes, BgrFrame(64, 32, 0x5A).bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(CpuPipeline, CpuThreadCount,
                         ::testing::Values(ThreadCase{nullptr, 2, "init cpu success,threads:2"},
                                           ThreadCase{"5", 0, "init cpu success,threads:5"},
                                           ThreadCase{"5", 3, "init cpu success,threads:3"},
                                           ThreadCase{"100000", 0, "init cpu success,threads:256"},
                                           ThreadCase{"", 1, "init cpu success,threads:1"},
                                           ThreadCase{"0", 0, "invalid thread count:0"},
                                           ThreadCase{"-2", 0, "invalid thread count:-2"},
                                           ThreadCase{"4x", 0, "invalid thread count:4x"},
                                           ThreadCase{"many", 0, "invalid thread count:many"}));

// Call order and misuse as for the OpenGL pipelines: setData and render before initRenderer
// and after deInitRenderer do nothing but log; a further initRenderer starts it again and
// resets the rotation; a pipeline value that is none of the three is TwoPass; copies share
// the engine, and a panorama of no pixels is refused.
TEST(CpuPipeline, CallOrderAndMisuse) {
    const pm::Camera camera = dualFisheyeCamera(4);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), 40, kFrameWidth, kFrameHeight,
                    Vantorix::Separate);
    handle.setPipeline(static_cast<Vantorix::Pipeline>(7));
    EXPECT_EQ(engineOf(handle)->requestedPipeline, 0);
    handle.setPipeline(Vantorix::Cpu);
    EXPECT_EQ(engineOf(handle)->requestedPipeline, 2);

    BgrFrame untouched(80, 80, 0x33);
    BgrFrame output = untouched;
    {
        CapturedOutput log;
        handle.setData(frame.data());
        handle.render(output.data());
        EXPECT_EQ(log.finish(),
                  "set data ignored: renderer not initialised"
                  "render ignored: renderer not initialised");
        EXPECT_EQ(output.bytes, untouched.bytes);
    }
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    setView(handle, {30, 10, 0});
    Vantorix copy = handle;
    const std::vector<uint8_t> turned = renderOnce(copy, frame, 80, 80).bytes;
    EXPECT_EQ(renderOnce(handle, frame, 80, 80).bytes, turned);

    // initRenderer again: the view is the identity once more.
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const std::vector<uint8_t> plain = renderOnce(handle, frame, 80, 80).bytes;
    EXPECT_NE(plain, turned);
    setView(handle, {30, 10, 0});
    EXPECT_EQ(renderOnce(handle, frame, 80, 80).bytes, turned);

    {
        CapturedOutput log;
        handle.deInitRenderer();
        output = untouched;
        handle.setData(frame.data());
        copy.render(output.data());
        EXPECT_EQ(log.finish(),
                  "deinit openglset data ignored: renderer not initialised"
                  "render ignored: renderer not initialised");
        EXPECT_EQ(output.bytes, untouched.bytes);
    }
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    EXPECT_EQ(renderOnce(handle, frame, 80, 80).bytes, plain);

    Vantorix empty(camera.calibrationString().c_str(), 0, kFrameWidth, kFrameHeight,
                   Vantorix::Blended);
    empty.setPipeline(Vantorix::Cpu);
    CapturedOutput log;
    EXPECT_FALSE(empty.initRenderer(0, nullptr));
    EXPECT_EQ(log.finish(), "init cpu beginsize not supported,output:0x0,input:256x128,max:65535");
    // A frame whose copy would pass a gigabyte (its positions are 32-bit offsets) is refused
    // before anything is allocated.
    Vantorix huge(camera.calibrationString().c_str(), 64, 40000, 20000, Vantorix::Blended);
    huge.setPipeline(Vantorix::Cpu);
    CapturedOutput hugeLog;
    EXPECT_FALSE(huge.initRenderer(0, nullptr));
    EXPECT_EQ(hugeLog.finish(),
              "init cpu beginsize not supported,output:128x64,input:40000x20000,max:65535");
}

}  // namespace
