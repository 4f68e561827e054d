// The EGL road: a display on a GPU device (or Mesa's software rasteriser when there is none),
// a 3.3 core context made with no config and no surface, current on the calling thread. No
// window and no X server: each engine owns its context, on any thread.
#ifndef VANTORIX_EGLCONTEXT_H
#define VANTORIX_EGLCONTEXT_H

#include <memory>

#include "GlContext.h"

namespace vantorix {

// The display (a device chosen by VANTORIX_EGL_DEVICE when it is set), the context made
// current, and GLEW, each stage with its log line. Returns an InitResult; on success context
// owns the new EGL context.
int startEglContext(std::unique_ptr<GlContext>& context);

}  // namespace vantorix

#endif
