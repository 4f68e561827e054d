// The library's log call and every text it writes. Messages go to standard output through
// printf, alone: no line break, no separator, so consecutive messages run together. The level,
// the module and the line travel with every call for whoever reads a debugger or a core dump,
// and are handed to printf after the message's own values, where no format references them.
// A host that sets a log callback (Vantorix::setLogCallback) gets each message whole instead,
// and nothing of the library's reaches standard output.
#ifndef VANTORIX_LOG_H
#define VANTORIX_LOG_H

#include <cstdio>

namespace vantorix {

// Levels: failures are 0, progress is 1.
constexpr int kLogFailure = 0;
constexpr int kLogProgress = 1;

// The module path that every call of the library reports.
constexpr const char* kLogModule = "src/DualVantorixNew";

namespace message {
constexpr const char* initBegin = "init opengl begin";
constexpr const char* glfwFailed = "failed to init glfw";
constexpr const char* glfwSuccess = "init glfw success";
constexpr const char* windowFailed = "failed to create window";
constexpr const char* windowSuccess = "create window success";
constexpr const char* glewFailed = "failed to init glew";
constexpr const char* glewSuccess = "init glew success";
// The EGL road, tried when glfwInit fails or when VANTORIX_PLATFORM asks for it.
constexpr const char* eglFailed = "failed to init egl";
constexpr const char* eglSuccess = "init egl success";
constexpr const char* eglDeviceNotFound = "egl device not found:%s,devices:%d";
constexpr const char* eglContextFailed = "failed to create egl context";
constexpr const char* eglContextSuccess = "create egl context success";
constexpr const char* platformUnknown = "unknown platform:%s";
// On the EGL road GLEW's own result is not enough: every entry point is checked.
constexpr const char* entryPointMissing = "gl function missing:%s";
// A shader that does not compile or a program that does not link fails initRenderer.
constexpr const char* programFailed = "failed to build program:%s";
constexpr const char* createTexture = "create texture";
constexpr const char* setDataBegin = "set data,width:%d,height:%d";
constexpr const char* setDataSuccess = "set data success";
constexpr const char* createFramebuffer = "create frame buffer";
constexpr const char* framebufferIncomplete = "frame buffer not complete%d";
constexpr const char* render = "render";
constexpr const char* readFramebufferIncomplete = "error,read frame buffer not complete:%d";
constexpr const char* consume = "consume:%lf";
constexpr const char* deinit = "deinit opengl";
// A size beyond what the context's textures and renderbuffers can hold fails initRenderer.
constexpr const char* sizeUnsupported = "size not supported,output:%dx%d,input:%dx%d,max:%d";
// setData and render outside a live context would crash inside the driver; they are refused.
constexpr const char* setDataNotInitialised = "set data ignored: renderer not initialised";
constexpr const char* renderNotInitialised = "render ignored: renderer not initialised";
// An EGL context is current on one thread at a time: setData elsewhere is refused.
constexpr const char* setDataNotCurrent = "set data ignored: context current on another thread";
// render makes the context current too, and draws nothing when the frame before it was refused.
constexpr const char* renderNotCurrent = "render ignored: context current on another thread";
constexpr const char* renderAfterRefusedFrame = "render ignored: the frame before it was refused";
// GLFW starts on one thread of the process, the first that started it; a call from any
// other thread would race it, and is refused.
constexpr const char* glfwOtherThread = "glfw refused: started on another thread";
// A lens gain that is not finite or lies outside the accepted range leaves the gains as they were.
constexpr const char* lensGainsRefused = "lens gains refused,gain %d:%g,accepted:%g-%g";
// A fall-off that is not finite or lies outside the accepted range leaves it as it was.
constexpr const char* lensFallOffRefused = "lens fall-off refused,value %d:%g,accepted:%g-%g";
// The Cpu pipeline's initRenderer, which makes no context: its start, its threads, and its
// refusals (VANTORIX_THREADS not a whole number above 0, memory or threads the system does not
// give); a size beyond its limits is refused with sizeUnsupported.
constexpr const char* cpuInitBegin = "init cpu begin";
constexpr const char* cpuInitSuccess = "init cpu success,threads:%d";
constexpr const char* threadCountInvalid = "invalid thread count:%s";
constexpr const char* cpuInitFailed = "failed to init cpu renderer";
}  // namespace message

// The host's callback, process-wide; null sends the log to standard output again.
using LogCallback = void (*)(int level, const char* message, void* user);
void setLogCallback(LogCallback callback, void* user);
// Formats the message for the callback and hands it over; false, with nothing done, when no
// callback is set.
bool forwardLog(int level, const char* format, ...);
// A text that goes out on a line of its own (the calibration echo, a shader's info log): to
// the callback as it stands, else to standard output with a line break, flushed.
void writeLine(int level, const char* text);

// The format is always one of the texts above, and module and line always follow the
// message's own values, so printf never sees a call without arguments.
template <typename... Values>
void writeLog(int level, const char* format, Values... values) {
    if (!forwardLog(level, format, values...)) {
        std::printf(format, values...);
    }
}

}  // namespace vantorix

// LOG(level, format, values...): the module and the line are appended to the values.
#define LOG(level, ...) ::vantorix::writeLog(level, __VA_ARGS__, ::vantorix::kLogModule, __LINE__)

#endif
