// The texture and renderbuffer limits of the OpenGL 3.3 core contexts that the library makes
// on this road, read from a context of the test's own, so that the size tests can stand at the
// limit on whatever driver they run.
#ifndef VANTORIX_TESTS_RELIABILITY_CONTEXTLIMITS_H
#define VANTORIX_TESTS_RELIABILITY_CONTEXTLIMITS_H

namespace reliability {

struct ContextLimits {
    int textureSide = 0;       // GL_MAX_TEXTURE_SIZE
    int renderbufferSide = 0;  // GL_MAX_RENDERBUFFER_SIZE
};

// Starts and ends a handle around the query (on the GLFW road, GLFW with it): call it before
// any handle is initialised. Both sides are 0 when no context could be made.
ContextLimits queryContextLimits();

}  // namespace reliability

#endif
