// The sRGB transfer is written out here rather than taken from the library, so that the tests
// compare the library's gains with a camera model of their own.
#include "LensResponse.h"

#include <algorithm>
#include <cmath>

namespace {

// Codes up to 10 lie on the straight segment and those from 11 on the power curve, as 10 / 255 is
// 0.0392 and 11 / 255 is 0.0431.
double toLinear(double code) {
    const double encoded = code / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Clamping first makes a gain above 1 saturate at 255 and keeps the result a whole number from 0
// to 255, which the caller's cast to uint8_t needs.
double toCode(double linear) {
    const double clipped = std::clamp(linear, 0.0, 1.0);
    const double encoded =
        clipped <= 0.0031308 ? clipped * 12.92 : 1.055 * std::pow(clipped, 1.0 / 2.4) - 0.055;
    return std::round(encoded * 255.0);
}

}  // namespace

// Changes the frame in place, so a second call would apply gains and falloff again.
void applyLensResponse(Image& frame, const vantorix::Calibration& calibration,
                       const LensResponse responses[2]) {
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    const double scaleX = static_cast<double>(calibration.lens0.frameWidth) / frame.width;
    const double scaleY = static_cast<double>(calibration.lens0.frameHeight) / frame.height;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const double px = (x + 0.5) * scaleX;
            const double py = (y + 0.5) * scaleY;
            int chosen = -1;
            double nearest = 0.0;
            for (int lens = 0; lens < 2; ++lens) {
                const double distance =
                    std::hypot(px - lenses[lens]->centerX, py - lenses[lens]->centerY) /
                    lenses[lens]->radius;
                // The radius test discards the quotient of a division by zero. On a tie lens 0
                // keeps the pixel.
                if (lenses[lens]->radius > 0.0f && distance <= 1.0 &&
                    (chosen < 0 || distance < nearest)) {
                    chosen = lens;
                    nearest = distance;
                }
            }
            if (chosen < 0) {
                continue;
            }
            const LensResponse& response = responses[chosen];
            // With vignetting 0.3 this is 0.925 halfway to the rim and 0.7 at it.
            const double falloff = 1.0 - response.vignetting * nearest * nearest;
            uint8_t* pixel = frame.pixel(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                // BGR in memory, gains red first.
                const double gain = response.gain[2 - channel] * falloff;
                // The gain acts on linear light: 0.5 turns code 255 into 188, not 128.
                pixel[channel] = static_cast<uint8_t>(toCode(toLinear(pixel[channel]) * gain));
            }
        }
    }
}
