// Where the stitcher puts each direction of the sphere in its Blended panorama with the
// identity view, and which lens frame each lens sees it in. The panorama's world frame is the
// mesh frame of the second lens (lens1): +z up, the top row polar angle 0. Column c of a
// W-wide panorama shows azimuth 2 pi - 2 pi (c + 0.5) / W + g / 2, with g the overlap angle of
// the lens type (LensTypes.h), or for a fisheye family its placement overlap (BlendLayout.h),
// because lens1's mesh is centred t / 2 = g / 2 to the right of
// the panorama's centre. lens0 looks the other way: its mesh frame is the world turned half
// round about z.
#ifndef VANTORIX_TOOLS_PANORAMAPLACEMENT_H
#define VANTORIX_TOOLS_PANORAMAPLACEMENT_H

#include "FisheyeMapping.h"

class PanoramaPlacement {
public:
    explicit PanoramaPlacement(int lensType);
    // The placement of a calibration's lens; a fisheye family's follows from its field of view.
    explicit PanoramaPlacement(const vantorix::LensParams& lens);

    // Continuous panorama coordinates: column in [0, width), row in [0, height], the centre of
    // pixel (c, r) at (c + 0.5, r + 0.5).
    Direction directionAt(double column, double row, int width, int height) const;
    void coordinatesOf(const Direction& world, int width, int height, double& column,
                       double& row) const;

    // The world direction as lens `lensIndex` (0 or 1) has it in its mesh frame, and back.
    static Direction toLensFrame(const Direction& world, int lensIndex);
    static Direction fromLensFrame(const Direction& lensDirection, int lensIndex);

private:
    double azimuthOffset;  // g / 2 in radians
};

#endif
