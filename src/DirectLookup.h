// The direct pipeline's lookups: for every direction a rotated output pixel can look in, what
// the two-pass pipeline would show there, as a recipe rather than as colours. Each lens's
// camera-frame coordinate is smooth over the sphere and is sampled on the faces of a cube, so
// that the fragment shader finds it from the turned direction with no angle functions. The
// Blended weights change in steps at the meshes' edges and converge at the poles, where a cube
// texel spans every azimuth: they are a table by azimuth instead, as wide as the output. Pure
// CPU code, built once at initRenderer.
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
    float blendWidth = 1.0f;            // Blended: the width of the blend ramp in panorama pixels
    std::vector<LayoutRegion> regions;  // in the order pass 1 draws them
    LensParams lenses[2];
};

// The layout of the lens meshes as the two-pass pipeline lays them out, read from the meshes
// themselves; the band is the one pass 1 is given.
DirectLayout directLayout(const std::vector<LensMesh>& meshes, int32_t outputWidth,
                          int32_t outputHeight, float blendWidth);

class DirectLookup {
public:
    explicit DirectLookup(const DirectLayout& layout);
    // Each lens's camera-frame coordinate in direction (x, y, z) of the panorama as the
    // rotation pass reads it (+z its first row, azimuth 0 its first column): lens 0's u, v,
    // then lens 1's. Outside its meshes a lens's coordinate continues the nearest of them, so
    // that the lookup's filtering never mixes two places of the frame.
    void coordinates(double x, double y, double z, float uv[4]) const;
    // Whether each lens's coordinate in direction (x, y, z) is the lens's own view of it rather
    // than its rim continued: where both are, both lenses see the direction.
    void reads(double x, double y, double z, bool read[2]) const;
    // Blended: each lens's weight at panorama column px (mesh pixels, origin at the centre), as
    // pass 1 lays its regions over each other.
    void blendedWeights(double px, double weight[2]) const;
    // faceSize x faceSize texels per face, faces in OpenGL's order (+x, -x, +y, -y, +z, -z),
    // rows by t: RGBA floats of the coordinates.
    void buildCube(int faceSize, std::vector<float>& uvs) const;
    // Blended: a table of the weights by a direction's position round the vertical axis, RG
    // 16-bit fixed point, texels wrapping round. The position is not the azimuth but a
    // stand-in that the fragment shader gets from the direction's x and y with one division
    // (aroundAxis): texel i holds the weights at the azimuth whose stand-in is 4 (i + 0.5) /
    // texels.
    void buildAzimuthWeights(int texels, std::vector<uint16_t>& weights) const;

private:
    const LayoutRegion& regionOfLens(int lens, float x) const;
    // The direction's azimuth and polar angle in lens's mesh.
    void lensAngles(int lens, double x, double y, double z, double& azimuth, double& polar) const;
    DirectLayout layout;
    LensProjection projections[2];
};

// A stand-in for the azimuth of direction (x, y) that needs no angle function: y / (|x| + |y|)
// where x >= 0 and 2 minus that where x < 0, running from -1 (azimuth -pi/2) through 0, 1 and
// 2 to 3 (azimuth 3 pi/2, that is -pi/2 again), steadily and continuously, and changing with
// the azimuth at between half and the whole of its rate. aroundAxisAzimuth is its inverse, in
// 0 to 2 pi.
double aroundAxis(double x, double y);
double aroundAxisAzimuth(double around);

// Texels of the Blended weight table for an output this wide: four per output column, so that
// the table's texels are at most a third of a column apart in azimuth; at most maxTextureSize.
int azimuthWeightTexels(int32_t outputWidth, int maxTextureSize);

// The side of the lookup's cube faces for a panorama of the given height: a texel to about four
// rows, at least 64 and at most 128 texels (whose texels span 0.7 degrees, across which the
// camera coordinates of these smooth lens maps are linear to about a hundredth of a frame
// pixel). The cube is computed on the CPU at every initRenderer: 98,304 texels at most.
int lookupFaceSize(int32_t panoramaHeight);

}  // namespace vantorix

#endif
