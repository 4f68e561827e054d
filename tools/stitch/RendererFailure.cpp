// The library's failure texts are matched exactly as it writes them; anything else falls back
// to a general message that still shows the log.
#include "RendererFailure.h"

#include <string>

namespace {

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

constexpr const char* kGlfwFailed = "failed to init glfw";
constexpr const char* kWindowFailed = "failed to create window";
constexpr const char* kGlewFailed = "failed to init glew";

}  // namespace

std::string describeRendererFailure(const std::string& libraryLog, const char* display,
                                    const char* waylandDisplay) {
    const bool haveDisplay = isSet(display) || isSet(waylandDisplay);
    const std::string where =
        isSet(display) ? std::string("DISPLAY=") + display
                       : (isSet(waylandDisplay) ? std::string("WAYLAND_DISPLAY=") + waylandDisplay
                                                : std::string("no DISPLAY set"));
    if (libraryLog.find(kGlfwFailed) != std::string::npos) {
        if (!haveDisplay) {
            return "the renderer could not start: no display (DISPLAY is not set); run on a "
                   "desktop or under a virtual display, e.g. xvfb-run -a vantorix-stitch ...";
        }
        return "the renderer could not start: GLFW could not initialise on " + where +
               " (is the display reachable?)";
    }
    if (libraryLog.find(kWindowFailed) != std::string::npos) {
        return "the renderer could not start: no window with an OpenGL 3.3 core context could "
               "be created on " +
               where +
               " (the graphics driver may not offer OpenGL 3.3, or the panorama is too large)";
    }
    if (libraryLog.find(kGlewFailed) != std::string::npos) {
        return "the renderer could not start: GLEW could not load the OpenGL functions on " + where;
    }
    return "the renderer could not start on " + where + "; its log said: " + libraryLog;
}
