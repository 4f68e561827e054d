// The frames the calibration tool works on, read from the pictures and videos on its command
// line: all frames offered are read or decoded and must share one size, but the fit holds
// only as many as fit a fixed number of pixels, spread evenly over those offered, as grey
// levels (and the first of them also as a picture, for the report and the preview). So the
// tool's memory stays bounded whatever --frames asks for: each frame held costs the fit about
// 32 bytes a pixel (its grey levels, their pyramid, and the overlap's strips).
#ifndef VANTORIX_CALIBRATE_CALIBRATIONFRAMES_H
#define VANTORIX_CALIBRATE_CALIBRATIONFRAMES_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "LuminancePlane.h"

// Frames spread over a video when --frames does not say.
constexpr int kVideoFrames = 8;

// The pixels of the frames held at once: 8 frames of 1920 x 960, 2 of 3840 x 1920, and
// always one frame, however large.
constexpr double kHeldPixels = 8.0 * 1920.0 * 960.0;
constexpr double kBytesPerHeldPixel = 32.0;

struct CalibrationFrames {
    std::vector<LuminancePlane> planes;  // the frames held for the fit
    Image first;                         // the first of them as read
    size_t offered = 0;                  // frames read or decoded
    int width = 0;
    int height = 0;
};

// How many frames of this size the fit holds at most.
size_t framesHeldAtMost(int width, int height);

// Reads the frames: of the pictures among `inputs`, all or `frames` spread evenly; of each
// video, `frames` (default kVideoFrames) spread evenly over the clip. Throws a ToolFailure
// (kExitBadInput) for an unreadable input or one of another size than the first.
CalibrationFrames readCalibrationFrames(const std::vector<std::string>& inputs,
                                        std::optional<int> frames);

#endif
