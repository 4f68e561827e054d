/*
 * Picks the panorama height, then doubles it for the width: a 5-pixel-wide frame with property 0
 * gives height 2, width 4.
 */
#include "PanoramaSize.h"

namespace vantorix::gst {

int panoramaHeightFor(int heightProperty, int frameWidth) {
    return heightProperty > 0 ? heightProperty : frameWidth / 2;
}

PanoramaSize panoramaSize(int panoramaHeight, Vantorix::RenderType renderType) {
    const int rows = renderType == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight;
    return {2 * panoramaHeight, rows};
}

}  // namespace vantorix::gst
