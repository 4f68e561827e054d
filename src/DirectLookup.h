// The direct pipeline's lookup: for every direction a rotated output pixel can look in, what
// the two-pass pipeline would show there, as a recipe rather than as colours: the camera-frame
// coordinate of each lens and the weight each lens has in the blend. The recipe is sampled on
// the faces of a cube, so that the fragment shader finds it from the turned direction with no
// angle functions; pure CPU code, built once at initRenderer.
#ifndef VANTORIX_DIRECTLOOKUP_H
#define VANTORIX_DIRECTLOOKUP_H

#include <cstdint>
#include <vector>

#include "LensMesh.h"

namespace vantorix {

// One lens mesh of the layout, as pass 1 draws it: the rectangle it covers in panorama pixels
// (origin at the centre), its field of view, and where its blend ramp starts.
struct LayoutRegion {
    int lens = 0;  // 0 or 1: which calibrated lens
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float regionWidth = 0.0f;
    float size = 0.0f;
    double span = 0.0;  // the mesh's field of view of azimuth, radians
    float planeLeft = 0.0f;
};

struct DirectLayout {
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    bool separate = false;
    float blendWidth = 1.0f;  // Blended: the width of the blend ramp in panorama pixels
    // Separate with a fisheye family: each half fades out by its own lens's angle off the
    // axis, over fadeWidth degrees up to fadeEnd (lens 0 the upper half, lens 1 the lower).
    bool familyFade = false;
    double fadeEnd = 0.0;
    double fadeWidth = 1.0;
    Mat4 fadeOrientation[2] = {Mat4::identity(), Mat4::identity()};
    std::vector<LayoutRegion> regions;  // in the order pass 1 draws them
    LensParams lenses[2];
};

// The layout of the lens meshes as the two-pass pipeline lays them out: the regions and lenses
// from the meshes themselves; the band and the fades are the caller's to fill in, from what
// pass 1 is given.
DirectLayout directLayout(const std::vector<LensMesh>& meshes, bool separate, int32_t outputWidth,
                          int32_t outputHeight, float blendWidth);

struct LookupSample {
    float uv[4] = {};      // lens 0's camera-frame coordinate, then lens 1's
    float weight[2] = {};  // Blended: each lens's share; Separate: each lens's fade
};

class DirectLookup {
public:
    explicit DirectLookup(const DirectLayout& layout);
    // The recipe in direction (x, y, z) of the panorama as the rotation pass reads it: +z is
    // its first row, azimuth 0 its first column. Separate: the shader picks lens 0 where
    // z < 0 and lens 1 elsewhere, and both weights are those fades.
    LookupSample sample(double x, double y, double z) const;
    // faceSize x faceSize texels per face, faces in OpenGL's order (+x, -x, +y, -y, +z, -z),
    // rows by t: RGBA floats of the coordinates and RG 16-bit fixed point of the weights.
    void buildCube(int faceSize, std::vector<float>& uvs, std::vector<uint16_t>& weights) const;

private:
    const LayoutRegion& regionOfLens(int lens, float x) const;
    DirectLayout layout;
    LensProjection projections[2];
};

// The side of the lookup's cube faces for a panorama of the given height: as many texels as
// the panorama has rows, at least 32 and at most 256 (whose texels are a third of a degree,
// where the camera coordinates are linear to far better than a hundredth of a pixel; fewer
// texels smear a narrow blend band or the fade's end over a wider strip).
int lookupFaceSize(int32_t panoramaHeight);

}  // namespace vantorix

#endif
