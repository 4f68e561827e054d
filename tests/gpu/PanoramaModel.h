// A CPU model of what the library should draw, written from the camera geometry and not from
// the library's meshes or shaders: for any output pixel it finds the lens regions that cover it,
// the direction the pixel stands for, where that direction lands on the lens's image circle and
// what the camera frame holds there (bilinear, clamped at the edges), and blends the regions as
// pass 1 does. The render tests compare the GPU's output with it.
#ifndef VANTORIX_TESTS_GPU_PANORAMAMODEL_H
#define VANTORIX_TESTS_GPU_PANORAMAMODEL_H

#include <string>
#include <vector>

#include "GlTestFrames.h"
#include "LensOracle.h"

namespace panorama_model {

// One lens as the calibration string describes it: circle radius and centre in pixels of the
// calibration frame, and the three orientation angles in degrees.
struct Lens {
    double radius = 0.0;
    double centerX = 0.0;
    double centerY = 0.0;
    double rotation1 = 0.0;  // about the panorama's vertical (polar) axis z
    double rotation2 = 0.0;  // about y, on top of the quarter turn that faces the lens along -x
    double rotation3 = 0.0;  // about x, the lens's own viewing direction before the turns
};

struct Camera {
    Lens lens0;
    Lens lens1;
    int frameWidth = 0;  // the calibration frame, in which centres and radii are measured
    int frameHeight = 0;
    int lensType = 4;
    // The full field of view of a fisheye family's lenses (lens types 16 to 18), degrees.
    double fieldOfView = 0.0;

    // "2_" and the fifteen numbers, in the order the string gives them; a fisheye family's
    // field of view as a sixteenth.
    std::string calibrationString() const;
};

// A lens's three orientation angles in degrees, as Lens holds them.
struct Angles {
    double rotation1 = 0.0;
    double rotation2 = 0.0;
    double rotation3 = 0.0;
};

// The test camera: two 96-pixel circles side by side in a 512 x 256 calibration frame, each
// offCentre pixels off its half's centre (lens 0 towards the upper right, lens 1 towards the
// lower left), turned by the given angles.
Camera dualFisheyeCamera(int lensType, Angles lens0 = {}, Angles lens1 = {},
                         double offCentre = 0.0);

// The fisheye families (lens types 16 equidistant, 17 equisolid, 18 stereographic), written out
// from their definitions. Their layout follows from the field of view H: a lens is read no
// nearer its rim than 4 degrees, the blended regions are centred as if they overlapped by
// H - 184 degrees, and their band, centred on the seam halfway between neighbouring centres,
// keeps 4 degrees inside both circles: H - 188 degrees with the lenses back to back, less twice
// the larger turn about the vertical axis (rotation1) of either lens. Each region reaches past
// the band its neighbour lays over it. The model knows that band only for lenses not tilted
// (rotation2 0), which its family cases keep to. The Separate fade ends 5 degrees inside the
// circle, off the lens's own axis, and takes 2 degrees.
bool isFamily(int lensType);
double familyBandDegrees(const Camera& camera);

// The tests' own lens-type table: off-axis angle (degrees) that lands on the circle, the radial
// polynomial, and the angle by which a blended region's field of view exceeds 180 degrees.
using lens_oracle::halfFieldOfView;
using lens_oracle::overlapDegrees;
using lens_oracle::radialPolynomial;

// The blend curve across a band, x from 0 (region's left edge) to 1 (end of the band); clamped.
double blendCurve(double x);

struct Direction {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Where a direction of the panorama sphere lands in the camera frame, in texture coordinates
// (0..1 across the frame, v counted from the first row in memory).
struct TexturePoint {
    double u = 0.0;
    double v = 0.0;
};
TexturePoint lensImage(const Camera& camera, const Lens& lens, const Direction& direction);

// One lens region of pass 1: a rectangle in panorama pixels (origin at the target's centre,
// y up) whose azimuth runs linearly across its width and polar angle across its height.
struct Region {
    int lens = 0;  // 0 or 1
    double centreX = 0.0;
    double centreY = 0.0;
    double width = 0.0;        // whole pixels: the field of view at the region's scale, truncated
    double height = 0.0;       // 180 degrees of polar angle
    double fieldOfView = 0.0;  // degrees of azimuth across width
    double bandStart = 0.0;    // where the region's fade-in starts (blended only)

    double left() const { return centreX - width / 2.0; }
    double right() const { return centreX + width / 2.0; }
    bool covers(double x, double y) const;
    Direction direction(double x, double y) const;
};

std::vector<Region> blendedRegions(int panoramaHeight, int lensType);
// The same for any layout: regions one panorama height apart, the whole moved by half the
// placement overlap, each spanning spanDegrees of azimuth.
std::vector<Region> blendedRegions(int panoramaHeight, double placementDegrees, double spanDegrees);
// A fisheye family's: regions one panorama height apart at the panorama's own scale, the band
// of bandDegrees centred on each seam, every region reaching past its neighbour's band.
std::vector<Region> familyBlendedRegions(int panoramaHeight, double placementDegrees,
                                         double bandDegrees);
std::vector<Region> separateRegions(int panoramaHeight);

struct Colour {
    double blue = 0.0;
    double green = 0.0;
    double red = 0.0;
};

// Bilinear sample of frame at texture coordinates (s, t), clamped to the edge texels.
Colour sampleBilinear(const BgrFrame& frame, double s, double t);

struct ExpectedPixel {
    Colour colour;
    // Distance in pixels from the pixel's centre to the nearest left or right region edge, where
    // which region covers the centre is a matter of the rasteriser's tie rules.
    double edgeDistance = 0.0;
    // True when some region was laid down with a weight strictly between 0 and 1: inside a
    // blend band or a fade, where the result depends on the blend curve as well.
    bool partial = false;
};

class Panorama {
public:
    // separate: the Separate layout (two full panoramas, lens0 on top), else Blended.
    Panorama(const Camera& camera, int panoramaHeight, bool separate);

    // The mesh point that output pixel (row, column) shows: rows from the bottom up, columns
    // from +x (right edge of the mesh) to -x.
    double meshX(int column) const { return outputWidth / 2.0 - (column + 0.5); }
    double meshY(int row) const { return (row + 0.5) - outputHeight / 2.0; }

    // The fade alpha of the Separate layout at a mesh point: 1 within 100 degrees of its half's
    // centre, falling linearly to 0 at 102 degrees.
    double separateAlpha(double x, double y) const;

    ExpectedPixel expected(const BgrFrame& frame, int row, int column) const;
    // The same at any mesh point (x, y), origin at the target's centre, y up.
    ExpectedPixel expectedAt(const BgrFrame& frame, double x, double y) const;

    Camera camera;
    int panoramaHeight;
    bool separate;
    int outputWidth;
    int outputHeight;
    double bandWidth;  // blended fade-in band, pixels
    std::vector<Region> regions;
};

// A camera frame in which every texel's colour tells where it lies: blue rises by 2 per column
// and green by 2 per row, both 128 at the centre of the lens whose half of the frame (left:
// lens0, right: lens1) holds the texel, clamped to 0..255; red names the lens. Linear within
// each half, so bilinear filtering and every mipmap level of it agree to within rounding.
BgrFrame positionCodedFrame(const Camera& camera, int width, int height, uint8_t lens0Red,
                            uint8_t lens1Red);

// A camera frame painted flat: the left half in one colour, the right half in another.
BgrFrame twoColourFrame(int width, int height, Bgr left, Bgr right);

// How far a rendered output lies from the model, over every pixel whose centre is clear of the
// region edges: separately for pixels laid down fully opaque and for those inside a blend band
// or a fade.
struct Comparison {
    int compared = 0;
    int skipped = 0;
    int opaque = 0;
    int partial = 0;
    double largestOpaqueError = 0.0;
    double largestPartialError = 0.0;
    std::string worstOpaque;  // where the largest opaque error is, for failure messages
    std::string worstPartial;
};
Comparison compareWithModel(const Panorama& model, const BgrFrame& frame, const BgrFrame& output);

// The same for an output drawn under a view rotation, turn[i][j] being row i, column j of the
// 3 x 3 rotation: output pixel (row, column) stands for the direction at azimuth
// 2 pi (column + 0.5) / W and polar angle pi (row + 0.5) / H of the whole output, and shows
// the unturned output at the turned direction, that is the model at the mesh point there.
// Pixels whose point lies within a pixel of a region's edge, or in Separate within a pixel of
// the line between the halves, are skipped: on either side of it the output holds different
// lenses. With a reference (another pipeline's output of the same frame and view), the
// output is compared with it instead, at the same pixels and sorted by the model into opaque
// and partial alike.
Comparison compareTurnedWithModel(const Panorama& model, const BgrFrame& frame,
                                  const BgrFrame& output, const double turn[3][3],
                                  const BgrFrame* reference = nullptr);

}  // namespace panorama_model

#endif
