// The direct pipeline: the output drawn in one pass straight from the camera frame. Each
// output pixel's direction comes from two small tables (cosine and sine of its column's
// azimuth, of its row's polar angle) and is turned by the view rotation; the turned direction
// finds each lens's camera-frame coordinate in a cube-map lookup (DirectLookup.h), and the
// camera frame is read bilinearly from its full-size level: once per lens in Blended, once for
// the lens the pixel keeps in Separate. The panorama shows the lens images at nearly their own
// scale (at most about 1.5 times smaller, tangentially at the far edge of a blend band), so
// the mipmaps pass 1 blends in there would only blur: without them the output is closer to
// the scene, and no frame rebuilds a mipmap chain. The weights follow pass 1's layout:
// Blended from a table by the turned azimuth (through a stand-in for it that takes one
// division), Separate from the fade each half's program computes, worked out from the turned
// direction with no angle function but one arc cosine. A new rotation is one uniform; there is
// no panorama texture and no nearest-neighbour resampling of one. One triangle covers the
// target: on a software rasteriser the cost of a pass grows with its triangles.
#include <cmath>
#include <string>
#include <vector>

#include "DirectLookup.h"
#include "DualVantorixNew.h"
#include "FramePipeline.h"
#include "BlendLayout.h"
#include "LensFamily.h"
#include "Log.h"
#include "Shaders.h"

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;

const char* const kDirectVertexSource =
    "#version 330 core\n"
    "void main(){"
    "\tvec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);"
    "\tgl_Position = vec4(corner, 0.0, 1.0);"
    "}";

// gl_FragCoord picks the pixel's entries of the direction tables; the turned direction is
// the one the rotation pass reads the panorama at. The rasteriser shades pixels in 2 x 2
// blocks, and past the last row of an odd height the block's helper pixels would read beyond
// the table: they take the last row's entry, so that the camera frame's filtering does not see
// a jump there.
std::string directFragmentSource(bool separate, bool family) {
    std::string text =
        "#version 330 core\n"
        "out vec4 color;"
        "uniform sampler2D uFrame;"
        "uniform samplerCube uLookupUv;"
        "uniform sampler2D uAzimuths;"
        "uniform sampler2D uPolars;"
        "uniform sampler2D uWeights;"
        "uniform mat4 uTransformMat;"
        "uniform mat4 uLens0Orientation;"
        "uniform mat4 uLens1Orientation;"
        "uniform float uFadeEnd;"
        "uniform float uFadeWidth;"
        "void main(){"
        "\tint column = min(int(gl_FragCoord.x), textureSize(uAzimuths, 0).x - 1);"
        "\tint row = min(int(gl_FragCoord.y), textureSize(uPolars, 0).x - 1);"
        "\tvec2 ct = texelFetch(uAzimuths, ivec2(column, 0), 0).xy;"
        "\tvec2 sp = texelFetch(uPolars, ivec2(row, 0), 0).xy;"
        "\tvec3 direction = vec3(sp.x * ct.x, sp.x * ct.y, sp.y);"
        "\tvec3 turned = (uTransformMat * vec4(direction, 1.0)).xyz;"
        "\tvec4 uv = texture(uLookupUv, turned);"
        "\tvec2 weight;";
    if (!separate) {
        // The weight table is indexed by the azimuth's stand-in (aroundAxis), a quarter of
        // the table per unit, wrapping round. At a pole any position will do.
        text +=
            "\tfloat share = turned.y / max(abs(turned.x) + abs(turned.y), 1e-30);"
            "\tfloat around = turned.x >= 0.0 ? share : 2.0 - share;"
            "\tweight = texture(uWeights, vec2(around * 0.25, 0.5)).xy;";
    } else {
        // Lens 0's panorama fills the upper half of the output (turned.z < 0), lens 1's the
        // lower. A half is a panorama of its own: the point at polar angle P of the whole
        // output lies at 2P - pi (upper) or 2P (lower) in its half, at the same azimuth, which
        // gives the half's direction from the turned one by double angles.
        text +=
            "\tvec3 t = normalize(turned);"
            "\tbool upper = t.z < 0.0;"
            "\tvec3 inHalf = (upper ? -2.0 : 2.0) * vec3(t.z * t.x, t.z * t.y, t.z * t.z - 0.5);"
            "\tfloat alpha;";
        if (family) {
            // The family program's direction runs the other way round its half's azimuth.
            text +=
                "\tvec4 lens = (upper ? uLens0Orientation : uLens1Orientation) *"
                " vec4(inHalf.x, -inHalf.y, inHalf.z, 1.0);"
                "\tfloat offAxis = degrees(atan(length(lens.xy), lens.z));"
                "\talpha = clamp((uFadeEnd - offAxis) / uFadeWidth, 0.0, 1.0);";
        } else {
            // A quarter turn about y brings the half's centre onto +z: the angle from the
            // centre is that off the turned +z.
            text +=
                "\tfloat fromCentre = degrees(acos(clamp(-inHalf.x, -1.0, 1.0)));"
                "\talpha = fromCentre > 100.0 ? clamp((102.0 - fromCentre) / 2.0, 0.0, 1.0) "
                ": 1.0;";
        }
        // One lens per pixel: only the kept one is read.
        text +=
            "\tcolor = vec4(alpha * textureLod(uFrame, upper ? uv.xy : uv.zw, 0.0).rgb, 1.0);"
            "}";
        return text;
    }
    // Both lenses are read everywhere: a software rasteriser runs both sides of a branch over
    // its blocks of pixels, so reading only the lens with weight (outside the bands) was
    // measured no cheaper.
    text +=
        "\tcolor = vec4(weight.x * textureLod(uFrame, uv.xy, 0.0).rgb +"
        " weight.y * textureLod(uFrame, uv.zw, 0.0).rgb, 1.0);"
        "}";
    return text;
}

// A one-row texture of two floats per texel, read with texelFetch.
GLuint tableTexture(const std::vector<float>& pairs) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, static_cast<GLsizei>(pairs.size() / 2), 1, 0, GL_RG,
                 GL_FLOAT, pairs.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

GLuint cubeTexture(GLint internalFormat, GLenum format, GLenum type, int faceSize, const void* data,
                   size_t faceBytes) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int face = 0; face < 6; ++face) {
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, internalFormat,
                     faceSize, faceSize, 0, format, type,
                     static_cast<const uint8_t*>(data) + static_cast<size_t>(face) * faceBytes);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return texture;
}

class DirectPipeline : public FramePipeline {
public:
    bool buildPrograms(DualVantorixNew& engine) override {
        const bool separate = engine.renderMode == 1;
        const bool family = isLensFamily(engine.calibration.lens0.lensType);
        program =
            compileProgram(kDirectVertexSource, directFragmentSource(separate, family).c_str());
        if (program == 0) {
            LOG(kLogFailure, message::programFailed, "direct");
            return false;
        }
        return true;
    }

    void create(DualVantorixNew& engine) override {
        const bool separate = engine.renderMode == 1;
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uFrame"), 0);
        glUniform1i(glGetUniformLocation(program, "uLookupUv"), 1);
        glUniform1i(glGetUniformLocation(program, "uAzimuths"), 2);
        glUniform1i(glGetUniformLocation(program, "uPolars"), 3);
        glUniform1i(glGetUniformLocation(program, "uWeights"), 4);
        // The fades as pass 1 is given them (DualVantorixNew::computeLensFades).
        glUniformMatrix4fv(glGetUniformLocation(program, "uLens0Orientation"), 1, GL_FALSE,
                           engine.upperLensOrientation.elements);
        glUniformMatrix4fv(glGetUniformLocation(program, "uLens1Orientation"), 1, GL_FALSE,
                           engine.lowerLensOrientation.elements);
        glUniform1f(glGetUniformLocation(program, "uFadeEnd"), engine.separateFadeEnd);
        glUniform1f(glGetUniformLocation(program, "uFadeWidth"),
                    static_cast<float>(kSeparateFadeDegrees));
        transformLoc = glGetUniformLocation(program, "uTransformMat");

        const DirectLookup lookup(directLayout(engine.lensLayout(), engine.outputWidth,
                                               engine.outputHeight, engine.blendWidth));
        const int faceSize = lookupFaceSize(engine.outputHeight);
        std::vector<float> uvs;
        lookup.buildCube(faceSize, uvs);
        lookupUv = cubeTexture(
            GL_RGBA32F, GL_RGBA, GL_FLOAT, faceSize, uvs.data(),
            static_cast<size_t>(faceSize) * static_cast<size_t>(faceSize) * 4 * sizeof(float));
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

        // Output column c looks along azimuth 2 pi (c + 0.5) / width, row r along polar angle
        // pi (r + 0.5) / height, as in the rotation pass.
        std::vector<float> pairs(2 * static_cast<size_t>(engine.outputWidth));
        for (int32_t c = 0; c < engine.outputWidth; ++c) {
            const double azimuth = 2.0 * kPi * (c + 0.5) / engine.outputWidth;
            pairs[2 * static_cast<size_t>(c)] = static_cast<float>(std::cos(azimuth));
            pairs[2 * static_cast<size_t>(c) + 1] = static_cast<float>(std::sin(azimuth));
        }
        azimuths = tableTexture(pairs);
        pairs.assign(2 * static_cast<size_t>(engine.outputHeight), 0.0f);
        for (int32_t r = 0; r < engine.outputHeight; ++r) {
            const double polar = kPi * (r + 0.5) / engine.outputHeight;
            pairs[2 * static_cast<size_t>(r)] = static_cast<float>(std::sin(polar));
            pairs[2 * static_cast<size_t>(r) + 1] = static_cast<float>(std::cos(polar));
        }
        polars = tableTexture(pairs);
        if (!separate) {
            std::vector<uint16_t> table;
            GLint maxTextureSize = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
            const int texels = azimuthWeightTexels(engine.outputWidth, maxTextureSize);
            lookup.buildAzimuthWeights(texels, table);
            glGenTextures(1, &weights);
            glBindTexture(GL_TEXTURE_2D, weights);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16, texels, 1, 0, GL_RG, GL_UNSIGNED_SHORT,
                         table.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    GLuint draw(DualVantorixNew& engine) override {
        glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, engine.outputFramebuffer);
        glViewport(0, 0, engine.outputWidth, engine.outputHeight);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // One opaque pass over every pixel: nothing to clear, nothing to blend with.
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glUseProgram(program);
        glUniformMatrix4fv(transformLoc, 1, GL_FALSE, engine.rotation.elements);
        const GLuint textures[5] = {engine.inputTexture, lookupUv, azimuths, polars, weights};
        for (GLuint unit = 0; unit < 5; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(unit == 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, textures[unit]);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
        engine.stageClock.close(&StageSeconds::directPass);
        return engine.outputFramebuffer;
    }

    bool readsFrameMipmaps() const override { return false; }

private:
    GLuint program = 0;
    GLuint lookupUv = 0;
    GLuint azimuths = 0;
    GLuint polars = 0;
    GLuint weights = 0;
    GLint transformLoc = 0;
};

}  // namespace

std::unique_ptr<FramePipeline> makeDirectPipeline() { return std::make_unique<DirectPipeline>(); }

}  // namespace vantorix
