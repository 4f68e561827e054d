// Loading the OpenGL entry points above version 1.1 with GLEW, for the context current on the
// calling thread, on either road.
#ifndef VANTORIX_GLENTRYPOINTS_H
#define VANTORIX_GLENTRYPOINTS_H

#include "GlContext.h"

namespace vantorix {

// glewExperimental, then glewInit, one thread at a time (GLEW keeps its entry points in
// process-wide variables). True when the library's entry points can be called: on the GLFW
// road when glewInit succeeds; on the EGL road also when it fails only for want of a GLX
// display, once every entry point the library calls is found loaded.
bool loadGlEntryPoints(ContextRoad road);

}  // namespace vantorix

#endif
