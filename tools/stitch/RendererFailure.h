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

// A message for a frame or panorama beyond the context's limits: a side of the panorama above
// largestTarget, else a side of the frame above largestTexture.
std::string describeSizeRefusal(int panoramaWidth, int panoramaHeight, int frameWidth,
                                int frameHeight, int largestTarget, int largestTexture);

#endif
