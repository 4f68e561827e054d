// The two-pass pipeline as a function of direction. The rotation pass reads the panorama at
// azimuth atan2(y, x) across its columns and polar angle atan2(|xy|, z) down its rows; a
// panorama pixel lies in the lens meshes that cover it, each of which stands for a lens's
// direction by its own azimuth and polar angle, and pass 1 blends them in draw order. Here each
// lens's coordinate is taken from the exact lens model (the function the mesh's vertices are
// made with) instead of the mesh's interpolation, and the blend is kept as two weights.
#include "DirectLookup.h"

#include <algorithm>
#include <cmath>

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The blend curve of pass 1 over the ramp, x from 0 to 1.
double blendCurve(double x) {
    const double lamda = 5.2;
    if (x <= 0.5) {
        return 0.5 * std::pow(2.0 * x, lamda);
    }
    return 1.0 - 0.5 * std::pow(2.0 * (1.0 - x), lamda);
}

uint16_t fixedPoint16(double value) {
    return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

}  // namespace

DirectLayout directLayout(const std::vector<LensMesh>& meshes, int32_t outputWidth,
                          int32_t outputHeight, float blendWidth) {
    DirectLayout layout;
    layout.outputWidth = outputWidth;
    layout.outputHeight = outputHeight;
    layout.blendWidth = blendWidth;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const LensMesh& mesh = meshes[i];
        LayoutRegion region;
        // Blended draws lens 0, lens 1, lens 0 again; Separate lens 0 above lens 1.
        region.lens = i == 1 ? 1 : 0;
        region.offsetX = mesh.offsetX;
        region.offsetY = mesh.offsetY;
        region.regionWidth = static_cast<float>(mesh.regionWidth);
        region.size = static_cast<float>(mesh.size);
        region.span = static_cast<double>(mesh.fieldOfView) * kPi / 180.0;
        region.planeLeft = mesh.offsetX - static_cast<float>(mesh.regionWidth / 2);
        if (mesh.coverWidth > 0.0f) {
            // A fisheye family's mesh: the pixels it covers, at the panorama's own scale.
            region.regionWidth = mesh.coverWidth;
            region.span = static_cast<double>(mesh.coverWidth) * kPi / mesh.size;
            region.planeLeft = mesh.bandLeft;
        }
        layout.regions.push_back(region);
        layout.lenses[region.lens] = mesh.params;
    }
    return layout;
}

DirectLookup::DirectLookup(const DirectLayout& layout)
    : layout(layout),
      projections{LensProjection(layout.lenses[0]), LensProjection(layout.lenses[1])} {}

const LayoutRegion& DirectLookup::regionOfLens(int lens, float x) const {
    const LayoutRegion* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (const LayoutRegion& region : layout.regions) {
        if (region.lens != lens) {
            continue;
        }
        const float distance = std::abs(x - region.offsetX);
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &region;
            nearestDistance = distance;
        }
    }
    return *nearest;
}

void DirectLookup::lensAngles(int lens, double x, double y, double z, double& lensAzimuth,
                              double& lensPolar) const {
    double azimuth = std::atan2(y, x);
    if (azimuth < 0.0) {
        azimuth += 2.0 * kPi;
    }
    const double polar = std::atan2(std::sqrt(x * x + y * y), z);
    const double width = layout.outputWidth;
    const double height = layout.outputHeight;
    // The panorama texel under that direction, in the meshes' pixel frame: the view mirrors x.
    const double px = width / 2.0 - azimuth / (2.0 * kPi) * width;
    const double py = polar / kPi * height - height / 2.0;
    const LayoutRegion& region = regionOfLens(lens, static_cast<float>(px));
    const double column = (px - region.offsetX) / region.regionWidth + 0.5;
    const double row = (py - region.offsetY) / region.size + 0.5;
    lensAzimuth = column * region.span + (2.0 * kPi - region.span) / 2.0;
    lensPolar = row * kPi;
}

void DirectLookup::coordinates(double x, double y, double z, float uv[4]) const {
    for (int lens = 0; lens < 2; ++lens) {
        double azimuth = 0.0;
        double polar = 0.0;
        lensAngles(lens, x, y, z, azimuth, polar);
        projections[lens].textureCoordinate(azimuth, polar, uv[2 * lens], uv[2 * lens + 1]);
    }
}

void DirectLookup::reads(double x, double y, double z, bool read[2]) const {
    for (int lens = 0; lens < 2; ++lens) {
        double azimuth = 0.0;
        double polar = 0.0;
        lensAngles(lens, x, y, z, azimuth, polar);
        read[lens] = projections[lens].reads(azimuth, polar);
    }
}

void DirectLookup::blendedWeights(double px, double weight[2]) const {
    weight[0] = 0.0;
    weight[1] = 0.0;
    for (const LayoutRegion& region : layout.regions) {
        if (std::abs(px - region.offsetX) > region.regionWidth / 2.0) {
            continue;
        }
        const double ramp = std::clamp((px - region.planeLeft) / layout.blendWidth, 0.0, 1.0);
        const double alpha = blendCurve(ramp);
        weight[0] *= 1.0 - alpha;
        weight[1] *= 1.0 - alpha;
        weight[region.lens] += alpha;
    }
    // Where pass 1 lays its regions down soundly the weights add up to 1. A mesh's width is
    // truncated to whole pixels, so with a narrow band (a fisheye family's can be 1 degree) a
    // mesh may end before the next one's ramp is complete, leaving a strip thinner than a
    // pixel whose weights add up to less: pass 1 shows it as a dark line wherever a pixel
    // centre falls into it. Here the weights are scaled to add up to 1 instead, which changes
    // nothing elsewhere.
    const double total = weight[0] + weight[1];
    if (total > 0.0) {
        weight[0] /= total;
        weight[1] /= total;
    }
}

void DirectLookup::buildCube(int faceSize, std::vector<float>& uvs) const {
    const size_t texels = static_cast<size_t>(faceSize) * static_cast<size_t>(faceSize);
    uvs.assign(6 * texels * 4, 0.0f);
    for (int face = 0; face < 6; ++face) {
        for (int row = 0; row < faceSize; ++row) {
            const double tc = 2.0 * (row + 0.5) / faceSize - 1.0;
            for (int column = 0; column < faceSize; ++column) {
                const double sc = 2.0 * (column + 0.5) / faceSize - 1.0;
                // The direction OpenGL's cube-map selection takes to this face and texel.
                const double direction[6][3] = {{1.0, -tc, -sc}, {-1.0, -tc, sc}, {sc, 1.0, tc},
                                                {sc, -1.0, -tc}, {sc, -tc, 1.0},  {-sc, -tc, -1.0}};
                const double* d = direction[face];
                const size_t texel = static_cast<size_t>(face) * texels +
                                     static_cast<size_t>(row) * static_cast<size_t>(faceSize) +
                                     static_cast<size_t>(column);
                coordinates(d[0], d[1], d[2], &uvs[4 * texel]);
            }
        }
    }
}

void DirectLookup::buildAzimuthWeights(int texels, std::vector<uint16_t>& weights) const {
    const double width = layout.outputWidth;
    weights.assign(2 * static_cast<size_t>(texels), 0);
    for (int texel = 0; texel < texels; ++texel) {
        double around = 4.0 * (texel + 0.5) / texels;
        if (around >= 3.0) {
            around -= 4.0;
        }
        const double azimuth = aroundAxisAzimuth(around);
        double weight[2];
        blendedWeights(width / 2.0 - azimuth / (2.0 * kPi) * width, weight);
        weights[2 * static_cast<size_t>(texel)] = fixedPoint16(weight[0]);
        weights[2 * static_cast<size_t>(texel) + 1] = fixedPoint16(weight[1]);
    }
}

double aroundAxis(double x, double y) {
    const double sum = std::abs(x) + std::abs(y);
    const double share = sum > 0.0 ? y / sum : 0.0;
    return x >= 0.0 ? share : 2.0 - share;
}

double aroundAxisAzimuth(double around) {
    // Back to a direction on the unit diamond |x| + |y| = 1, and its azimuth.
    const bool front = around <= 1.0;
    const double y = front ? around : 2.0 - around;
    const double x = (1.0 - std::abs(y)) * (front ? 1.0 : -1.0);
    const double azimuth = std::atan2(y, x);
    return azimuth < 0.0 ? azimuth + 2.0 * kPi : azimuth;
}

int azimuthWeightTexels(int32_t outputWidth, int maxTextureSize) {
    return static_cast<int>(
        std::min<int64_t>(4 * static_cast<int64_t>(outputWidth), std::max(maxTextureSize, 1)));
}

int lookupFaceSize(int32_t panoramaHeight) { return std::clamp(panoramaHeight / 4, 64, 128); }

}  // namespace vantorix
