// How the lens regions of the panorama meet. A blended panorama places its lens meshes by an
// overlap angle, and blends neighbouring meshes across a band as wide as the overlap they
// share; a Separate panorama fades each lens out towards the rim of its circle. For the lens
// types with a fixed field of view these are fixed figures; for a fisheye family they come from
// the calibrated field of view, so that nothing that is blended or kept lies near the edge of
// an image circle, where the frame's filtering would mix in what lies beyond it.
#ifndef VANTORIX_BLENDLAYOUT_H
#define VANTORIX_BLENDLAYOUT_H

#include <algorithm>

#include "Calibration.h"
#include "LensTypes.h"

namespace vantorix {

// How far inside the image circles every blended pixel lies, and where a Separate panorama has
// faded out completely, in degrees off the lens's axis short of its half field of view. Each is
// the largest reach of the frame's filtering seen at the smallest frames the tools make, with
// room to spare (see the README's lens table).
constexpr double kBlendMarginDegrees = 2.0;
constexpr double kSeparateFadeMarginDegrees = 2.0;
// The Separate fade runs over this many degrees before its end, as for the fixed lens types.
constexpr double kSeparateFadeDegrees = 2.0;
// A band narrower than this would show every flaw of a calibration as a step.
constexpr double kSmallestBlendDegrees = 1.0;

// The overlap by which the blended meshes are placed: 25 or 30 degrees for the fixed lens
// types; for a family, the overlap that a camera with its lenses exactly back to back has, the
// field of view less 180 degrees and less the margin on both sides. It decides where the
// panorama's columns look, and depends on the lens type and the field of view only. (Inline:
// the tools' camera model places directions as the stitcher does without linking the engine.)
inline double placementOverlapDegrees(const LensParams& lens) {
    const LensType& type = lensTypeFor(lens.lensType);
    if (type.family == LensFamily::none) {
        return type.overlapDegrees;
    }
    return std::max(static_cast<double>(lens.fieldOfView) - 180.0 - 2.0 * kBlendMarginDegrees,
                    kSmallestBlendDegrees);
}

// The overlap that neighbouring blended meshes share and across which they blend. For the
// fixed lens types it is the placement overlap. For a family it is narrowed from the placement
// overlap until, with both lenses turned as calibrated, no direction of the band lies within
// the margin of either circle's rim, unless the seam itself already does (near a pole that a
// tilted lens does not reach, where no band helps); never below kSmallestBlendDegrees.
double blendOverlapDegrees(const Calibration& calibration);

// A family's Separate fade ends this many degrees off the lens's axis.
double separateFadeEndDegrees(const LensParams& lens);

}  // namespace vantorix

#endif
