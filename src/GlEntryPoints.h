// Loading the OpenGL entry points above version 1.1 with GLEW, for the context current on the
// calling thread, on either road.
#ifndef VANTORIX_GLENTRYPOINTS_H
#define VANTORIX_GLENTRYPOINTS_H

#include "GlContext.h"

namespace vantorix {

// The first time it succeeds: glewExperimental, then glewInit, one thread at a time (GLEW
// keeps its entry points in process-wide variables). True when the library's entry points can
// be called: when glewInit succeeds, or on the EGL road fails only for want of a GLX display,
// and every entry point the library calls is found loaded. Every later call only checks
// those entry points, for the context current on the calling thread.
bool loadGlEntryPoints(ContextRoad road);

}  // namespace vantorix

#endif
