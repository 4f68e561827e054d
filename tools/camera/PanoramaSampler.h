// Bilinear reading of an equirectangular picture at continuous coordinates, wrapping around in
// azimuth (the left and right edges meet) and holding the top and bottom rows at the poles.
#ifndef VANTORIX_TOOLS_PANORAMASAMPLER_H
#define VANTORIX_TOOLS_PANORAMASAMPLER_H

#include <cstdint>

#include "Image.h"

// column in [0, width), row in [0, height]; the centre of pixel (c, r) is (c + 0.5, r + 0.5).
// Writes blue, green, red to bgr.
void samplePanorama(const Image& panorama, double column, double row, uint8_t bgr[3]);

#endif
