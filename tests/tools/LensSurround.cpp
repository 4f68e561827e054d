// Each pixel takes the look of the lens whose rim it lies nearest to, in radii; the ring's
// edges are ramps one pixel wide so that the ring adds no staircase of its own.
#include "LensSurround.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool inSector(double angle, double from, double to) {
    const double span = std::fmod(to - from + 720.0, 360.0);
    return std::fmod(angle - from + 720.0, 360.0) <= span;
}

// 0 below `edge`, 1 above, a ramp of one pixel (`pixel` in radii) between.
double ramp(double value, double edge, double pixel) {
    return std::clamp((value - edge) / pixel + 0.5, 0.0, 1.0);
}

}  // namespace

Image withLensSurround(const Image& frame, const vantorix::Calibration& calibration,
                       const LensSurround& look) {
    Image result = frame;
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    const double sx = static_cast<double>(frame.width) / calibration.lens0.frameWidth;
    const double sy = static_cast<double>(frame.height) / calibration.lens0.frameHeight;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            int lens = 0;
            double distance = 0.0;
            double angle = 0.0;
            double pixel = 1.0;
            for (int k = 0; k < 2; ++k) {
                const double radius = lenses[k]->radius * sx;
                const double dx = x + 0.5 - lenses[k]->centerX * sx;
                const double dy = y + 0.5 - lenses[k]->centerY * sy;
                const double d = std::hypot(dx, dy) / radius;
                if (k == 0 || std::fabs(d - 1.0) < std::fabs(distance - 1.0)) {
                    lens = k;
                    distance = d;
                    angle = std::atan2(dy, dx) * 180.0 / kPi;
                    pixel = 1.0 / radius;
                }
            }
            const double inside = lenses[lens]->radius * sx;
            const bool withinCircle = std::hypot(x + 0.5 - lenses[lens]->centerX * sx,
                                                 y + 0.5 - lenses[lens]->centerY * sy) <= inside;
            uint8_t* bgr = result.pixel(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                double level = bgr[channel];
                if (withinCircle) {
                    if (look.fingerDepth > 0.0 && inSector(angle, look.fingerFrom, look.fingerTo)) {
                        const double cover = ramp(distance, 1.0 - look.fingerDepth, 0.05);
                        level = (1.0 - cover) * level + cover * (look.surround + 6.0);
                    }
                } else {
                    const double ringStart = 1.0 + look.ringGap;
                    const double ringEnd = ringStart + look.ringWidth;
                    double ring = 0.0;
                    if (look.ringWidth > 0.0) {
                        // A soft outer edge, a tenth of the ring wide.
                        ring = ramp(distance, ringStart, pixel) *
                               std::clamp((ringEnd - distance) / (0.1 * look.ringWidth), 0.0, 1.0);
                    }
                    // The camera's own surround and its noise, lifted by the ring and halo.
                    level += ring * (look.ringLevel - look.surround);
                    if (look.haloLevel > 0.0 && inSector(angle, look.haloFrom, look.haloTo)) {
                        level += look.haloLevel * std::exp(-(distance - 1.0) / look.haloWidth);
                    }
                }
                if (look.streak && inSector(angle, look.streakAt, look.streakAt + 3.0) &&
                    distance > 0.9 && distance < 1.1) {
                    level = 250.0;
                }
                bgr[channel] = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
            }
        }
    }
    return result;
}
