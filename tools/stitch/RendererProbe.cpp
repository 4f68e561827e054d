// The EGL look follows the library's own choice of display, so that it sees the device the
// engines will draw on: a device named by VANTORIX_EGL_DEVICE, else the first one without
// EGL_MESA_device_software, else Mesa's surfaceless platform. A software device needs no
// context to be known as one. The probe context is made the way the engines make theirs (no
// config, no surface, OpenGL 3.3 core) and ended at once; its display stays initialised, as
// the library keeps its displays anyway.
#include "RendererProbe.h"

#define GLFW_INCLUDE_NONE
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "RacingRenderer.h"

namespace {

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

bool hasExtension(const char* extensions, const char* name) {
    if (extensions == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr;
         at = std::strstr(at + length, name)) {
        if ((at == extensions || at[-1] == ' ') && (at[length] == '\0' || at[length] == ' ')) {
            return true;
        }
    }
    return false;
}

// GL_RENDERER or GL_VERSION of the current context; "" when it gives none.
std::string currentString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// The EGL devices and the entry points to reach them.
struct EglDevices {
    const char* clientExtensions = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
    std::vector<EGLDeviceEXT> devices;

    bool isSoftware(EGLDeviceEXT device) const {
        return queryDeviceString != nullptr &&
               hasExtension(queryDeviceString(device, EGL_EXTENSIONS), "EGL_MESA_device_software");
    }
    bool surfaceless() const {
        return getPlatformDisplay != nullptr &&
               hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless");
    }
};

EglDevices listEglDevices() {
    EglDevices list;
    list.clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (list.clientExtensions == nullptr) {
        return list;
    }
    if (hasExtension(list.clientExtensions, "EGL_EXT_platform_base")) {
        list.getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
    }
    const auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    list.queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLint count = 0;
    if (list.getPlatformDisplay == nullptr || queryDevices == nullptr ||
        !hasExtension(list.clientExtensions, "EGL_EXT_platform_device") ||
        !queryDevices(0, nullptr, &count) || count <= 0) {
        return list;
    }
    list.devices.resize(static_cast<size_t>(count));
    if (!queryDevices(count, list.devices.data(), &count)) {
        count = 0;
    }
    list.devices.resize(static_cast<size_t>(count));
    return list;
}

// The renderer of a small context on `display`; Nothing with the reason when none is made.
RendererProbe probeEglDisplay(EGLDisplay display, const std::string& what) {
    RendererProbe probe;
    probe.road = "EGL";
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        probe.detail = "EGL cannot initialise " + what;
        return probe;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    EGLContext context = EGL_NO_CONTEXT;
    if (hasExtension(extensions, "EGL_KHR_no_config_context") &&
        hasExtension(extensions, "EGL_KHR_surfaceless_context") &&
        hasExtension(extensions, "EGL_KHR_create_context") && eglBindAPI(EGL_OPENGL_API)) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION_KHR,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                     EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    }
    if (context == EGL_NO_CONTEXT) {
        probe.detail = "EGL makes no OpenGL 3.3 core context on " + what;
        return probe;
    }
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        probe.renderer = currentString(GL_RENDERER);
        probe.version = currentString(GL_VERSION);
        probe.found = RendererProbe::Found::Context;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
        probe.detail = "EGL cannot make its context on " + what + " current";
    }
    eglDestroyContext(display, context);
    return probe;
}

RendererProbe softwareDevice(const std::string& what) {
    RendererProbe probe;
    probe.road = "EGL";
    probe.found = RendererProbe::Found::SoftwareDevice;
    probe.detail = what;
    return probe;
}

// With contextOnSoftware a software device is looked at through a context too, for its
// renderer and version strings.
RendererProbe probeEgl(bool contextOnSoftware) {
    const EglDevices list = listEglDevices();
    const auto deviceDisplay = [&](EGLDeviceEXT device) {
        return list.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    };
    const char* deviceChoice = std::getenv("VANTORIX_EGL_DEVICE");
    if (isSet(deviceChoice)) {
        char* end = nullptr;
        const long index = std::strtol(deviceChoice, &end, 10);
        if (deviceChoice[0] < '0' || deviceChoice[0] > '9' || *end != '\0' ||
            index >= static_cast<long>(list.devices.size())) {
            RendererProbe probe;
            probe.road = "EGL";
            probe.detail =
                std::string("VANTORIX_EGL_DEVICE=") + deviceChoice + " names no EGL device here";
            return probe;
        }
        const EGLDeviceEXT device = list.devices[static_cast<size_t>(index)];
        const std::string what = std::string("EGL device ") + deviceChoice;
        return list.isSoftware(device) && !contextOnSoftware
                   ? softwareDevice(what)
                   : probeEglDisplay(deviceDisplay(device), what);
    }
    for (size_t index = 0; index < list.devices.size(); ++index) {
        if (!list.isSoftware(list.devices[index])) {
            return probeEglDisplay(deviceDisplay(list.devices[index]),
                                   "EGL device " + std::to_string(index));
        }
    }
    // No GPU among the devices: the library takes Mesa's surfaceless platform, which draws
    // on one only when the device list could not be read.
    if (!list.devices.empty() && !contextOnSoftware) {
        return softwareDevice("EGL's only device");
    }
    if (list.surfaceless()) {
        return probeEglDisplay(
            list.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
            "Mesa's surfaceless platform");
    }
    if (!list.devices.empty()) {
        return probeEglDisplay(deviceDisplay(list.devices.front()), "EGL device 0");
    }
    RendererProbe probe;
    probe.road = "EGL";
    probe.detail = list.clientExtensions == nullptr ? "no EGL" : "EGL offers no display";
    return probe;
}

// A hidden 1 x 1 window with the engines' context hints. GLFW stays initialised for the
// library when the renderer is a GPU, which the engines will use; otherwise it ends here.
RendererProbe probeGlfw() {
    RendererProbe probe;
    probe.road = "GLFW";
    if (glfwInit() == GLFW_FALSE) {
        const char* display = std::getenv("DISPLAY");
        probe.detail = isSet(display) ? std::string("GLFW cannot start on DISPLAY=") + display
                                      : std::string("no display");
        return probe;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(1, 1, "vantorix probe", nullptr, nullptr);
    glfwDefaultWindowHints();
    if (window == nullptr) {
        probe.detail = "GLFW makes no window with an OpenGL 3.3 core context";
        glfwTerminate();
        return probe;
    }
    glfwMakeContextCurrent(window);
    probe.renderer = currentString(GL_RENDERER);
    probe.version = currentString(GL_VERSION);
    probe.found = RendererProbe::Found::Context;
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
    if (isSoftwareRenderer(probe.renderer)) {
        glfwTerminate();
    }
    return probe;
}

}  // namespace

RendererProbe probeRenderer(bool contextOnSoftware) {
    const char* platform = std::getenv("VANTORIX_PLATFORM");
    const bool glfwOnly = isSet(platform) && std::strcmp(platform, "glfw") == 0;
    const bool eglOnly = isSet(platform) && std::strcmp(platform, "egl") == 0;
    if (isSet(platform) && !glfwOnly && !eglOnly) {
        RendererProbe probe;
        probe.detail = std::string("VANTORIX_PLATFORM=") + platform + " names no road";
        return probe;
    }
    RendererProbe probe;
    if (!glfwOnly) {
        probe = probeEgl(contextOnSoftware);
        // EGL's record of the calling thread, given back at once (see letGoOfContext in the
        // element): the calling thread may be one that exits while the process ends.
        eglReleaseThread();
        if (probe.found != RendererProbe::Found::Nothing || eglOnly) {
            return probe;
        }
    }
    if (!isSet(std::getenv("DISPLAY")) && !isSet(std::getenv("WAYLAND_DISPLAY"))) {
        probe.detail += std::string(probe.detail.empty() ? "" : "; ") + "no display for GLFW";
        return probe;
    }
    const std::string eglDetail = probe.detail;
    probe = probeGlfw();
    if (probe.found == RendererProbe::Found::Nothing && !eglDetail.empty()) {
        probe.detail = eglDetail + "; " + probe.detail;
    }
    return probe;
}

std::string startOnEglFirst() {
    const char* platform = std::getenv("VANTORIX_PLATFORM");
    if (isSet(platform)) {
        return std::string("context road: VANTORIX_PLATFORM=") + platform + " chooses it";
    }
    const EglDevices list = listEglDevices();
    if (list.devices.empty() && !list.surfaceless()) {
        return "context road: EGL offers no display, so the library tries GLFW first";
    }
    setenv("VANTORIX_PLATFORM", "egl", 1);
    return "context road: EGL, with no window (taken before GLFW even with a display)";
}

bool openGlEnginesTakeTurns() {
    const RendererProbe probe = probeRenderer(true);
    return probe.found == RendererProbe::Found::Context &&
           vantorix::contextsTakeTurns(probe.renderer.c_str(), probe.version.c_str());
}
