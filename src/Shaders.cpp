// Each text is its version line and then every declaration and statement run together on a
// second line; the pieces below are concatenated as they stand.
#include "Shaders.h"

#include "Log.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace vantorix {

namespace {

// Adds no separator, so a piece that must end its line carries its own newline, as the version
// directive does. A // comment inside a piece would swallow the rest of the shader.
std::string join(std::initializer_list<const char*> pieces) {
    std::string text;
    for (const char* piece : pieces) {
        text += piece;
    }
    return text;
}

// The buffer is one byte longer than the reported length and zero-filled, so the printed log is
// always terminated, whatever the driver wrote.
void printShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminator, and zero means there is no log. A log from a
    // successful compile, such as a warning, is also written at the failure level.
    if (length > 0) {
        std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        writeLine(kLogFailure, log.data());
    }
}

// The same steps for the linker's log, which is separate from the logs of the two shaders.
void printProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        writeLine(kLogFailure, log.data());
    }
}

// Whether the shader compiled; its log is printed either way.
bool compileShader(GLuint shader, const char* source) {
    // The null length array tells OpenGL to read up to the terminator, so the source must be
    // null-terminated. OpenGL copies the text, and the caller's string need not outlive this call.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    printShaderLog(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    return compiled == GL_TRUE;
}

}  // namespace

// The third component of the uvs attribute is not a texture coordinate: it travels to the fragment
// stage as planeLeft, the x at which the blend starts. The position is passed on before MVP is
// applied, so the blend is measured in mesh units. The locations 0 and 1 must match the vertex
// attributes the caller sets up.
std::string blendedVertexSource() {
    return join({
        "#version 330 core\n",
        "layout(location = 0) in vec3 vertexPosition_modelspace;",
        "layout(location = 1) in vec3 uvs;",
        "out vec2 uvCoords;",
        "out float planeLeft;",
        "out vec3 v_position;",
        "uniform mat4 MVP;",
        "void main(){",
        "\tgl_Position = MVP * vec4(vertexPosition_modelspace, 1.0);",
        "\tuvCoords = uvs.xy;",
        "\tplaneLeft = uvs.z;",
        "\tv_position = vertexPosition_modelspace;",
        "}",
    });
}

// Alpha rises from 0 at planeLeft to 1 at uBlendWidth to its right, along an S-shaped curve. A
// quarter of the way gives about 0.014, half way 0.5 and three quarters about 0.986; values at
// mirrored places add up to 1, which changing a or gamma would upset. uBlendWidth is a divisor and
// must not be zero. The texture's own alpha is replaced.
std::string blendedFragmentSource() {
    return join({
        "#version 330 core\n",
        "in vec2 uvCoords;",
        "in float planeLeft;",
        "in vec3 v_position;",
        "out vec4 color;",
        "uniform sampler2D uTexture2D;",
        "uniform  float uBlendWidth;",
        "float alphaNormalized(float x) {",
        "\tfloat lamda = 5.2;",
        "\tfloat gamma = 1.0;",
        "\tfloat a = 0.5;",
        "\tif (x <= 0.5) {",
        "\t\tx = a * pow(2.0 * x, lamda);",
        "\t}",
        "\telse {",
        "\t\tx = 1.0 - (1.0 - a) * pow(2.0 * (1.0 - x), lamda);",
        "\t}",
        "\tx = pow(x, gamma);",
        "\treturn x;",
        "}",
        "void main(){",
        "\tcolor = texture(uTexture2D, uvCoords);",
        "\tfloat x = v_position.x - planeLeft;",
        "\tx = x / uBlendWidth;",
        "\tx = clamp(x, 0.0, 1.0);",
        "\tcolor.a = alphaNormalized(x);",
        "}",
    });
}

// Reads just the first two components of uvs, though the attribute has three as in the blended
// program. The untransformed position goes along because the fragment stage derives a direction
// from it; both Separate fragment sources take exactly these two inputs.
std::string separateVertexSource() {
    return join({
        "#version 330 core\n",
        "layout(location = 0) in vec3 vertexPosition_modelspace;",
        "layout(location = 1) in vec3 uvs;",
        "out vec2 uvCoords;",
        "out vec3 v_position;",
        "uniform mat4 MVP;",
        "void main(){",
        "\tgl_Position = MVP * vec4(vertexPosition_modelspace, 1.0);",
        "\tuvCoords = uvs.xy;",
        "\tv_position = vertexPosition_modelspace;",
        "}",
    });
}

// The mesh holds two halves stacked at y = 0, each uPlaneHeight high. A fragment picks its half by
// the sign of y, and yi then runs from 0 to 1 within that half. The position becomes a unit
// direction, uRotMatrix turns it, and phi ends as its angle from the z axis in degrees. Up to 100
// degrees the texture's alpha stands; past that it is replaced, with 0.5 at 101 and 0 at 102.
std::string separateFragmentSource() {
    return join({
        "#version 330 core\n",
        "in vec2 uvCoords;",
        "in vec3 v_position;",
        "out vec4 color;",
        "uniform sampler2D uTexture2D;",
        "uniform  float uPlaneWidth;",
        "uniform  float uPlaneHeight;",
        "uniform  mat4 uRotMatrix;",
        "void main(){",
        "\tcolor = texture(uTexture2D, uvCoords);",
        "\tfloat pi = 3.14159265358979323846;",
        "\tfloat uPosY;",
        "\tif (v_position.y <= 0.0) {",
        "\t\tuPosY = -uPlaneHeight / 2.0;",
        "\t} else {",
        "\t\tuPosY = uPlaneHeight / 2;",
        "\t}",
        "\tfloat xi = v_position.x / uPlaneWidth + 0.5;",
        "\tfloat yi = (v_position.y - uPosY) / uPlaneHeight + 0.5;",
        "\tfloat phi = pi * yi;",
        "\tfloat z = cos(phi);",
        "\tfloat ringradius = sin(phi);",
        "\tfloat theta = pi * 2.0 * (1.0 - xi);",
        "\tfloat x = ringradius * cos(theta);",
        "\tfloat y = ringradius * sin(theta);",
        "\tvec4 vec = uRotMatrix * vec4(x, y, z, 1.0);",
        "\tphi = atan(sqrt(vec.x * vec.x + vec.y * vec.y), vec.z);",
        "\tphi = phi / pi * 180.0;",
        "\tif (phi > 100.0) {",
        "\t\tcolor.a = (102.0 - phi)/2.0;",
        "\t}",
        "}",
    });
}

// The Separate program of a fisheye family: each half fades out by the angle off its own
// lens's axis, the lens turned as calibrated, so that nothing beyond the margin inside the
// image circle is kept whatever the lens's angles. The fragment's direction is the one its
// mesh vertex stands for: azimuth 2 pi xi across the half, polar angle pi yi up it.
std::string separateFamilyFragmentSource() {
    // The azimuth here grows with xi, while separateFragmentSource uses 1 - xi, so a matrix made
    // for one does not suit the other. With uFadeEnd 100 and uFadeWidth 4, alpha is 1 up to 96
    // degrees, 0.5 at 98 and 0 from 100 on; uFadeWidth must not be zero. The two adjacent literals
    // of the direction have no comma between them and form one piece.
    return join({
        "#version 330 core\n",
        "in vec2 uvCoords;",
        "in vec3 v_position;",
        "out vec4 color;",
        "uniform sampler2D uTexture2D;",
        "uniform float uPlaneWidth;",
        "uniform float uPlaneHeight;",
        "uniform mat4 uUpperLensOrientation;",
        "uniform mat4 uLowerLensOrientation;",
        "uniform float uFadeEnd;",
        "uniform float uFadeWidth;",
        "void main(){",
        "\tcolor = texture(uTexture2D, uvCoords);",
        "\tfloat pi = 3.14159265358979323846;",
        "\tbool lower = v_position.y <= 0.0;",
        "\tfloat centreY = lower ? -uPlaneHeight / 2.0 : uPlaneHeight / 2.0;",
        "\tfloat xi = v_position.x / uPlaneWidth + 0.5;",
        "\tfloat yi = (v_position.y - centreY) / uPlaneHeight + 0.5;",
        "\tfloat polar = pi * yi;",
        "\tfloat azimuth = 2.0 * pi * xi;",
        "\tvec4 direction = vec4(sin(polar) * cos(azimuth), sin(polar) * sin(azimuth), "
        "cos(polar), 1.0);",
        "\tvec4 lens = (lower ? uLowerLensOrientation : uUpperLensOrientation) * direction;",
        "\tfloat offAxis = atan(length(lens.xy), lens.z) / pi * 180.0;",
        "\tcolor.a = clamp((uFadeEnd - offAxis) / uFadeWidth, 0.0, 1.0);",
        "}",
    });
}

// Takes no texture coordinates: the fragment stage computes them from the untransformed position,
// which must be in the same units as uWidth, uHeight, uPosX and uPosY.
std::string rotationVertexSource() {
    return join({
        "#version 330 core\n",
        "layout(location = 0) in highp vec3 vertex;",
        "out highp vec3 v_position;",
        "uniform mediump mat4 MVP;",
        "void main(void)",
        "{",
        "\tgl_Position = MVP * vec4(vertex.xyz, 1.0);",
        "\tv_position = vertex;",
        "}",
    });
}

// Works backwards from the output: each pixel's place in the rectangle becomes a direction,
// uTransformMat turns it, and the result says where in the panorama to read. The matrix therefore
// maps output directions to panorama directions. atan returns -pi to pi, so negative angles gain a
// full turn to keep u within 0 to 1: -pi/2 becomes 3pi/2, and u is 0.75. With an identity matrix u
// is 1 - xi and v is yi. Alpha is set to 1, so none from the panorama texture carries over.
std::string rotationFragmentSource() {
    return join({
        "#version 330 core\n",
        "uniform sampler2D uTexture2D;",
        "uniform highp mat4 uTransformMat;",
        "uniform float uWidth;",
        "uniform float uHeight;",
        "uniform float uPosX;",
        "uniform float uPosY;",
        "in highp vec3 v_position;",
        "out vec4 color;",
        "vec2 buildUV()",
        "{",
        "\tfloat pi = 3.14159265358979323846;",
        "\tfloat xi = (v_position.x - uPosX) / uWidth + 0.5;",
        "\tfloat yi = (v_position.y - uPosY) / uHeight + 0.5;",
        "\tfloat phi = pi * yi;",
        "\tfloat z = cos(phi);",
        "\tfloat ringradius = sin(phi);",
        "\tfloat theta = pi * 2.0 * (1.0 - xi);",
        "\tfloat x = ringradius * cos(theta);",
        "\tfloat y = ringradius * sin(theta);",
        "\tvec4 vector = uTransformMat * vec4(x, y, z, 1.0);",
        "\tphi = atan(sqrt(vector.x * vector.x + vector.y * vector.y), vector.z);",
        "\ttheta = atan(vector.y, vector.x);",
        "\tif (theta < 0.0) {",
        "\t\ttheta += 2.0 * pi;",
        "\t}",
        "\treturn vec2(theta / (pi * 2.0), phi / pi);",
        "}",
        "void main(void)",
        "{",
        "\tvec2 uv = buildUV();",
        "\tcolor = texture(uTexture2D, uv.xy);",
        "\tcolor.a = 1.0;",
        "}",
    });
}

// Returns a linked program that the caller owns and must delete, or 0 when either shader or the
// link failed. An OpenGL context must be current on the calling thread.
GLuint compileProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    // Both shaders are compiled and the link is attempted even after a failure, so one run prints
    // the logs of every stage.
    const bool vertexCompiled = compileShader(vertexShader, vertexSource);
    const bool fragmentCompiled = compileShader(fragmentShader, fragmentSource);

    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    printProgramLog(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);

    // A deleted shader stays alive while it is attached, so detaching first lets the deletes below
    // free both at once. The program keeps its linked code without them.
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    // Deleting the failed program here leaves the caller nothing to clean up.
    if (!vertexCompiled || !fragmentCompiled || linked != GL_TRUE) {
        glDeleteProgram(program);
        program = 0;
    }
    return program;
}

}  // namespace vantorix
