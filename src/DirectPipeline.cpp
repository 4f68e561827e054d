// The direct pipeline: the output drawn in one pass straight from the camera frame. Each
// output pixel's direction is turned by the view rotation, the turned direction picks the
// recipe of the two-pass layout from a cube-map lookup (each lens's camera-frame coordinate and
// its weight, DirectLookup.h), and the camera frame is sampled once per lens with the same
// trilinear filtering as pass 1. A new rotation is one uniform; there is no panorama texture
// and no nearest-neighbour resampling of one. One triangle covers the target: on a software
// rasteriser the cost of a pass grows with its triangles.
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

const char* const kDirectVertexSource =
    "#version 330 core\n"
    "out vec2 outputPosition;"
    "void main(){"
    "\tvec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);"
    "\tgl_Position = vec4(corner, 0.0, 1.0);"
    "\toutputPosition = corner * 0.5 + 0.5;"
    "}";

// outputPosition runs from 0 to 1 across the target's columns and rows: azimuth and polar
// angle of the output pixel, as the rotation pass reads them.
std::string directFragmentSource(bool separate) {
    std::string text =
        "#version 330 core\n"
        "in vec2 outputPosition;"
        "out vec4 color;"
        "uniform sampler2D uFrame;"
        "uniform samplerCube uLookupUv;"
        "uniform samplerCube uLookupWeight;"
        "uniform mat4 uTransformMat;"
        "void main(){"
        "\tfloat theta = 6.28318530717958647692 * outputPosition.x;"
        "\tfloat phi = 3.14159265358979323846 * outputPosition.y;"
        "\tfloat ring = sin(phi);"
        "\tvec3 direction = vec3(ring * cos(theta), ring * sin(theta), cos(phi));"
        "\tvec3 turned = (uTransformMat * vec4(direction, 1.0)).xyz;"
        "\tvec4 uv = texture(uLookupUv, turned);"
        "\tvec2 weight = texture(uLookupWeight, turned).xy;";
    if (separate) {
        // Lens 0's panorama fills the lower half of the frame's rows, lens 1's the upper.
        text += "\tweight = turned.z < 0.0 ? vec2(weight.x, 0.0) : vec2(0.0, weight.y);";
    }
    text +=
        "\tvec3 lens0 = texture(uFrame, uv.xy).rgb;"
        "\tvec3 lens1 = texture(uFrame, uv.zw).rgb;"
        "\tcolor = vec4(weight.x * lens0 + weight.y * lens1, 1.0);"
        "}";
    return text;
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
    bool create(DualVantorixNew& engine) override {
        const bool separate = engine.renderMode == 1;
        program = compileProgram(kDirectVertexSource, directFragmentSource(separate).c_str());
        if (program == 0) {
            LOG(kLogFailure, message::programFailed, "direct");
            return false;
        }
        frameLoc = glGetUniformLocation(program, "uFrame");
        lookupUvLoc = glGetUniformLocation(program, "uLookupUv");
        lookupWeightLoc = glGetUniformLocation(program, "uLookupWeight");
        transformLoc = glGetUniformLocation(program, "uTransformMat");

        // The band and the fades as pass 1 is given them (DualVantorixNew::computeLensFades).
        DirectLayout layout = directLayout(engine.lensLayout(), separate, engine.outputWidth,
                                           engine.outputHeight, engine.blendWidth);
        if (separate && isLensFamily(engine.calibration.lens0.lensType)) {
            layout.familyFade = true;
            layout.fadeEnd = static_cast<double>(engine.separateFadeEnd);
            layout.fadeWidth = kSeparateFadeDegrees;
            layout.fadeOrientation[0] = engine.upperLensOrientation;
            layout.fadeOrientation[1] = engine.lowerLensOrientation;
        }
        const DirectLookup lookup(layout);
        const int faceSize = lookupFaceSize(engine.outputHeight);
        std::vector<float> uvs;
        std::vector<uint16_t> weights;
        lookup.buildCube(faceSize, uvs, weights);
        const size_t texels = static_cast<size_t>(faceSize) * static_cast<size_t>(faceSize);
        lookupUv = cubeTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT, faceSize, uvs.data(),
                               texels * 4 * sizeof(float));
        lookupWeight = cubeTexture(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, faceSize, weights.data(),
                                   texels * 2 * sizeof(uint16_t));
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return true;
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
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, engine.inputTexture);
        glUniform1i(frameLoc, 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_CUBE_MAP, lookupUv);
        glUniform1i(lookupUvLoc, 1);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_CUBE_MAP, lookupWeight);
        glUniform1i(lookupWeightLoc, 2);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
        engine.stageClock.close(&StageSeconds::directPass);
        return engine.outputFramebuffer;
    }

private:
    GLuint program = 0;
    GLuint lookupUv = 0;
    GLuint lookupWeight = 0;
    GLint frameLoc = 0;
    GLint lookupUvLoc = 0;
    GLint lookupWeightLoc = 0;
    GLint transformLoc = 0;
};

}  // namespace

std::unique_ptr<FramePipeline> makeDirectPipeline() { return std::make_unique<DirectPipeline>(); }

}  // namespace vantorix
