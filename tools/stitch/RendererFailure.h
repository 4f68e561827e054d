// Telling why the renderer could not start. initRenderer reports only false; the library's
// log, captured while it ran, names the stage that failed, and the environment tells whether
// there was a display to start on at all.
#ifndef VANTORIX_TOOLS_RENDERERFAILURE_H
#define VANTORIX_TOOLS_RENDERERFAILURE_H

#include <string>

// A message for a failed initRenderer, from its captured log and the values of DISPLAY and
// WAYLAND_DISPLAY (null when unset).
std::string describeRendererFailure(const std::string& libraryLog, const char* display,
                                    const char* waylandDisplay);

#endif
