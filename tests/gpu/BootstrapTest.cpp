// initRenderer's bootstrap: the context on its road (GLFW's hidden window, or EGL with no
// window when GLFW cannot start or VANTORIX_PLATFORM asks for it), GLEW, the uniform lookups of
// the render type's programs and the view-projection matrix, with the log line of every stage,
// and what each failure leaves behind.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "EngineOf.h"
#include "GlTestFrames.h"
#include "TestRoad.h"
#include "Vantorix.h"

namespace {

// Two 96-pixel circles side by side in a 512 x 256 calibration frame, lens type 4.
constexpr const char* kCalibration = "2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4";

std::string initHead() { return "init opengl begin" + contextStartLog(); }

std::string initTail(int inputWidth, int inputHeight) {
    return "create texture"
           "set data,width:" +
           std::to_string(inputWidth) + ",height:" + std::to_string(inputHeight) +
           "set data success"
           "create frame buffer"
           "create frame buffer";
}

// Whether GLFW is initialised, asked through a call that needs it: without initialisation
// glfwGetTime reports GLFW_NOT_INITIALIZED, which glfwGetError returns (and clears).
bool glfwIsInitialised() {
    glfwGetError(nullptr);
    glfwGetTime();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

struct BootstrapCase {
    const char* name;
    int panoramaHeight;
    int inputWidth;
    int inputHeight;
    Vantorix::RenderType type;
};

void PrintTo(const BootstrapCase& c, std::ostream* os) { *os << c.name; }

class BootstrapLogTest : public ::testing::TestWithParam<BootstrapCase> {};

// The stage messages run together without line breaks; only the drivers' info logs, printed
// with a line break each, may stand between the GLEW stage and the texture stage.
TEST_P(BootstrapLogTest, SuccessWritesEveryStageInOrder) {
    const BootstrapCase& c = GetParam();
    Vantorix handle(kCalibration, c.panoramaHeight, c.inputWidth, c.inputHeight, c.type);
    CapturedOutput output;
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const std::string log = output.finish();

    const std::string head = initHead();
    const std::string tail = initTail(c.inputWidth, c.inputHeight);
    ASSERT_GE(log.size(), head.size() + tail.size()) << log;
    EXPECT_EQ(log.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    const std::string between = log.substr(head.size(), log.size() - head.size() - tail.size());
    EXPECT_TRUE(between.empty() || between.back() == '\n') << "between the stages: " << between;
}

INSTANTIATE_TEST_SUITE_P(
    BootstrapTest, BootstrapLogTest,
    ::testing::Values(BootstrapCase{"Blended", 48, 200, 100, Vantorix::Blended},
                      BootstrapCase{"Separate", 32, 101, 51, Vantorix::Separate}),
    [](const ::testing::TestParamInfo<BootstrapCase>& info) { return info.param.name; });

// Columns of the view-projection for a 960 x 480 target: x mirrored and scaled by 2 / 960,
// y by 2 / 480; z from the view at z = -1 and the depth range 0.1 to 1000.
TEST(BootstrapTest, ViewProjectionFor960By480) {
    Vantorix handle(kCalibration, 480, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const vantorix::Mat4& mvp = engineOf(handle)->mvp;
    const double expected[4][4] = {{-1.0 / 480, 0, 0, 0},
                                   {0, 1.0 / 240, 0, 0},
                                   {0, 0, 2.0 / 999.9, 0},
                                   {0, 0, -998.1 / 999.9, 1}};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(mvp[column][row], expected[column][row],
                        1e-6 * std::max(1.0, std::abs(expected[column][row])))
                << "column " << column << ", row " << row;
        }
    }
}

TEST(BootstrapGlfwRoad, PanoramaHeightZeroFailsAtTheWindowAndKeepsGlfw) {
    Vantorix handle(kCalibration, 0, 64, 32, Vantorix::Blended);
    CapturedOutput output;
    EXPECT_FALSE(handle.initRenderer(0, nullptr));
    EXPECT_EQ(output.finish(),
              "init opengl begin"
              "init glfw success"
              "failed to create window");
    EXPECT_EQ(engineOf(handle)->window, nullptr);

    // GLFW was not terminated: it answers calls that need it, and still makes windows (one
    // without a context is enough to show it, and loads no driver that terminating would drop).
    EXPECT_TRUE(glfwIsInitialised());
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(16, 16, "probe", nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
        glfwDestroyWindow(window);
    }
    // The probe tells the two states apart.
    glfwTerminate();
    EXPECT_FALSE(glfwIsInitialised());
}

// Sets or clears one variable for as long as it lives and puts back what was there.
class WithVariable {
public:
    WithVariable(const char* nameIn, const char* value) : name(nameIn) {
        if (const char* current = std::getenv(name)) {
            saved = current;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~WithVariable() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    WithVariable(const WithVariable&) = delete;
    WithVariable& operator=(const WithVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

const std::string kEglStart =
    "init egl success"
    "create egl context success"
    "init glew success";

struct RoadCase {
    const char* name;
    const char* platform;  // VANTORIX_PLATFORM, null: unset
    const char* device;    // VANTORIX_EGL_DEVICE, null: unset
    bool keepDisplay;      // false: DISPLAY unset, as on a server
    bool starts;
    std::string log;  // the whole log for a failure, the start up to GLEW for a success
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class RoadChoiceTest : public ::testing::TestWithParam<RoadCase> {};

// Each test is a process of its own and nothing has started GLFW yet, so it looks for a
// display only now. Without one GLFW fails as it always did, and EGL starts unless GLFW alone
// was asked for; GLFW is never left initialised by the EGL road.
TEST_P(RoadChoiceTest, TheRoadAndItsLogFollowTheVariables) {
    const RoadCase& c = GetParam();
    const WithVariable platform("VANTORIX_PLATFORM", c.platform);
    const WithVariable device("VANTORIX_EGL_DEVICE", c.device);
    const std::optional<WithVariable> display =
        c.keepDisplay ? std::nullopt : std::make_optional<WithVariable>("DISPLAY", nullptr);
    const WithVariable wayland("WAYLAND_DISPLAY", nullptr);
    Vantorix handle(kCalibration, 32, 64, 32, Vantorix::Blended);
    CapturedOutput output;
    const bool started = handle.initRenderer(0, nullptr);
    const std::string log = output.finish();
    EXPECT_EQ(started, c.starts);
    if (c.starts) {
        EXPECT_EQ(log.substr(0, c.log.size()), c.log);
        EXPECT_EQ(log.substr(log.size() - initTail(64, 32).size()), initTail(64, 32));
    } else {
        EXPECT_EQ(log, c.log);
    }
    EXPECT_EQ(engineOf(handle)->window, nullptr);
    EXPECT_FALSE(glfwIsInitialised());
    handle.deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(
    BootstrapTest, RoadChoiceTest,
    ::testing::Values(
        RoadCase{"NoDisplayTakesEgl", nullptr, nullptr, false, true,
                 "init opengl begin"
                 "failed to init glfw" +
                     kEglStart},
        RoadCase{"NoDisplayGlfwAloneFails", "glfw", nullptr, false, false,
                 "init opengl begin"
                 "failed to init glfw"},
        RoadCase{"EglAsked", "egl", nullptr, true, true, "init opengl begin" + kEglStart},
        RoadCase{"EglDeviceZero", "egl", "0", true, true, "init opengl begin" + kEglStart},
        RoadCase{"EglDeviceBeyondTheList", "egl", "4096", true, false,
                 "init opengl begin"
                 "egl device not found:4096,devices:1"
                 "failed to init egl"},
        RoadCase{"EglDeviceNotANumber", nullptr, "-1", false, false,
                 "init opengl begin"
                 "failed to init glfw"
                 "egl device not found:-1,devices:1"
                 "failed to init egl"},
        RoadCase{"UnknownPlatform", "vulkan", nullptr, true, false,
                 "init opengl begin"
                 "unknown platform:vulkan"}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

// A second initRenderer gives back the first one's context with every object in it, builds
// everything anew in a further context, and the engine draws in that one from then on, even
// after another engine's context was made current in between.
TEST(BootstrapTest, SecondInitReplacesTheFirstContext) {
    constexpr int kInputWidth = 64;
    constexpr int kInputHeight = 32;
    Vantorix handle(kCalibration, 32, kInputWidth, kInputHeight, Vantorix::Blended);
    DualVantorixNew* engine = engineOf(handle);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    BgrFrame firstFrame(kInputWidth, kInputHeight, 200);
    handle.setData(firstFrame.data());

    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    if (testRoad() == TestRoad::glfw) {
        ASSERT_NE(engine->window, nullptr);
        EXPECT_EQ(glfwGetCurrentContext(), engine->window);
    } else {
        EXPECT_EQ(engine->window, nullptr);
    }

    Vantorix other(kCalibration, 16, kInputWidth, kInputHeight, Vantorix::Separate);
    ASSERT_TRUE(other.initRenderer(0, nullptr));
    BgrFrame secondFrame(kInputWidth, kInputHeight);
    for (int row = 0; row < kInputHeight; ++row) {
        for (int column = 0; column < kInputWidth; ++column) {
            secondFrame.set(row, column, {40, 80, 120});
        }
    }
    handle.setData(secondFrame.data());

    // A flat frame gives a flat panorama wherever the lenses cover it: everywhere here.
    BgrFrame panorama(64, 32);
    handle.render(panorama.data());
    int wrongPixels = 0;
    for (int row = 0; row < panorama.height; ++row) {
        for (int column = 0; column < panorama.width; ++column) {
            const Bgr pixel = panorama.at(row, column);
            if (std::abs(pixel.blue - 40) > 1 || std::abs(pixel.green - 80) > 1 ||
                std::abs(pixel.red - 120) > 1) {
                ++wrongPixels;
            }
        }
    }
    EXPECT_EQ(wrongPixels, 0);
    handle.deInitRenderer();
    other.deInitRenderer();
}

TEST(BootstrapTest, DeInitBeforeAnyInitStillLogs) {
    Vantorix handle(kCalibration, 32, 64, 32, Vantorix::Blended);
    CapturedOutput output;
    handle.deInitRenderer();
    EXPECT_EQ(output.finish(), "deinit opengl");
}

class UniformLookupTest : public ::testing::TestWithParam<Vantorix::RenderType> {};

// Only the lens program of the render type is built, and only its own uniforms are looked up:
// the locations of the other variant stay 0, where a lookup in the wrong program would have
// stored -1.
TEST_P(UniformLookupTest, OnlyTheRenderTypesUniformsAreLookedUp) {
    const bool separate = GetParam() == Vantorix::Separate;
    Vantorix handle(kCalibration, 32, 64, 32, GetParam());
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const DualVantorixNew& engine = *engineOf(handle);
    const GLuint lens = engine.lensProgram;

    auto locationIn = [](GLuint program, const char* name) {
        return glGetUniformLocation(program, name);
    };
    if (separate) {
        EXPECT_EQ(engine.lensBlendWidthLoc, 0);
        EXPECT_EQ(locationIn(lens, "uBlendWidth"), -1);
        EXPECT_EQ(engine.lensPlaneWidthLoc, locationIn(lens, "uPlaneWidth"));
        EXPECT_EQ(engine.lensPlaneHeightLoc, locationIn(lens, "uPlaneHeight"));
        EXPECT_EQ(engine.lensRotMatrixLoc, locationIn(lens, "uRotMatrix"));
        EXPECT_GE(engine.lensPlaneWidthLoc, 0);
        EXPECT_GE(engine.lensPlaneHeightLoc, 0);
        EXPECT_GE(engine.lensRotMatrixLoc, 0);
    } else {
        EXPECT_EQ(engine.lensPlaneWidthLoc, 0);
        EXPECT_EQ(engine.lensPlaneHeightLoc, 0);
        EXPECT_EQ(engine.lensRotMatrixLoc, 0);
        EXPECT_EQ(locationIn(lens, "uPlaneWidth"), -1);
        EXPECT_EQ(engine.lensBlendWidthLoc, locationIn(lens, "uBlendWidth"));
        EXPECT_GE(engine.lensBlendWidthLoc, 0);
    }
    EXPECT_EQ(engine.lensMvpLoc, locationIn(lens, "MVP"));
    EXPECT_EQ(engine.lensTextureLoc, locationIn(lens, "uTexture2D"));

    const GLuint rotation = engine.rotationProgram;
    const std::pair<GLint, const char*> rotationUniforms[] = {
        {engine.rotationTransformLoc, "uTransformMat"},
        {engine.rotationMvpLoc, "MVP"},
        {engine.rotationTextureLoc, "uTexture2D"},
        {engine.rotationPosXLoc, "uPosX"},
        {engine.rotationPosYLoc, "uPosY"},
        {engine.rotationWidthLoc, "uWidth"},
        {engine.rotationHeightLoc, "uHeight"}};
    for (const auto& [stored, name] : rotationUniforms) {
        EXPECT_EQ(stored, locationIn(rotation, name)) << name;
        EXPECT_GE(stored, 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(BootstrapTest, UniformLookupTest,
                         ::testing::Values(Vantorix::Blended, Vantorix::Separate),
                         [](const ::testing::TestParamInfo<Vantorix::RenderType>& info) {
                             return info.param == Vantorix::Separate ? "Separate" : "Blended";
                         });

// Both arguments are ignored: any pair gives the same result, the same log and the same state.
TEST(BootstrapTest, ArgumentsAreIgnored) {
    Vantorix handle(kCalibration, 32, 64, 32, Vantorix::Blended);
    CapturedOutput withoutArguments;
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const std::string firstLog = withoutArguments.finish();
    const vantorix::Mat4 firstMvp = engineOf(handle)->mvp;

    char program[] = "host";
    char option[] = "--fullscreen";
    char* arguments[] = {program, option, nullptr};
    CapturedOutput withArguments;
    ASSERT_TRUE(handle.initRenderer(2, arguments));
    EXPECT_EQ(withArguments.finish(), firstLog);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(engineOf(handle)->mvp.elements[i], firstMvp.elements[i]) << i;
    }

    CapturedOutput withNegativeCount;
    ASSERT_TRUE(handle.initRenderer(-1, nullptr));
    EXPECT_EQ(withNegativeCount.finish(), firstLog);
}

}  // namespace
