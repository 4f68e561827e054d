// The camera simulator: renders the dual-fisheye frame that a calibration describes, from an
// equirectangular panorama of the scene, as the exact inverse of the stitcher's mapping. For
// every frame pixel inside a lens circle it finds the direction that the lens sees there
// (FisheyeMapping's inverse), places that direction in the panorama as the stitcher would
// (PanoramaPlacement) and samples the panorama there; pixels outside both circles are black.
#ifndef VANTORIX_TOOLS_CAMERASIMULATOR_H
#define VANTORIX_TOOLS_CAMERASIMULATOR_H

#include "Calibration.h"
#include "Image.h"

// The frame is frameWidth x frameHeight pixels; the calibration may be measured in a frame of
// another size, its positions are scaled by frameWidth / calibration width and likewise down.
Image simulateCameraFrame(const Image& panorama, const vantorix::Calibration& calibration,
                          int frameWidth, int frameHeight);

#endif
