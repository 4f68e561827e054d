// How a simulated camera's lenses differ in exposure: a gain per lens and channel and a radial
// fall-off towards the rim (vignetting), applied in linear light to a simulated frame as a real
// sensor records them. The tests of exposure matching make cameras with known differences from
// it; vantorix-simulate offers it on its command line.
#ifndef VANTORIX_TOOLS_LENSRESPONSE_H
#define VANTORIX_TOOLS_LENSRESPONSE_H

#include "Calibration.h"
#include "Image.h"

struct LensResponse {
    // Red, green, blue gain of the lens; 1 is the scene's own level.
    double gain[3] = {1.0, 1.0, 1.0};
    // The fall-off 1 - vignetting * (r / radius)^2 at distance r from the circle's centre: 0 is
    // none, 0.3 leaves 70 % of the level at the rim.
    double vignetting = 0.0;
};

// Each pixel takes the response of the lens it belongs to (the nearer circle centre relative
// to the radius, as simulateCameraFrame decides); pixels outside both circles are left black.
void applyLensResponse(Image& frame, const vantorix::Calibration& calibration,
                       const LensResponse responses[2]);

#endif
