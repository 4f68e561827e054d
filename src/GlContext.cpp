// The choice of context road, made once at every initRenderer.
#include "GlContext.h"

#include <cstring>

namespace vantorix {

RoadChoice roadChoice(const char* platform) {
    if (platform == nullptr || platform[0] == '\0') {
        return RoadChoice::automatic;
    }
    if (std::strcmp(platform, "glfw") == 0) {
        return RoadChoice::glfwOnly;
    }
    if (std::strcmp(platform, "egl") == 0) {
        return RoadChoice::eglOnly;
    }
    return RoadChoice::unknown;
}

}  // namespace vantorix
