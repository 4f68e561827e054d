// The lens model and the mesh that samples it. A LensMesh covers one rectangle of the panorama
// with a 101 x 51 vertex grid: each vertex sits at its panorama pixel position and carries the
// camera-frame texture coordinates of the direction it stands for, so pass 1 only has to draw
// the mesh and let the rasteriser interpolate between vertices.
#ifndef VANTORIX_LENSMESH_H
#define VANTORIX_LENSMESH_H

#include <cstdint>
#include <vector>

#include "Calibration.h"
#include "Mat4.h"

namespace vantorix {

// Degrees off the axis at which a ray of this lens lands on its circle: the lens type's own, or
// half the calibrated field of view of a fisheye family.
double halfFieldOfView(const LensParams& params);

// The orientation of a lens: turns a panorama direction into the lens's frame, whose +z is the
// optical axis. Built from the fixed quarter turn and the lens's three calibrated angles.
Mat4 lensOrientation(const LensParams& params);
// Degrees off the lens's axis of the mesh direction at the given azimuth and polar angle
// (radians), for the lens of that orientation.
double offAxisDegrees(const Mat4& orientation, double azimuth, double polar);

// The lens model as a function, shared by the mesh's vertices and by the direct pipeline's
// lookup: a direction given by the azimuth and polar angle of a mesh (radians) to the
// camera-frame texture coordinate of the point where the lens images it.
class LensProjection {
public:
    explicit LensProjection(const LensParams& params);
    void textureCoordinate(double azimuth, double polar, float& u, float& v) const;
    // The lens type's radial polynomial, or a family's projection, at an off-axis angle in
    // degrees.
    double radialPolynomial(double angleDegrees) const;
    // Whether the lens images a direction within the part of its circle that is read (its read
    // limit): where textureCoordinate is the lens's own, not the rim's continued.
    bool reads(double azimuth, double polar) const;

private:
    LensParams params;
    Mat4 orientation;
    double rimAngle = 0.0;
    double rimPolynomial = 1.0;
    double readLimit = 0.0;
};

class LensMesh {
public:
    // A mesh of height size (180 degrees of polar angle) centred on (offsetX, offsetY) and
    // spanning fieldOfView degrees of azimuth; 0 or below takes the lens type's default
    // (LensTypes.h).
    LensMesh(const LensParams& params, int32_t size, float offsetX, float offsetY,
             float fieldOfView);

    // Rebuilds the three arrays from the fields, always starting from empty arrays.
    void generate();

    // The radial polynomial of the lens type at an off-axis angle in degrees, or the
    // projection of a fisheye family. Only its ratio to the value at the half field of view
    // is used.
    double radialPolynomial(double angleDegrees) const;

    std::vector<float> getPositions() const { return positions; }
    std::vector<uint32_t> getIndices() const { return indices; }
    std::vector<float> getUvs() const { return uvs; }

    LensParams params;
    int32_t regionWidth = 0;
    int32_t size = 0;
    int32_t columns = 100;
    int32_t rows = 50;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float fieldOfView = 0.0f;
    // A fisheye family's blended mesh, when coverWidth is above 0: the grid covers coverWidth
    // pixels around offsetX at the panorama's own scale (size pixels to 180 degrees), and its
    // band starts at bandLeft, set apart from the mesh's edges. The width of the other layouts
    // is truncated to whole pixels and their band starts at a whole pixel from the centre, so
    // with a band of a pixel or two a mesh could end before its neighbour's ramp is complete;
    // this lets a family's mesh reach past the whole ramp its neighbour lays over it.
    // regionWidth and fieldOfView keep their meaning (the direct pipeline's regions).
    float coverWidth = 0.0f;
    float bandLeft = 0.0f;
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<uint32_t> indices;  // six per grid cell
    std::vector<float> uvs;         // u, v, planeLeft per vertex
};

}  // namespace vantorix

#endif
