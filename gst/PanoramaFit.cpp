// GStreamer's own reading of a video size decides, so that the bound is the one the base class
// applies to the caps a moment later; its rule (padding and all) is not restated here. It logs
// an error in its own debug category for each size that does not fit, which the search below
// then meets some twenty times, only on the way to a refusal.
#include "PanoramaFit.h"

#include <gst/video/video.h>

namespace vantorix::gst {

bool fitsOneBuffer(PanoramaSize panorama) {
    if (panorama.width < 1 || panorama.height < 1) {
        return false;
    }
    GstVideoInfo info;
    gst_video_info_init(&info);
    return gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, panorama.width,
                                     panorama.height) != FALSE;
}

int largestFittingHeight(Vantorix::RenderType renderType) {
    int fits = 1;
    int fails = kLargestPanoramaHeight + 1;
    while (fails - fits > 1) {
        const int middle = fits + (fails - fits) / 2;
        if (fitsOneBuffer(panoramaSize(middle, renderType))) {
            fits = middle;
        } else {
            fails = middle;
        }
    }
    return fits;
}

}  // namespace vantorix::gst
