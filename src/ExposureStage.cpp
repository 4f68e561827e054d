// The two exposure passes draw one triangle over a small target each, with the state they need
// set here and the engine's left as the pipelines expect it (blending on, unit 0 active). The
// measurement of frame n is read at frame n + 1, when the GPU has long finished it, except the
// first one after matching starts, which is waited for so that a still is matched on itself.
#include "ExposureStage.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BlendLayout.h"
#include "DualVantorixNew.h"
#include "Log.h"
#include "Shaders.h"

namespace vantorix {

namespace {

// The height of the Blended layout the samples are placed in: the bands' directions do not
// depend on it, and 256 rows place them to a fraction of a degree.
constexpr int32_t kSampleLayoutHeight = 256;

const char* const kCoverVertexSource =
    "#version 330 core\n"
    "void main(){"
    "\tvec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);"
    "\tgl_Position = vec4(corner, 0.0, 1.0);"
    "}";

// Each texel keeps its place; its lens is the one whose circle centre is nearer relative to
// the radius, its rim step how far across that lens's rim ring it lies (LensCircles::stepAt),
// and its codes are looked up in that lens's and step's rows of the gain tables.
const char* const kGainFragmentSource =
    "#version 330 core\n"
    "out vec4 color;"
    "uniform sampler2D uFrame;"
    "uniform sampler2D uGainTables;"
    "uniform vec2 uScale;"
    "uniform vec4 uCentres;"
    "uniform vec2 uRadiiSquared;"
    "uniform vec2 uRimStart;"
    "uniform vec2 uRimScale;"
    "uniform int uSteps;"
    "uniform float uRimSteps;"
    "void main(){"
    "\tvec3 rgb = texelFetch(uFrame, ivec2(gl_FragCoord.xy), 0).rgb;"
    "\tvec2 p = gl_FragCoord.xy * uScale;"
    "\tvec2 d0 = p - uCentres.xy;"
    "\tvec2 d1 = p - uCentres.zw;"
    "\tbool second = dot(d1, d1) * uRadiiSquared.x < dot(d0, d0) * uRadiiSquared.y;"
    "\tint rimStep = 0;"
    "\tif (uSteps > 1) {"
    "\t\tvec2 d = second ? d1 : d0;"
    "\t\tfloat radius = sqrt(dot(d, d) / (second ? uRadiiSquared.y : uRadiiSquared.x));"
    "\t\tfloat across = clamp((radius - (second ? uRimStart.y : uRimStart.x))"
    " * (second ? uRimScale.y : uRimScale.x), 0.0, 1.0);"
    "\t\trimStep = int(across * uRimSteps + 0.5);"
    "\t}"
    "\tint row = ((second ? uSteps : 0) + rimStep) * 3;"
    "\tivec3 code = ivec3(rgb * 255.0 + 0.5);"
    "\tcolor = vec4(texelFetch(uGainTables, ivec2(code.r, row), 0).r,"
    " texelFetch(uGainTables, ivec2(code.g, row + 1), 0).r,"
    " texelFetch(uGainTables, ivec2(code.b, row + 2), 0).r, 1.0);"
    "}";

// Texel (lens, bin) of the target: the sum of that lens's linear levels over the bin's usable
// samples, and their count. Both lenses' texels test the same samples, so their counts agree.
// The thresholds are those of the CPU measurement (ExposureMatch.h).
std::string measureFragmentSource() {
    char limits[256];
    std::snprintf(limits, sizeof limits,
                  "const float kDarkest = %.9g; const float kBrightest = %.9g;"
                  " const float kLargestRatio = %.9g; const int kPerBin = %d;",
                  static_cast<double>(kOverlapDarkestCode / 255.0f),
                  static_cast<double>(kOverlapBrightestCode / 255.0f),
                  static_cast<double>(kOverlapLargestRatio), kOverlapSamplesPerBin);
    return std::string("#version 330 core\n") + limits +
           "out vec4 color;"
           "uniform sampler2D uFrame;"
           "uniform sampler2D uSamples;"
           "vec3 linear(vec3 c) {"
           "\treturn mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92,"
           " vec3(lessThanEqual(c, vec3(0.04045))));"
           "}"
           "bool usable(vec3 c) {"
           "\treturn all(greaterThanEqual(c, vec3(kDarkest))) &&"
           " all(lessThanEqual(c, vec3(kBrightest)));"
           "}"
           "void main(){"
           "\tint lens = int(gl_FragCoord.x);"
           "\tint bin = int(gl_FragCoord.y);"
           "\tvec3 luminance = vec3(0.2126, 0.7152, 0.0722);"
           "\tvec3 sum = vec3(0.0);"
           "\tfloat count = 0.0;"
           "\tfor (int s = 0; s < kPerBin; ++s) {"
           "\t\tvec4 uv = texelFetch(uSamples, ivec2(s, bin), 0);"
           "\t\tif (uv.x < 0.0) continue;"
           "\t\tvec3 a = textureLod(uFrame, uv.xy, 0.0).rgb;"
           "\t\tvec3 b = textureLod(uFrame, uv.zw, 0.0).rgb;"
           "\t\tif (!usable(a) || !usable(b)) continue;"
           "\t\tvec3 la = linear(a);"
           "\t\tvec3 lb = linear(b);"
           "\t\tfloat ya = dot(la, luminance);"
           "\t\tfloat yb = dot(lb, luminance);"
           "\t\tif (yb > kLargestRatio * ya || ya > kLargestRatio * yb) continue;"
           "\t\tsum += lens == 0 ? la : lb;"
           "\t\tcount += 1.0;"
           "\t}"
           "\tcolor = vec4(sum, count);"
           "}";
}

GLuint plainTexture(GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    const void* data) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

// One triangle over the bound target, blending off (the engine keeps it on for pass 1).
void drawCover(GLsizei width, GLsizei height) {
    glViewport(0, 0, width, height);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEnable(GL_BLEND);
}

}  // namespace

OverlapSamples engineOverlapSamples(const DualVantorixNew& engine) {
    const float blendWidth = static_cast<float>(kSampleLayoutHeight) *
                             static_cast<float>(blendOverlapDegrees(engine.calibration) / 180.0);
    return overlapSamples(directLayout(engine.blendedMeshesOfHeight(kSampleLayoutHeight),
                                       2 * kSampleLayoutHeight, kSampleLayoutHeight, blendWidth));
}

void ExposureStage::prepareFrame(DualVantorixNew& engine) {
    ExposureControl& control = engine.exposure;
    if (control.needsRims() && !samplesMade) {
        samples = engineOverlapSamples(engine);
        samplesMade = true;
    }
    if (control.matching()) {
        if (readPending) {
            readMeasurement(engine);
        }
        measure(engine);
        if (!control.followerStarted() && readPending) {
            readMeasurement(engine);
        }
    } else {
        readPending = false;
    }
    const LensGains gains = control.gains();
    if (!gains.isIdentity()) {
        applyGains(engine, gains);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
}

void ExposureStage::buildMeasurement() {
    bins = samples.bins;
    if (bins == 0) {
        return;
    }
    measureProgram = compileProgram(kCoverVertexSource, measureFragmentSource().c_str());
    if (measureProgram == 0) {
        LOG(kLogFailure, message::programFailed, "exposure measurement");
        bins = 0;
        return;
    }
    glUseProgram(measureProgram);
    glUniform1i(glGetUniformLocation(measureProgram, "uFrame"), 0);
    glUniform1i(glGetUniformLocation(measureProgram, "uSamples"), 1);
    sampleTexture = plainTexture(GL_RGBA32F, kOverlapSamplesPerBin, bins, GL_RGBA, GL_FLOAT,
                                 samples.coordinates.data());
    statisticsTexture = plainTexture(GL_RGBA32F, 2, bins, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffersEXT(1, &statisticsFramebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, statisticsFramebuffer);
    glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              statisticsTexture, 0);
    glGenBuffers(1, &statisticsBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, statisticsBuffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bins) * 2 * 4 * sizeof(float),
                 nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void ExposureStage::measure(DualVantorixNew& engine) {
    if (bins < 0) {
        buildMeasurement();
    }
    if (bins == 0) {
        return;
    }
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, statisticsFramebuffer);
    glUseProgram(measureProgram);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, sampleTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
    // The frame's filter is set again by the upload after this stage; its mipmaps are not
    // made yet, so the measurement reads the full-size level alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    drawCover(2, bins);
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER, statisticsFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, statisticsBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, 2, bins, GL_RGBA, GL_FLOAT, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    readPending = true;
}

void ExposureStage::readMeasurement(DualVantorixNew& engine) {
    readPending = false;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, statisticsBuffer);
    const auto* texels = static_cast<const float*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0,
                         static_cast<GLsizeiptr>(bins) * 2 * 4 * sizeof(float), GL_MAP_READ_BIT));
    if (texels != nullptr) {
        OverlapStatistics statistics;
        statistics.bins.resize(static_cast<size_t>(bins));
        for (int bin = 0; bin < bins; ++bin) {
            OverlapBin& result = statistics.bins[static_cast<size_t>(bin)];
            for (int lens = 0; lens < 2; ++lens) {
                const float* texel = texels + 4 * (2 * static_cast<size_t>(bin) + lens);
                result.count = texel[3];
                for (int channel = 0; channel < 3; ++channel) {
                    result.level[lens][channel] = texel[3] > 0.0f ? texel[channel] / texel[3] : 0;
                }
            }
        }
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        engine.exposure.feed(samples, statistics);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void ExposureStage::buildGainPass(DualVantorixNew& engine) {
    gainProgram = compileProgram(kCoverVertexSource, kGainFragmentSource);
    if (gainProgram == 0) {
        LOG(kLogFailure, message::programFailed, "lens gains");
        return;
    }
    glUseProgram(gainProgram);
    glUniform1i(glGetUniformLocation(gainProgram, "uFrame"), 0);
    glUniform1i(glGetUniformLocation(gainProgram, "uGainTables"), 1);
    glUniform1f(glGetUniformLocation(gainProgram, "uRimSteps"), static_cast<float>(kRimSteps));
    setCircles(lensCircles(engine.calibration, engine.inputWidth, engine.inputHeight));
    gainTableTexture =
        plainTexture(GL_R8, 256, 6 * (kRimSteps + 1), GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // The second frame texture, made as the first: its chain of mipmaps stops where the
    // pipeline's does.
    glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    glGenTextures(1, &gainedTexture);
    glBindTexture(GL_TEXTURE_2D, gainedTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, engine.inputWidth, engine.inputHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, maxLevel);
    glGenFramebuffersEXT(1, &gainedFramebuffer);
}

// The gain program's circles and rims; the program is in use.
void ExposureStage::setCircles(const LensCircles& circles) {
    glUniform2f(glGetUniformLocation(gainProgram, "uScale"), circles.scaleX, circles.scaleY);
    glUniform4f(glGetUniformLocation(gainProgram, "uCentres"), circles.centre[0][0],
                circles.centre[0][1], circles.centre[1][0], circles.centre[1][1]);
    glUniform2f(glGetUniformLocation(gainProgram, "uRadiiSquared"), circles.radiusSquared[0],
                circles.radiusSquared[1]);
    glUniform2f(glGetUniformLocation(gainProgram, "uRimStart"), circles.rimStart[0],
                circles.rimStart[1]);
    glUniform2f(glGetUniformLocation(gainProgram, "uRimScale"), circles.rimScale[0],
                circles.rimScale[1]);
}

void ExposureStage::applyGains(DualVantorixNew& engine, const LensGains& gains) {
    if (gainedFramebuffer == 0) {
        buildGainPass(engine);
    }
    if (gainProgram == 0) {
        return;
    }
    glUseProgram(gainProgram);
    if (samplesMade && !rimsSet) {
        setCircles(withRims(lensCircles(engine.calibration, engine.inputWidth, engine.inputHeight),
                            samples.rims));
        rimsSet = true;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gainTableTexture);
    if (!tablesLoaded || gains != tablesOf) {
        const GainTables tables = gainTables(gains);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, static_cast<GLsizei>(tables.tables.size()),
                        GL_RED, GL_UNSIGNED_BYTE, tables.tables.data());
        glUniform1i(glGetUniformLocation(gainProgram, "uSteps"), tables.steps);
        tablesOf = gains;
        tablesLoaded = true;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, gainedFramebuffer);
    glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              gainedTexture, 0);
    drawCover(engine.inputWidth, engine.inputHeight);
    glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, 0);
    // The gained frame is the camera texture from here on; the raw one takes the next upload.
    std::swap(engine.inputTexture, gainedTexture);
}

}  // namespace vantorix
