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

// Margins inside a family's image circle, in degrees off the lens's axis short of its half
// field of view. Pass 1 reads the frame with mipmapped filtering, which near the rim mixes in
// texels several pixels beyond it (the direct pipeline's bilinear reads reach less far), more where
// the circle is compressed towards its rim (equisolid): so a family's lens mesh reads nothing
// nearer the rim than kRimReadMarginDegrees (directions beyond are clamped there), and a Separate
// panorama has faded out completely kSeparateFadeMarginDegrees inside. Measured with a 960 x 480
// frame of 232-pixel circles stitched to a 576 x 288 panorama and a white ring painted just outside
// both circles, light of the ring still reached the panorama with margins of 3 degrees (equisolid
// 190 and 220 degrees) and no longer with 4. The direct pipeline samples the frame at each output
// pixel's own direction rather than at the panorama's pixel centres, and with the Separate fade
// ending 4 degrees inside one level of the ring still reached one pixel (equisolid 220); from
// 4.5 degrees none did, so the fade ends a degree further in than that. The blended band
// keeps kBlendMarginDegrees inside both circles, so that what is blended is what the lenses
// see, not the clamped rim.
constexpr double kRimReadMarginDegrees = 4.0;
constexpr double kSeparateFadeMarginDegrees = 5.0;
constexpr double kBlendMarginDegrees = 4.0;
// The blended meshes of a family are placed as if their overlap were the field of view less
// 180 degrees and less this on either side; it fixes where the panorama's columns look.
constexpr double kPlacementMarginDegrees = 2.0;
// The Separate fade runs over this many degrees before its end, as for the fixed lens types.
constexpr double kSeparateFadeDegrees = 2.0;
// A band narrower than this would show every flaw of a calibration as a step.
constexpr double kSmallestBlendDegrees = 1.0;

// The overlap by which the blended meshes are placed: 25 or 30 degrees for the fixed lens
// types; for a family, the overlap that a camera with its lenses exactly back to back has, the
// field of view less 180 degrees and less the placement margin on both sides. It decides where the
// panorama's columns look, and depends on the lens type and the field of view only. (Inline:
// the tools' camera model places directions as the stitcher does without linking the engine.)
inline double placementOverlapDegrees(const LensParams& lens) {
    const LensType& type = lensTypeFor(lens.lensType);
    if (type.family == LensFamily::none) {
        return type.overlapDegrees;
    }
    return std::max(static_cast<double>(lens.fieldOfView) - 180.0 - 2.0 * kPlacementMarginDegrees,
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
