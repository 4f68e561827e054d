// Whether a panorama fits one GStreamer video buffer, whose size GStreamer keeps within its own
// bounds, and the largest panorama height that does: a larger one (a height property of a
// million, a frame 100000 pixels wide) is refused with the figures before caps are set, instead
// of failing inside the base class with a bare not-negotiated.
#ifndef VANTORIX_GST_PANORAMAFIT_H
#define VANTORIX_GST_PANORAMAFIT_H

#include "PanoramaSize.h"

namespace vantorix::gst {

bool fitsOneBuffer(PanoramaSize panorama);

// The largest panorama height a whose panorama of this render type fits one buffer.
int largestFittingHeight(Vantorix::RenderType renderType);

}  // namespace vantorix::gst

#endif
