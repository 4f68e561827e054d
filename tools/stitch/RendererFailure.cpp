// The library's failure texts come from its own Log.h and are matched as it writes them;
// anything else falls back to a general message that still shows the log.
#include "RendererFailure.h"

#include <cstdio>
#include <string>

#include "Log.h"

namespace {

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

bool logHas(const std::string& libraryLog, const char* text) {
    return libraryLog.find(text) != std::string::npos;
}

// Whether the log holds a line of this format, up to its first value.
bool logHasFormat(const std::string& libraryLog, const char* format) {
    const std::string text = format;
    return libraryLog.find(text.substr(0, text.find('%'))) != std::string::npos;
}

struct SizeRefusal {
    int outputWidth = 0;
    int outputHeight = 0;
    int inputWidth = 0;
    int inputHeight = 0;
    int largest = 0;
};

// The sizes in the library's size refusal, read back through the very format it wrote them
// with; false when the log holds no such refusal.
bool findSizeRefusal(const std::string& libraryLog, SizeRefusal& refusal) {
    const std::string format = vantorix::message::sizeUnsupported;
    const size_t at = libraryLog.find(format.substr(0, format.find('%')));
    if (at == std::string::npos) {
        return false;
    }
    return std::sscanf(libraryLog.c_str() + at, vantorix::message::sizeUnsupported,
                       &refusal.outputWidth, &refusal.outputHeight, &refusal.inputWidth,
                       &refusal.inputHeight, &refusal.largest) == 5;
}

}  // namespace

std::string describeSizeRefusal(int panoramaWidth, int panoramaHeight, int frameWidth,
                                int frameHeight, int largestTarget, int largestTexture) {
    if (panoramaWidth > largestTarget || panoramaHeight > largestTarget) {
        return "the renderer could not start: the panorama of " + std::to_string(panoramaWidth) +
               " x " + std::to_string(panoramaHeight) +
               " pixels is larger than this OpenGL can render (the limit here is " +
               std::to_string(largestTarget) + " pixels a side); choose a smaller --height";
    }
    return "the renderer could not start: the camera frame of " + std::to_string(frameWidth) +
           " x " + std::to_string(frameHeight) +
           " pixels is larger than this OpenGL's textures can hold (the limit here is " +
           std::to_string(largestTexture) + " pixels a side); scale the frames down first";
}

std::string describeRendererFailure(const std::string& libraryLog, const char* display,
                                    const char* waylandDisplay) {
    const bool haveDisplay = isSet(display) || isSet(waylandDisplay);
    const std::string where =
        isSet(display) ? std::string("DISPLAY=") + display
                       : (isSet(waylandDisplay) ? std::string("WAYLAND_DISPLAY=") + waylandDisplay
                                                : std::string("no DISPLAY set"));
    // The EGL road, taken without a display or when VANTORIX_PLATFORM asks for it: its own
    // stages come after GLFW's, so they are looked at first.
    if (logHasFormat(libraryLog, vantorix::message::platformUnknown)) {
        return "the renderer could not start: VANTORIX_PLATFORM must be glfw, egl or unset";
    }
    if (logHasFormat(libraryLog, vantorix::message::eglDeviceNotFound)) {
        return "the renderer could not start: VANTORIX_EGL_DEVICE names no EGL device here; "
               "its log said: " +
               libraryLog;
    }
    if (logHas(libraryLog, vantorix::message::eglFailed)) {
        return "the renderer could not start: no display, and no EGL display either (is "
               "libegl-mesa0 installed?)";
    }
    if (logHas(libraryLog, vantorix::message::eglContextFailed)) {
        return "the renderer could not start: EGL could not make an OpenGL 3.3 core context "
               "with no window (the driver may not offer it)";
    }
    if (logHas(libraryLog, vantorix::message::glfwFailed)) {
        if (!haveDisplay) {
            return "the renderer could not start: no display (DISPLAY is not set); run on a "
                   "desktop or under a virtual display, e.g. xvfb-run -a vantorix-stitch ...";
        }
        return "the renderer could not start: GLFW could not initialise on " + where +
               " (is the display reachable?)";
    }
    if (logHas(libraryLog, vantorix::message::windowFailed)) {
        return "the renderer could not start: no window with an OpenGL 3.3 core context could "
               "be created on " +
               where +
               " (the graphics driver may not offer OpenGL 3.3, or the panorama is too large)";
    }
    if (logHas(libraryLog, vantorix::message::glewFailed)) {
        return "the renderer could not start: GLEW could not load the OpenGL functions on " + where;
    }
    SizeRefusal refusal;
    if (findSizeRefusal(libraryLog, refusal)) {
        // The library names one limit, the smaller of its two.
        return describeSizeRefusal(refusal.outputWidth, refusal.outputHeight, refusal.inputWidth,
                                   refusal.inputHeight, refusal.largest, refusal.largest);
    }
    return "the renderer could not start on " + where + "; its log said: " + libraryLog;
}
