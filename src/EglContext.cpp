// How the EGL road finds a display: with VANTORIX_EGL_DEVICE=N, device N of the list that
// EGL_EXT_device_enumeration gives, through EGL_EXT_platform_device; otherwise the first
// device that is not Mesa's software device (a GPU), else Mesa's surfaceless platform, else
// the first device whatever it is. A display is initialised once and kept for the life of the
// process: eglTerminate would end the contexts of every other engine on it. Each context has
// no config (EGL_KHR_no_config_context) and no surface (EGL_KHR_surfaceless_context); the
// engine's framebuffer objects are its only targets.
#include "EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "GlEntryPoints.h"
#include "Log.h"

namespace vantorix {
namespace {

bool hasExtension(const char* extensions, const char* name) {
    if (extensions == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr;
         at = std::strstr(at + length, name)) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

template <typename Function>
Function entryPoint(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// A device index as VANTORIX_EGL_DEVICE writes it: decimal digits only.
bool parseDeviceIndex(const char* text, int& index) {
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 1 << 20) {
        return false;
    }
    index = static_cast<int>(value);
    return true;
}

EGLDisplay chooseDisplay(const char* deviceChoice) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const auto getPlatformDisplay =
        hasExtension(clientExtensions, "EGL_EXT_platform_base")
            ? entryPoint<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT")
            : nullptr;
    const auto queryDevices = hasExtension(clientExtensions, "EGL_EXT_device_enumeration") ||
                                      hasExtension(clientExtensions, "EGL_EXT_device_base")
                                  ? entryPoint<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT")
                                  : nullptr;
    const auto queryDeviceString =
        entryPoint<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    const bool deviceDisplays =
        getPlatformDisplay != nullptr && hasExtension(clientExtensions, "EGL_EXT_platform_device");

    std::vector<EGLDeviceEXT> devices;
    EGLint deviceCount = 0;
    if (queryDevices != nullptr && queryDevices(0, nullptr, &deviceCount) && deviceCount > 0) {
        devices.resize(static_cast<size_t>(deviceCount));
        if (!queryDevices(deviceCount, devices.data(), &deviceCount)) {
            deviceCount = 0;
        }
        devices.resize(static_cast<size_t>(deviceCount));
    }
    auto deviceDisplay = [&](EGLDeviceEXT device) {
        return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    };

    if (deviceChoice != nullptr && deviceChoice[0] != '\0') {
        int index = 0;
        if (!deviceDisplays || !parseDeviceIndex(deviceChoice, index) ||
            index >= static_cast<int>(devices.size())) {
            LOG(kLogFailure, message::eglDeviceNotFound, deviceChoice,
                static_cast<int>(devices.size()));
            return EGL_NO_DISPLAY;
        }
        return deviceDisplay(devices[static_cast<size_t>(index)]);
    }
    if (deviceDisplays) {
        for (EGLDeviceEXT device : devices) {
            const char* extensions =
                queryDeviceString != nullptr ? queryDeviceString(device, EGL_EXTENSIONS) : nullptr;
            if (!hasExtension(extensions, "EGL_MESA_device_software")) {
                return deviceDisplay(device);
            }
        }
    }
    if (getPlatformDisplay != nullptr &&
        hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (deviceDisplays && !devices.empty()) {
        return deviceDisplay(devices.front());
    }
    return EGL_NO_DISPLAY;
}

// Displays initialised so far, by the device choice that found them. Several engines may
// start at once on different threads: the list and the initialisation go one at a time.
std::mutex displayMutex;
struct KnownDisplay {
    std::string deviceChoice;
    EGLDisplay display;
};
std::vector<KnownDisplay> knownDisplays;

EGLDisplay initialisedDisplay() {
    const char* deviceChoice = std::getenv("VANTORIX_EGL_DEVICE");
    const std::string key = deviceChoice != nullptr ? deviceChoice : "";
    const std::lock_guard<std::mutex> lock(displayMutex);
    for (const KnownDisplay& known : knownDisplays) {
        if (known.deviceChoice == key) {
            return known.display;
        }
    }
    const EGLDisplay display = chooseDisplay(deviceChoice);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        return EGL_NO_DISPLAY;
    }
    knownDisplays.push_back({key, display});
    return display;
}

class EglContext : public GlContext {
public:
    EglContext(EGLDisplay displayIn, EGLContext contextIn)
        : display(displayIn), context(contextIn) {}
    ~EglContext() override { release(); }

    ContextRoad road() const override { return ContextRoad::egl; }

    // The bound API is per thread and chooses which current context EGL reports and
    // replaces, so every call that asks for it or changes it binds desktop OpenGL first.
    bool makeCurrent() override {
        if (context == EGL_NO_CONTEXT) {
            return false;
        }
        eglBindAPI(EGL_OPENGL_API);
        return eglGetCurrentContext() == context ||
               eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }

    bool isLive() const override { return context != EGL_NO_CONTEXT; }

    // A context still current on another thread is destroyed by EGL once that thread lets it
    // go; this engine stops using it at once.
    void release() override {
        if (context == EGL_NO_CONTEXT) {
            return;
        }
        eglBindAPI(EGL_OPENGL_API);
        if (eglGetCurrentContext() == context) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
        context = EGL_NO_CONTEXT;
    }

    void end() override { release(); }

private:
    EGLDisplay display;
    EGLContext context;
};

}  // namespace

int startEglContext(std::unique_ptr<GlContext>& context) {
    const EGLDisplay display = initialisedDisplay();
    if (display == EGL_NO_DISPLAY) {
        LOG(kLogFailure, message::eglFailed);
        return kInitEglFailed;
    }
    LOG(kLogProgress, message::eglSuccess);

    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    EGLContext eglContext = EGL_NO_CONTEXT;
    if (hasExtension(extensions, "EGL_KHR_no_config_context") &&
        hasExtension(extensions, "EGL_KHR_surfaceless_context") &&
        hasExtension(extensions, "EGL_KHR_create_context") && eglBindAPI(EGL_OPENGL_API)) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION_KHR,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                     EGL_CONTEXT_FLAGS_KHR,
                                     EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR,
                                     EGL_NONE};
        eglContext = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    }
    if (eglContext == EGL_NO_CONTEXT) {
        LOG(kLogFailure, message::eglContextFailed);
        return kInitEglFailed;
    }
    auto made = std::make_unique<EglContext>(display, eglContext);
    if (!made->makeCurrent()) {
        LOG(kLogFailure, message::eglContextFailed);
        return kInitEglFailed;
    }
    LOG(kLogProgress, message::eglContextSuccess);

    if (!loadGlEntryPoints(ContextRoad::egl)) {
        LOG(kLogFailure, message::glewFailed);
        return kInitGlewFailed;
    }
    LOG(kLogProgress, message::glewSuccess);
    context = std::move(made);
    return kInitSuccess;
}

}  // namespace vantorix
