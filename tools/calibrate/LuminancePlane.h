// Grey levels of a camera frame as floating-point samples, the material every fit of the
// calibration tool works on: made from a BGR picture, halved for the coarse levels of a
// search, and read bilinearly at continuous positions. Positions follow the calibration's
// convention: the centre of pixel (c, r) lies at (c + 0.5, r + 0.5).
#ifndef VANTORIX_CALIBRATE_LUMINANCEPLANE_H
#define VANTORIX_CALIBRATE_LUMINANCEPLANE_H

#include <vector>

#include "Image.h"

struct LuminancePlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // row after row, grey levels 0 to 255

    float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    float& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }

    // Bilinear reading at a continuous position; positions beyond the outermost pixel centres
    // take the edge pixels. False (and 0) when the position lies outside the plane.
    bool sample(double x, double y, double& value) const;
};

// Rec. 601 luma of a BGR picture.
LuminancePlane luminanceOf(const Image& picture);

// Each pixel the mean of a 2 x 2 block; an odd last row or column is averaged with itself.
// A position x in the plane is x / 2 in the halved one.
LuminancePlane halved(const LuminancePlane& plane);

#endif
