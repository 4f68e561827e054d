// The context an engine draws in, behind the one small interface the engine calls. Two roads
// make one: a hidden GLFW window on a display (GlfwContext), or an EGL context with no window
// and no surface on a headless machine (EglContext). initOpenGL picks the road once; the frame
// path only asks for the context to be current, and everything it draws goes into framebuffer
// objects, so both roads run the same programs, geometry and targets.
#ifndef VANTORIX_GLCONTEXT_H
#define VANTORIX_GLCONTEXT_H

#include <memory>

// Result codes of initOpenGL.
enum InitResult {
    kInitSuccess = 0,
    kInitGlfwFailed = 1,
    kInitWindowFailed = 2,
    kInitGlewFailed = 3,
    kInitEglFailed = 4,
    kInitProgramFailed = 5,
    kInitPlatformUnknown = 6,
    kInitCpuFailed = 7
};

namespace vantorix {

enum class ContextRoad { glfw, egl };

// Which road initRenderer takes, from VANTORIX_PLATFORM: unset or empty tries GLFW and, when
// glfwInit fails, EGL; "glfw" takes GLFW alone and "egl" EGL alone; anything else is refused.
enum class RoadChoice { automatic, glfwOnly, eglOnly, unknown };
RoadChoice roadChoice(const char* platform);

class GlContext {
public:
    virtual ~GlContext() = default;
    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    virtual ContextRoad road() const = 0;
    // Makes the context current on the calling thread; false (nothing changed) when it is gone
    // or, on EGL, current on another thread.
    virtual bool makeCurrent() = 0;
    // Whether the context still exists, so that OpenGL calls for it are safe.
    virtual bool isLive() const = 0;
    // A further initRenderer of the same engine: this context and every object in it go.
    virtual void release() = 0;
    // deInitRenderer: the GLFW road ends GLFW for the whole process, the EGL road this context.
    virtual void end() = 0;
};

}  // namespace vantorix

#endif
