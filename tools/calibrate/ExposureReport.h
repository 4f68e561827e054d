// The calibration tool's exposure step: the lens gains that even out the lenses' levels where
// both see, and each lens's fall-off towards its rim there, measured by the library's exposure
// matching on the first frame, printed with the stitch option that applies them, and, for
// --report, the panorama without and with them.
#ifndef VANTORIX_CALIBRATE_EXPOSUREREPORT_H
#define VANTORIX_CALIBRATE_EXPOSUREREPORT_H

#include <string>

#include "Calibration.h"
#include "Image.h"
#include "LibraryOutput.h"

struct ExposureFinding {
    float gains[6] = {1, 1, 1, 1, 1, 1};    // lens 0 R, G, B, then lens 1
    float fallOff[6] = {0, 0, 0, 0, 0, 0};  // in the same order; 0 where none was found
    Image before;                           // the Blended panorama as the camera gives it
    Image after;                            // and with the gains and fall-off
};

// Throws a ToolFailure (kExitNoRenderer) when the renderer cannot start.
ExposureFinding measureExposure(const Image& frame, const vantorix::Calibration& calibration,
                                LibraryOutput& libraryOutput);

// "lens gains ...: lens 1 was 8.3 % darker in red ...; vantorix-stitch --exposure ... applies
// them", and when a fall-off was found, how much each lens loses towards its rim, the option
// then holding the twelve numbers.
std::string describeExposure(const ExposureFinding& finding);

// The report picture with both panoramas below it, side by side: before, then after.
Image withExposurePanoramas(const Image& report, const ExposureFinding& finding);

#endif
