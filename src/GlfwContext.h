// The GLFW road: a hidden window that only owns an OpenGL 3.3 core context. GLFW is one
// library for the process, so its start and its end act on every engine that took this road:
// glfwTerminate ends all their windows, and a lifetime counter tells an engine whether the
// window it made still exists.
#ifndef VANTORIX_GLFWCONTEXT_H
#define VANTORIX_GLFWCONTEXT_H

#include <GLFW/glfw3.h>

#include <cstdint>
#include <memory>

#include "GlContext.h"

namespace vantorix {

// GLFW, the window hints, the hidden window of width x height (stored in window before it is
// tested, null when none was made) made current, and GLEW, each stage with its log line.
// Returns an InitResult; on success context owns the window.
int startGlfwContext(int32_t width, int32_t height, GLFWwindow*& window,
                     std::unique_ptr<GlContext>& context);

}  // namespace vantorix

// glfwTerminate on behalf of the library, which ends the context of every engine on the
// GLFW road.
void terminateGlfw();

#endif
