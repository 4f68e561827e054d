/*
 * Solves, for each triangle of a mesh, how fast its texel coordinates change per unit of x and y,
 * and keeps the largest rate found. The logarithm of that rate becomes a mipmap level, clamped to
 * the levels the texture has. One steep triangle therefore decides the answer for the whole mesh.
 * Nothing is kept between calls, so a change of mesh or texture size needs a new call.
 */
#include "MipmapLevels.h"

#include <algorithm>
#include <cmath>

namespace vantorix {

// Every index used must address a vertex present in both arrays; nothing here checks it. One or
// two indices left over after the last full triangle are ignored.
int highestMipmapLevelRead(const std::vector<float>& positions, const std::vector<float>& uvs,
                           const std::vector<uint32_t>& indices, int32_t textureWidth,
                           int32_t textureHeight) {
    // At least 1, so the logarithm below has a positive argument. A largest side of 1920 gives a
    // full chain up to level 10.
    const int32_t largestSide = std::max(std::max(textureWidth, textureHeight), int32_t{1});
    const int fullChain = static_cast<int>(std::floor(std::log2(largestSide)));
    double largestScale = 0.0;
    for (size_t corner = 0; corner + 2 < indices.size(); corner += 3) {
        double x[3];
        double y[3];
        double u[3];
        double v[3];
        for (int k = 0; k < 3; ++k) {
            const size_t vertex = indices[corner + static_cast<size_t>(k)];
            x[k] = positions[3 * vertex];
            y[k] = positions[3 * vertex + 1];
            u[k] = static_cast<double>(uvs[3 * vertex]) * textureWidth;
            v[k] = static_cast<double>(uvs[3 * vertex + 1]) * textureHeight;
        }
        const double ex1 = x[1] - x[0];
        const double ey1 = y[1] - y[0];
        const double ex2 = x[2] - x[0];
        const double ey2 = y[2] - y[0];
        // Twice the signed area. Its sign cancels in the gradient, so either winding gives the
        // same rates.
        const double area = ex1 * ey2 - ey1 * ex2;
        if (area == 0.0) {
            continue;  // no pixel is drawn from it
        }
        // The gradient of s over the triangle, solved from its two edges.
        const auto gradient = [&](const double s[3], double& dx, double& dy) {
            const double ds1 = s[1] - s[0];
            const double ds2 = s[2] - s[0];
            dx = (ds1 * ey2 - ds2 * ey1) / area;
            dy = (ds2 * ex1 - ds1 * ex2) / area;
        };
        double ux = 0.0;
        double uy = 0.0;
        double vx = 0.0;
        double vy = 0.0;
        gradient(u, ux, uy);
        gradient(v, vx, vy);
        const double mu = std::max(std::abs(ux), std::abs(uy));
        const double mv = std::max(std::abs(vx), std::abs(vy));
        largestScale = std::max(largestScale, mu + mv);
    }
    // Reached with zero when the mesh is empty, has no triangle with area, or has constant texture
    // coordinates.
    if (!(largestScale > 0.0)) {
        return 0;
    }
    if (!std::isfinite(largestScale)) {
        return fullChain;
    }
    // The level just above the padded logarithm. A scale of 4 gives floor(2.25) + 1 = 3; a scale
    // of 0.5 gives floor(-0.75) + 1 = 0.
    const double level = std::floor(std::log2(largestScale) + 0.25) + 1.0;
    return static_cast<int>(std::clamp(level, 0.0, static_cast<double>(fullChain)));
}

}  // namespace vantorix
