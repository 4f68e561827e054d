// The centre of frame pixel (c, r) lies at ((c + 0.5) W / w, (r + 0.5) H / h) in pixels of
// the W x H calibration frame, where the stitcher reads the frame at texture coordinate
// (c + 0.5) / w. Where the two circles overlap, a pixel belongs to the lens whose centre is
// nearer relative to its radius.
#include "CameraSimulator.h"

#include <cmath>

#include "FisheyeMapping.h"
#include "PanoramaPlacement.h"
#include "PanoramaSampler.h"

Image simulateCameraFrame(const Image& panorama, const vantorix::Calibration& calibration,
                          int frameWidth, int frameHeight) {
    Image frame = makeImage(frameWidth, frameHeight);
    const FisheyeMapping lenses[2] = {FisheyeMapping(calibration.lens0),
                                      FisheyeMapping(calibration.lens1)};
    const vantorix::LensParams* params[2] = {&calibration.lens0, &calibration.lens1};
    const PanoramaPlacement placement(calibration.lens0);
    const double scaleX = static_cast<double>(calibration.lens0.frameWidth) / frameWidth;
    const double scaleY = static_cast<double>(calibration.lens0.frameHeight) / frameHeight;

    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const FramePoint point{(x + 0.5) * scaleX, (y + 0.5) * scaleY};
            int chosen = -1;
            double nearest = 0.0;
            for (int lens = 0; lens < 2; ++lens) {
                const double distance =
                    std::hypot(point.x - params[lens]->centerX, point.y - params[lens]->centerY) /
                    params[lens]->radius;
                if (params[lens]->radius > 0.0f && distance <= 1.0 &&
                    (chosen < 0 || distance < nearest)) {
                    chosen = lens;
                    nearest = distance;
                }
            }
            Direction seen;
            if (chosen < 0 || !lenses[chosen].toDirection(point, seen)) {
                continue;  // outside both circles: black
            }
            double column = 0.0;
            double row = 0.0;
            placement.coordinatesOf(PanoramaPlacement::fromLensFrame(seen, chosen), panorama.width,
                                    panorama.height, column, row);
            samplePanorama(panorama, column, row, frame.pixel(x, y));
        }
    }
    return frame;
}
