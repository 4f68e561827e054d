// Turning lens 1 until both lenses agree where they see the same directions. The overlap band
// is laid out as a strip in lens 1's own frame: columns run once round its axis, rows across
// the band of angles off the axis that both lenses see. Lens 1's strip is a fixed polar
// reading of its circle; lens 0's strip is read through the lens model at the directions that
// lens 1's angles give each cell. Both strips are compared by the detail of their logarithm,
// so an exposure difference or vignetting between the lenses does not count, and the angles
// are found coarse to fine: a search over the whole turn about the axis and a few degrees
// about the other two on the coarsest level of a pyramid, then Gauss-Newton steps on each
// finer level; the linear algebra is Eigen's. Whether the result is to be trusted is decided
// apart (CalibrationConfidence.h). Pure functions of the frames and the calibration, no state.
#ifndef VANTORIX_CALIBRATE_OVERLAPMATCH_H
#define VANTORIX_CALIBRATE_OVERLAPMATCH_H

#include <limits>
#include <string>
#include <vector>

#include "Calibration.h"
#include "LuminancePlane.h"
#include "Turn.h"

struct LensAngles {
    double rotation1 = 0.0;
    double rotation2 = 0.0;
    double rotation3 = 0.0;
};

// The turn O that the lens model applies to a direction for these angles.
Turn lensOrientation(const LensAngles& angles);

// A picture of the overlap band in lens 1's frame: `columns` round the axis, `rows` across
// the band from the inner to the outer edge; weights 0 where a lens does not see the cell.
struct BandStrip {
    int columns = 0;
    int rows = 0;
    std::vector<float> values;
    std::vector<float> weights;
};

// A correlation of a level that was not measured.
constexpr double kNotMeasured = -2.0;

struct OrientationFinding {
    LensAngles lens1;
    double correlation = kNotMeasured;     // of the strips' detail, -1 to 1, best level
    double fitCorrelation = kNotMeasured;  // the same on the finest level fitted
    // The correlation on each level of the pyramid, full size first; kNotMeasured where the
    // level was not made.
    std::vector<double> levelCorrelations;
    int finestLevel = 0;            // the finest level fitted, 0 for full size
    double mismatch = 0.0;          // RMS difference of the normalised strips
    double uncertainty[3] = {};     // one standard deviation of each angle, degrees
    double remainingStep = 0.0;     // the largest angle of the Gauss-Newton step left, degrees
    double texturedFraction = 0.0;  // of the band, where the scene has detail above the noise
    // Degrees across the band by which lens 0's picture lies off lens 1's on the finest level
    // (the shift of best agreement in the sector round the axis where it is largest, outwards
    // from lens 1's axis positive): near 0 for a right lens model, growing with a wrong field
    // of view or family, which turning lens 1 cannot undo all round. NaN when no sector of
    // the band agrees clearly at any shift, or when the fit stopped short of the full size.
    double radialOffset = std::numeric_limits<double>::quiet_NaN();
    double bandFrom = 0.0;  // the band's angles off lens 1's axis, degrees
    double bandTo = 0.0;
    // The band of the first frame on the finest level with the angles found, grey levels,
    // for the report.
    BandStrip band0;
    BandStrip band1;
};

struct OverlapSettings {
    // Both circles, lens 0's angles and the lens type as they are to be used; lens 1's angles
    // are where the search starts.
    vantorix::Calibration calibration;
    double noise = 1.0;           // of the frames' grey levels
    bool searchWholeTurn = true;  // search all angles about lens 1's axis, not only near the start
    bool searchStart = true;      // false: refine from the start, which is close already
    bool quickSearch = false;     // a coarser grid about the other two axes, two turns tried
    int finestLevel = 0;          // stop the fit at the pyramid's level 2^-finestLevel
    int iterations = 0;           // of the fit on each level; 0: 10, and 6 on the full size
};

// The frames at full size and halved again and again, made once for several fits.
struct FramePyramid {
    std::vector<std::vector<LuminancePlane>> levels;
};

FramePyramid framePyramid(const std::vector<LuminancePlane>& frames, int levels);

// The number of halvings the fit of this calibration uses.
int coarsestLevel(const vantorix::Calibration& calibration);

// The frames all of one camera, as luminance; the calibration's circles are in their pixels.
OrientationFinding matchOverlap(const std::vector<LuminancePlane>& frames,
                                const OverlapSettings& settings);
// The same on a pyramid with at least coarsestLevel() + 1 levels.
OrientationFinding matchOverlap(const FramePyramid& pyramid, const OverlapSettings& settings);

// The figures of the calibration's own lens 1 angles, not fitted: how well both lenses agree
// there and how far the fit would still move them.
OrientationFinding measureOverlap(const FramePyramid& pyramid, const OverlapSettings& settings);

#endif
