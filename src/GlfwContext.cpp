// The GLFW road, in the order initOpenGL runs it: glfwInit, the six window hints, the hidden
// window, its context made current, GLEW. The window is never drawn into, swapped or shown;
// all drawing goes into framebuffer objects.
#include "GlfwContext.h"

#include <atomic>
#include <limits>
#include <mutex>

#include "GlEntryPoints.h"
#include "Log.h"

namespace vantorix {
namespace {

// Incremented by every glfwTerminate the library makes: a context made in an earlier GLFW
// lifetime is gone, whichever handle ended it.
std::atomic<unsigned> glfwGeneration{1};

// glfwInit is not thread-safe, and unless VANTORIX_PLATFORM says otherwise every initRenderer
// tries it first, on whatever thread it runs: EGL engines that start at once on several threads
// of a machine with no display would all run into it together. One attempt at a time.
std::mutex glfwInitMutex;

bool startGlfw() {
    const std::lock_guard<std::mutex> lock(glfwInitMutex);
    return glfwInit() == GLFW_TRUE;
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
    if (!startGlfw()) {
        LOG(kLogFailure, message::glfwFailed);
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
        terminateGlfw();
        LOG(kLogFailure, message::glewFailed);
        return kInitGlewFailed;
    }
    LOG(kLogProgress, message::glewSuccess);
    context = std::make_unique<GlfwContext>(window);
    return kInitSuccess;
}

}  // namespace vantorix

void terminateGlfw() {
    glfwTerminate();
    vantorix::glfwGeneration.fetch_add(1);
}
