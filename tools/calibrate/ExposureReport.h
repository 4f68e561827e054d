// The calibration tool's exposure step: the lens gains that even out the lenses' levels where
// both see, measured by the library's exposure matching on the first frame, printed with the
// stitch option that applies them, and, for --report, the panorama without and with them.
#ifndef VANTORIX_CALIBRATE_EXPOSUREREPORT_H
#define VANTORIX_CALIBRATE_EXPOSUREREPORT_H

#include <string>

#include "Calibration.h"
#include "Image.h"
#include "LibraryOutput.h"

struct ExposureFinding {
    float gains[6] = {1, 1, 1, 1, 1, 1};  // lens 0 R, G, B, then lens 1
    Image before;                         // the Blended panorama as the camera gives it
    Image after;                          // and with the gains
};

// Throws a ToolFailure (kExitNoRenderer) when the renderer cannot start.
ExposureFinding measureExposure(const Image& frame, const vantorix::Calibration& calibration,
                                LibraryOutput& libraryOutput);

// "lens gains ...: lens 1 was 8.3 % darker in red ...; apply them with --exposure ...".
std::string describeExposure(const ExposureFinding& finding);

// The report picture with both panoramas below it, side by side: before, then after.
Image withExposurePanoramas(const Image& report, const ExposureFinding& finding);

#endif
