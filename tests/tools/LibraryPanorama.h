// The library's panorama of one camera frame, as the tools' tests compare it with a scene.
#ifndef VANTORIX_TESTS_TOOLS_LIBRARYPANORAMA_H
#define VANTORIX_TESTS_TOOLS_LIBRARYPANORAMA_H

#include <string>

#include "Image.h"
#include "Vantorix.h"

// A handle made for the frame, started, given the frame and drawn once, then ended: the
// panorama is 2 * panoramaHeight wide and panoramaHeight high (twice as high for Separate),
// rows as render gives them (first row first). A handle that does not start fails the calling
// test with the library's log and leaves the panorama black. A rotation, when given, is handed
// to updateRotation before the frame.
Image libraryPanorama(const std::string& calibration, const Image& frame, int panoramaHeight,
                      Vantorix::RenderType type = Vantorix::Blended,
                      Vantorix::Pipeline pipeline = Vantorix::TwoPass,
                      float (*rotation)[4] = nullptr);

#endif
