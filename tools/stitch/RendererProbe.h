// A look at the OpenGL this process would get, made before any engine starts so that the
// automatic choice of pipeline (PipelineChoice.h) can be made, and the road the tool's OpenGL
// pipelines start on: EGL first, even with a display (no window is shown, and EGL starts faster
// and holds less), GLFW after.
#ifndef VANTORIX_STITCH_RENDERERPROBE_H
#define VANTORIX_STITCH_RENDERERPROBE_H

#include <string>

#include "PipelineChoice.h"

// Looks where the library would draw: on EGL, the device it would take (VANTORIX_EGL_DEVICE,
// else the first that is not Mesa's software device); when EGL gives nothing and there is a
// display, in a hidden GLFW window. VANTORIX_PLATFORM=egl or glfw keeps the look to that road.
// Cheap where there is no GPU: the EGL device list alone says so, and no driver is loaded.
// Elsewhere one small context is made and ended again; with contextOnSoftware also on a
// software device, for its renderer and version strings.
RendererProbe probeRenderer(bool contextOnSoftware = false);

// Whether the OpenGL engines would draw one at a time here: the library's rule of racing
// renderers (vantorix::contextsTakeTurns) over a probe context's strings. Makes a context
// even on a software device, whose driver the engines load anyway.
bool openGlEnginesTakeTurns();

// Makes the library take the EGL road (VANTORIX_PLATFORM=egl for this process) when
// VANTORIX_PLATFORM is unset and EGL offers a display; otherwise leaves the library's own
// order, GLFW then EGL. Call before any engine starts, while the process has one thread.
// Returns a sentence for --verbose saying which road and why.
std::string startOnEglFirst();

#endif
