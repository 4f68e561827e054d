// The built-in sample: an equirectangular scene drawn in code, in which orientation and
// mirroring are plain to see. Sky above the horizon, ground below; a coloured meridian every
// 30 degrees with its number, a parallel every 15 degrees with its elevation along the middle
// meridian, compass letters, and a few coloured patches that are not symmetric about anything.
// The scene's columns read as azimuth 0 at the left edge to 360 at the right edge, its rows as
// elevation +90 at the top to -90 at the bottom.
#ifndef VANTORIX_TOOLS_SAMPLESCENE_H
#define VANTORIX_TOOLS_SAMPLESCENE_H

#include "Image.h"

// The default camera of the sample: lens type 4, a 1920 x 960 frame, two circles of radius 480
// side by side filling it, each turned a quarter about its axis so that the sky is at the top of
// its circle, as a camera held upright shows it.
constexpr const char* kSampleCalibration = "2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4";
constexpr int kSampleFrameWidth = 1920;
constexpr int kSampleFrameHeight = 960;

// The scene at width x height pixels (width = 2 x height for an undistorted scene).
Image renderSampleScene(int width, int height);

#endif
