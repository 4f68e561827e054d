// The GLSL 3.30 texts of the three programs and the builder that compiles and links a pair.
// Pass 1 draws the lens meshes with the blended or the separate lens program; pass 2 draws the
// output plane with the rotation program. Each text is built afresh on every call and dropped
// as soon as its program is linked.
#ifndef VANTORIX_SHADERS_H
#define VANTORIX_SHADERS_H

#include <GL/glew.h>

#include <string>

namespace vantorix {

std::string blendedVertexSource();
std::string blendedFragmentSource();
std::string separateVertexSource();
std::string separateFragmentSource();
// A fisheye family's Separate fragment text, which fades by each lens's own angle off its axis.
std::string separateFamilyFragmentSource();
std::string rotationVertexSource();
std::string rotationFragmentSource();

// Compiles both shaders and links them. Every non-empty info log is printed to standard output
// with a line break. Returns the program's name, or 0 (the program deleted) when either shader
// did not compile or the program did not link.
GLuint compileProgram(const char* vertexSource, const char* fragmentSource);

}  // namespace vantorix

#endif
