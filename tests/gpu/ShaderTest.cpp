// The shader texts and the programs built from them in a real context: their sizes and shape,
// that every text compiles and links, the blend curve as the GPU evaluates it, and the uniform
// values that one render leaves in the engine's programs.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "EngineOf.h"
#include "GlTestFrames.h"
#include "Shaders.h"
#include "Vantorix.h"

namespace {

std::string calibrationWithLensType(int lensType) {
    return "2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_" + std::to_string(lensType);
}

const std::string kCalibration = calibrationWithLensType(4);

struct ShaderText {
    const char* name;
    std::string (*source)();
    size_t length;
    GLenum stage;
};

void PrintTo(const ShaderText& c, std::ostream* os) { *os << c.name; }

const ShaderText kShaderTexts[] = {
    {"blendedVertex", vantorix::blendedVertexSource, 330, GL_VERTEX_SHADER},
    {"blendedFragment", vantorix::blendedFragmentSource, 531, GL_FRAGMENT_SHADER},
    {"separateVertex", vantorix::separateVertexSource, 291, GL_VERTEX_SHADER},
    {"separateFragment", vantorix::separateFragmentSource, 826, GL_FRAGMENT_SHADER},
    {"rotationVertex", vantorix::rotationVertexSource, 192, GL_VERTEX_SHADER},
    {"rotationFragment", vantorix::rotationFragmentSource, 860, GL_FRAGMENT_SHADER},
};

class ShaderTextTest : public ::testing::TestWithParam<ShaderText> {};

// Each text is the version line and then everything else on one line.
TEST_P(ShaderTextTest, LengthAndSingleLineFeedAfterTheVersion) {
    const std::string text = GetParam().source();
    EXPECT_EQ(text.size(), GetParam().length);
    EXPECT_EQ(text.find('\n'), 17u);
    EXPECT_EQ(text.rfind('\n'), 17u);
    EXPECT_EQ(text.substr(0, 18), "#version 330 core\n");
}

// Compiles the text on its own in the current context and reports the compiler's verdict.
TEST_P(ShaderTextTest, CompilesInTheRealContext) {
    Vantorix handle(kCalibration.c_str(), 32, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const std::string text = GetParam().source();
    const char* source = text.c_str();
    const GLuint shader = glCreateShader(GetParam().stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    std::string log(static_cast<size_t>(std::max(logLength, 1)), '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    EXPECT_EQ(compiled, GL_TRUE) << log;
    glDeleteShader(shader);
}

INSTANTIATE_TEST_SUITE_P(ShaderTest, ShaderTextTest, ::testing::ValuesIn(kShaderTexts),
                         [](const ::testing::TestParamInfo<ShaderText>& info) {
                             return info.param.name;
                         });

GLint linkStatus(GLuint program) {
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked;
}

class ProgramLinkTest : public ::testing::TestWithParam<Vantorix::RenderType> {};

TEST_P(ProgramLinkTest, BothProgramsOfTheEngineLink) {
    Vantorix handle(kCalibration.c_str(), 32, 64, 32, GetParam());
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const DualVantorixNew& engine = *engineOf(handle);
    EXPECT_TRUE(glIsProgram(engine.lensProgram));
    EXPECT_TRUE(glIsProgram(engine.rotationProgram));
    EXPECT_EQ(linkStatus(engine.lensProgram), GL_TRUE);
    EXPECT_EQ(linkStatus(engine.rotationProgram), GL_TRUE);
    // The shader objects live only while the program is built.
    GLint attached = -1;
    glGetProgramiv(engine.lensProgram, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
}

INSTANTIATE_TEST_SUITE_P(ShaderTest, ProgramLinkTest,
                         ::testing::Values(Vantorix::Blended, Vantorix::Separate),
                         [](const ::testing::TestParamInfo<Vantorix::RenderType>& info) {
                             return info.param == Vantorix::Separate ? "Separate" : "Blended";
                         });

// The blend curve in closed form: 0.5 (2x)^5.2 up to the middle, mirrored about (0.5, 0.5) after.
double closedFormBlendCurve(double x) {
    x = std::min(std::max(x, 0.0), 1.0);
    return x <= 0.5 ? 0.5 * std::pow(2.0 * x, 5.2) : 1.0 - 0.5 * std::pow(2.0 * (1.0 - x), 5.2);
}

TEST(ShaderTest, ClosedFormBlendCurveMatchesTheReferenceFigures) {
    const double positions[] = {0.0, 0.25, 0.4, 0.5, 0.6, 0.75, 1.0};
    const double figures[] = {0.0, 0.013602, 0.156689, 0.5, 0.843311, 0.986398, 1.0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(closedFormBlendCurve(positions[i]), figures[i], 5e-7) << positions[i];
    }
}

// The engine's own blended lens program draws one point per position into a float target, so
// the alpha it writes is read back unrounded. Each point sits on its own pixel centre; its
// planeLeft (the third texture value) is chosen so that the distance into a band of width 1 is
// the position under test.
TEST(ShaderTest, BlendCurveOnTheGpu) {
    Vantorix handle(kCalibration.c_str(), 32, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const DualVantorixNew& engine = *engineOf(handle);

    const std::vector<double> positions = {0.0, 0.25, 0.4, 0.5, 0.6, 0.75, 1.0, -0.3, 1.7};
    const int count = static_cast<int>(positions.size());
    std::vector<float> vertices;
    std::vector<float> uvs;
    for (int i = 0; i < count; ++i) {
        vertices.insert(vertices.end(), {static_cast<float>(i), 0.0f, 0.0f});
        uvs.insert(uvs.end(), {0.5f, 0.5f, static_cast<float>(i - positions[i])});
    }

    glGetError();  // whatever initialisation left pending is not this test's concern
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, count, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, count, 1);
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, -1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // Point i onto the centre of pixel column i of a count x 1 target.
    const float scale = 2.0f / static_cast<float>(count);
    const float projection[16] = {scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, scale / 2 - 1, 0, 0, 1};
    glUseProgram(engine.lensProgram);
    glUniformMatrix4fv(glGetUniformLocation(engine.lensProgram, "MVP"), 1, GL_FALSE, projection);
    glUniform1f(glGetUniformLocation(engine.lensProgram, "uBlendWidth"), 1.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
    glUniform1i(glGetUniformLocation(engine.lensProgram, "uTexture2D"), 0);

    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uvs.size() * sizeof(float)), uvs.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_POINTS, 0, count);

    std::vector<float> pixels(static_cast<size_t>(count) * 4, 0.0f);
    glReadPixels(0, 0, count, 1, GL_RGBA, GL_FLOAT, pixels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Single-precision pow on the GPU: a few units in the sixth place at most.
    for (int i = 0; i < count; ++i) {
        EXPECT_NEAR(pixels[4 * i + 3], closedFormBlendCurve(positions[i]), 1e-5)
            << "at x = " << positions[i];
    }
}

// One render with a frame, so that every uniform has been set by the frame path.
void renderOnce(Vantorix& handle, int inputWidth, int inputHeight, int outputWidth,
                int outputHeight) {
    BgrFrame frame(inputWidth, inputHeight, 90);
    BgrFrame panorama(outputWidth, outputHeight);
    handle.setData(frame.data());
    handle.render(panorama.data());
}

float uniformFloat(GLuint program, const char* name) {
    float value = NAN;
    glGetUniformfv(program, glGetUniformLocation(program, name), &value);
    return value;
}

std::vector<float> uniformMatrix(GLuint program, const char* name) {
    std::vector<float> value(16, NAN);
    glGetUniformfv(program, glGetUniformLocation(program, name), value.data());
    return value;
}

void expectMatrixNear(const std::vector<float>& actual, const double (&expected)[16],
                      double tolerance, const char* name) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << name << " column " << i / 4 << ", row " << i % 4;
    }
}

struct BlendWidthCase {
    int lensType;
    double blendWidth;
};

void PrintTo(const BlendWidthCase& c, std::ostream* os) { *os << "lens type " << c.lensType; }

class BlendWidthTest : public ::testing::TestWithParam<BlendWidthCase> {};

// The band is the overlap angle in pixels of a 480-pixel panorama: 25 degrees for type 2,
// 30 for every other type.
TEST_P(BlendWidthTest, BandWidthFollowsLensZerosType) {
    const std::string calibration = calibrationWithLensType(GetParam().lensType);
    Vantorix handle(calibration.c_str(), 480, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    renderOnce(handle, 64, 32, 960, 480);
    EXPECT_NEAR(uniformFloat(engineOf(handle)->lensProgram, "uBlendWidth"), GetParam().blendWidth,
                1e-4);
}

INSTANTIATE_TEST_SUITE_P(ShaderTest, BlendWidthTest,
                         ::testing::Values(BlendWidthCase{2, 200.0 / 3.0}, BlendWidthCase{4, 80.0},
                                           BlendWidthCase{5, 80.0}, BlendWidthCase{0, 80.0}),
                         [](const ::testing::TestParamInfo<BlendWidthCase>& info) {
                             return "LensType" + std::to_string(info.param.lensType);
                         });

// A 480-pixel panorama of each lens in a 960 x 960 target; the lens rotation is the quarter turn
// about y that takes +z to +x and +x to -z.
TEST(ShaderTest, SeparateUniformsAfterOneRender) {
    Vantorix handle(kCalibration.c_str(), 480, 64, 32, Vantorix::Separate);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    renderOnce(handle, 64, 32, 960, 960);
    const GLuint lens = engineOf(handle)->lensProgram;
    EXPECT_FLOAT_EQ(uniformFloat(lens, "uPlaneWidth"), 960.0f);
    EXPECT_FLOAT_EQ(uniformFloat(lens, "uPlaneHeight"), 480.0f);
    const double quarterTurnAboutY[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    expectMatrixNear(uniformMatrix(lens, "uRotMatrix"), quarterTurnAboutY, 1e-6, "uRotMatrix");
}

// A rotation stored before initRenderer is dropped by it, and the plane's rectangle, the view
// rotation and the view-projection reach the rotation program as derived for a 128 x 64 target.
// At the identity the rotation pass is not drawn (its output would be the panorama itself), so
// the uniforms are read after a render under a quarter turn stored after initRenderer.
TEST(ShaderTest, RotationUniformsAfterOneRender) {
    Vantorix handle(kCalibration.c_str(), 64, 64, 32, Vantorix::Blended);
    float turned[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    handle.updateRotation(turned);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(engineOf(handle)->rotation.elements[i], identity[i]) << "element " << i;
    }
    float quarter[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    handle.updateRotation(quarter);
    renderOnce(handle, 64, 32, 128, 64);
    const GLuint rotation = engineOf(handle)->rotationProgram;
    const double quarterTurn[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectMatrixNear(uniformMatrix(rotation, "uTransformMat"), quarterTurn, 0.0, "uTransformMat");
    EXPECT_EQ(uniformFloat(rotation, "uPosX"), 0.0f);
    EXPECT_EQ(uniformFloat(rotation, "uPosY"), 0.0f);
    EXPECT_EQ(uniformFloat(rotation, "uWidth"), 128.0f);
    EXPECT_EQ(uniformFloat(rotation, "uHeight"), 64.0f);
    const double viewProjection[16] = {-1.0 / 64, 0,           0, 0, 0, 1.0 / 32,       0, 0, 0,
                                       0,         2.0 / 999.9, 0, 0, 0, -998.1 / 999.9, 1};
    expectMatrixNear(uniformMatrix(rotation, "MVP"), viewProjection, 1e-6, "MVP");
    expectMatrixNear(uniformMatrix(engineOf(handle)->lensProgram, "MVP"), viewProjection, 1e-6,
                     "lens MVP");
}

// The engine's builder refuses what does not compile or link: it gives 0 and deletes the
// program, and the compiler's or linker's log is still printed. A sound pair builds.
struct BuildCase {
    const char* name;
    const char* vertex;
    const char* fragment;
    bool builds;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kPlainVertex =
    "#version 330 core\nlayout(location = 0) in vec3 p; out vec2 uv; void main() { uv = p.xy; "
    "gl_Position = vec4(p, 1.0); }";
constexpr const char* kPlainFragment =
    "#version 330 core\nin vec2 uv; out vec4 colour; void main() { colour = vec4(uv, 0.0, 1.0); }";

const BuildCase kBuildCases[] = {
    {"SoundPair", kPlainVertex, kPlainFragment, true},
    {"VertexDoesNotCompile", "#version 330 core\nvoid main() { gl_Position = undeclared; }",
     kPlainFragment, false},
    {"FragmentDoesNotCompile", kPlainVertex, "#version 330 core\nvoid main() { colour = 1; }",
     false},
    // Both compile, but the function that the fragment stage calls is defined nowhere.
    {"StagesDoNotLink", kPlainVertex,
     "#version 330 core\nout vec4 colour; vec4 shade(); void main() { colour = shade(); }", false},
};

class ProgramBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ProgramBuildTest, OnlyAProgramThatCompiledAndLinkedComesBack) {
    const BuildCase& c = GetParam();
    Vantorix handle(kCalibration.c_str(), 32, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    CapturedOutput output;
    const GLuint program = vantorix::compileProgram(c.vertex, c.fragment);
    const std::string log = output.finish();
    if (c.builds) {
        ASSERT_NE(program, 0u);
        EXPECT_TRUE(glIsProgram(program));
        EXPECT_EQ(linkStatus(program), GL_TRUE);
    } else {
        EXPECT_EQ(program, 0u);
        EXPECT_FALSE(log.empty()) << "the compiler's or linker's log is printed";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    handle.deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(ShaderTest, ProgramBuildTest, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                             return info.param.name;
                         });

// A program of the engine that does not link, built by the engine's own builder inside
// initRenderer. Mesa writes every source it is given under MESA_SHADER_DUMP_PATH and takes a
// replacement from MESA_SHADER_READ_PATH under the same name; it reads both variables at its
// first compile, so they are set before any context exists (each test is a process of its
// own). The first start finds the rotation fragment's file name; its replacement compiles but
// calls a function defined nowhere.
TEST(ShaderTest, AProgramThatDoesNotLinkFailsInitRenderer) {
    char dumpTemplate[] = "/tmp/vantorix-shaders-XXXXXX";
    char readTemplate[] = "/tmp/vantorix-shaders-XXXXXX";
    ASSERT_NE(mkdtemp(dumpTemplate), nullptr);
    ASSERT_NE(mkdtemp(readTemplate), nullptr);
    const std::filesystem::path dumped = dumpTemplate;
    const std::filesystem::path replacements = readTemplate;
    setenv("MESA_SHADER_DUMP_PATH", dumpTemplate, 1);
    setenv("MESA_SHADER_READ_PATH", readTemplate, 1);

    Vantorix handle(kCalibration.c_str(), 32, 64, 32, Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    std::string rotationFragmentName;
    for (const auto& entry : std::filesystem::directory_iterator(dumped)) {
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        if (text == vantorix::rotationFragmentSource()) {
            rotationFragmentName = entry.path().filename().string();
        }
    }
    if (rotationFragmentName.empty()) {
        std::filesystem::remove_all(dumped);
        std::filesystem::remove_all(replacements);
        GTEST_SKIP() << "this driver does not write the sources it compiles";
    }
    std::ofstream(replacements / rotationFragmentName)
        << "#version 330 core\nout vec4 colour; vec4 shade(); void main() { colour = shade(); }";

    CapturedOutput output;
    const bool started = handle.initRenderer(0, nullptr);
    const std::string log = output.finish();
    EXPECT_FALSE(started);
    EXPECT_NE(log.find("failed to build program:rotation"), std::string::npos) << log;
    EXPECT_NE(log.find("shade"), std::string::npos) << "the linker's log names the function";
    EXPECT_EQ(log.find("create texture"), std::string::npos) << log;
    std::vector<uint8_t> frame(64 * 32 * 3, 0x20);
    CapturedOutput refused;
    handle.setData(frame.data());
    EXPECT_EQ(refused.finish(), "set data ignored: renderer not initialised");
    handle.deInitRenderer();
    std::filesystem::remove_all(dumped);
    std::filesystem::remove_all(replacements);
}

}  // namespace
