// A throw-away context with the library's window hints, opened only to read its limits, and
// GLFW ended again before any handle of the test starts.
#include "ContextLimits.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace reliability {

ContextLimits queryContextLimits() {
    ContextLimits limits;
    if (!glfwInit()) {
        return limits;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(1, 1, "limits", nullptr, nullptr);
    if (window != nullptr) {
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        if (glewInit() == GLEW_OK) {
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.textureSide);
            glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits.renderbufferSide);
        }
    }
    glfwTerminate();
    return limits;
}

}  // namespace reliability
