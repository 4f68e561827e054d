// The azimuth runs against the column because the stitcher's view-projection mirrors x: the
// mesh's +x edge is the panorama's left edge.
#include "PanoramaPlacement.h"

#include <algorithm>
#include <cmath>

#include "BlendLayout.h"
#include "LensTypes.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

PanoramaPlacement::PanoramaPlacement(int lensType)
    : azimuthOffset(vantorix::lensTypeFor(lensType).overlapDegrees / 2.0 * kPi / 180.0) {}

PanoramaPlacement::PanoramaPlacement(const vantorix::LensParams& lens)
    : azimuthOffset(vantorix::placementOverlapDegrees(lens) / 2.0 * kPi / 180.0) {}

Direction PanoramaPlacement::directionAt(double column, double row, int width, int height) const {
    // Column 0 shows a whole turn plus the offset and the azimuth falls as the column grows: with
    // no offset, a quarter of the width in gives 270 degrees.
    const double azimuth = 2.0 * kPi - 2.0 * kPi * column / width + azimuthOffset;
    const double polar = kPi * row / height;
    return {std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
            std::cos(polar)};
}

void PanoramaPlacement::coordinatesOf(const Direction& world, int width, int height, double& column,
                                      double& row) const {
    const double azimuth = std::atan2(world.y, world.x);
    // Taking the angle from both parts with atan2 needs no unit length and stays accurate near the
    // poles, where an arc cosine loses digits.
    const double polar = std::atan2(std::hypot(world.x, world.y), world.z);
    // directionAt solved for column / width. atan2 answers from -pi to pi, so the result can pass
    // one turn; with no offset, azimuth -90 degrees gives 1.25, which the floor below brings to
    // 0.25.
    double turns = (2.0 * kPi + azimuthOffset - azimuth) / (2.0 * kPi);
    turns -= std::floor(turns);
    column = turns * width;
    row = std::clamp(polar / kPi, 0.0, 1.0) * height;
}

// Half a turn about z negates x and y and leaves z alone.
Direction PanoramaPlacement::toLensFrame(const Direction& world, int lensIndex) {
    return lensIndex == 0 ? Direction{-world.x, -world.y, world.z} : world;
}

Direction PanoramaPlacement::fromLensFrame(const Direction& lensDirection, int lensIndex) {
    // Half a turn about z is its own inverse.
    return toLensFrame(lensDirection, lensIndex);
}
