// The GLFW road, in the order initOpenGL runs it: glfwInit, the six window hints, the hidden
// window, its context made current, GLEW. The window is never drawn into, swapped or shown;
// all drawing goes into framebuffer objects.
#include "GlfwContext.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "GlEntryPoints.h"
#include "Log.h"

namespace vantorix {
namespace {

// Incremented by every glfwTerminate the library makes: a context made in an earlier GLFW
// lifetime is gone, whichever handle ended it.
std::atomic<unsigned> glfwGeneration{1};

// GLFW wants one thread, the first that started it: glfwInit and the windows come from there
// alone, and no two GLFW starts, window changes or ends run at once (glfwInit runs setlocale,
// which is not thread safe). glfwTerminate stays a host's to call from where it ends its
// handles. Unless VANTORIX_PLATFORM says otherwise every initRenderer tries GLFW first, on
// whatever thread it runs, so EGL engines starting at once on several threads of a machine
// with no display would all run into it: a glfwInit that fails is therefore tried once per
// process, and every later engine goes straight on to EGL.
std::mutex glfwMutex;
bool glfwInitFailed = false;   // under glfwMutex
bool glfwThreadKnown = false;  // under glfwMutex
std::thread::id glfwThread;    // under glfwMutex: the thread of the first glfwInit

enum class GlfwStart { started, failed, otherThread };

bool onGlfwThread() { return glfwThreadKnown && glfwThread == std::this_thread::get_id(); }

// glfwMutex held.
GlfwStart startGlfw() {
    if (glfwInitFailed) {
        return GlfwStart::failed;
    }
    if (glfwThreadKnown && !onGlfwThread()) {
        return GlfwStart::otherThread;
    }
    if (glfwInit() != GLFW_TRUE) {
        glfwInitFailed = true;
        return GlfwStart::failed;
    }
    glfwThreadKnown = true;
    glfwThread = std::this_thread::get_id();
    return GlfwStart::started;
}

// glfwMutex held.
void endGlfw() {
    glfwTerminate();
    glfwGeneration.fetch_add(1);
}

// The hidden window only owns the context, but the window system must be able to make it:
// GLFW asserts on a negative size; X11 carries window sizes in 16 bits, so a larger one wraps
// around and fails inside Xlib, whose default error handler ends the process; and GLFW clears
// and presents a new window, which the software path sends as one image whose byte count
// Xlib keeps in 32 bits. Outside these bounds the process would end in the window system.
constexpr int64_t kLargestWindowSide = 65535;
constexpr int64_t kLargestWindowBytes = std::numeric_limits<int32_t>::max();

bool windowSizeFits(int32_t width, int32_t height) {
    return width >= 1 && height >= 1 && width <= kLargestWindowSide &&
           height <= kLargestWindowSide &&
           int64_t{width} * int64_t{height} * 4 <= kLargestWindowBytes;
}

class GlfwContext : public GlContext {
public:
    explicit GlfwContext(GLFWwindow* windowIn)
        : window(windowIn), generation(glfwGeneration.load()) {}

    ContextRoad road() const override { return ContextRoad::glfw; }

    bool makeCurrent() override {
        glfwMakeContextCurrent(window);
        return true;
    }

    bool isLive() const override { return generation == glfwGeneration.load(); }

    // The window goes with its context and every object in it; after a glfwTerminate it is
    // gone already and its pointer must not be touched.
    void release() override {
        const std::lock_guard<std::mutex> lock(glfwMutex);
        if (isLive()) {
            glfwDestroyWindow(window);
        }
        generation = 0;
    }

    void end() override { terminateGlfw(); }

private:
    GLFWwindow* window;
    unsigned generation;
};

}  // namespace

int startGlfwContext(int32_t width, int32_t height, GLFWwindow*& window,
                     std::unique_ptr<GlContext>& context) {
    // The start, the hints and the window in one go: no other engine's GLFW call comes
    // between them.
    const std::lock_guard<std::mutex> lock(glfwMutex);
    switch (startGlfw()) {
        case GlfwStart::started:
            break;
        case GlfwStart::failed:
            LOG(kLogFailure, message::glfwFailed);
            return kInitGlfwFailed;
        case GlfwStart::otherThread:
            LOG(kLogFailure, message::glfwOtherThread);
            return kInitGlfwFailed;
    }
    LOG(kLogProgress, message::glfwSuccess);

    glfwWindowHint(GLFW_SAMPLES, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);

    if (!windowSizeFits(width, height)) {
        window = nullptr;
        LOG(kLogFailure, message::windowFailed);
        return kInitWindowFailed;
    }
    window = glfwCreateWindow(width, height, "hidden", nullptr, nullptr);
    if (window == nullptr) {
        LOG(kLogFailure, message::windowFailed);
        return kInitWindowFailed;
    }
    LOG(kLogProgress, message::windowSuccess);
    glfwMakeContextCurrent(window);

    if (!loadGlEntryPoints(ContextRoad::glfw)) {
        endGlfw();
        LOG(kLogFailure, message::glewFailed);
        return kInitGlewFailed;
    }
    LOG(kLogProgress, message::glewSuccess);
    context = std::make_unique<GlfwContext>(window);
    return kInitSuccess;
}

}  // namespace vantorix

void terminateGlfw() {
    const std::lock_guard<std::mutex> lock(vantorix::glfwMutex);
    vantorix::endGlfw();
}
