// The highest mipmap level a mesh can read, against triangles whose texture-coordinate
// gradients are worked out by hand: the bound mu + mv of the level-of-detail rule, a quarter of
// a level to spare, one level above the one it falls in; triangles that draw no pixel count for
// nothing, and the texture's own chain caps it.
#include <gtest/gtest.h>

#include <vector>

#include "MipmapLevels.h"

namespace {

struct Mesh {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;

    // A triangle of panorama pixels (x, y) and texture coordinates (u, v) in 0..1.
    void add(const float corners[3][4]) {
        for (int k = 0; k < 3; ++k) {
            indices.push_back(static_cast<uint32_t>(positions.size() / 3));
            positions.insert(positions.end(), {corners[k][0], corners[k][1], 0.0f});
            uvs.insert(uvs.end(), {corners[k][2], corners[k][3], 0.0f});
        }
    }
};

int highestLevel(const Mesh& mesh, int width, int height) {
    return vantorix::highestMipmapLevelRead(mesh.positions, mesh.uvs, mesh.indices, width, height);
}

TEST(MipmapLevels, HandWorkedTriangles) {
    const struct {
        const char* name;
        float corners[3][4];  // x, y, u, v
        int width;
        int height;
        int level;
    } cases[] = {
        // 100 pixels across a 400-texel texture: 4 texels a pixel along each axis, mu + mv = 8,
        // log2 8 = 3: level 4.
        {"ShrunkFourTimes", {{0, 0, 0, 0}, {100, 0, 1, 0}, {0, 100, 0, 1}}, 400, 400, 4},
        // Turned by 45 degrees and stretched by the square root of 2: du/dx = du/dy = 1,
        // dv/dx = -1, dv/dy = 1, mu + mv = 2: level 2.
        {"Turned", {{0, 0, 0, 0}, {16, 0, 0.25f, -0.25f}, {0, 16, 0.25f, 0.25f}}, 64, 64, 2},
        // Four pixels a texel: mu + mv = 1/2, log2 = -1: magnified, level 0.
        {"Magnified", {{0, 0, 0, 0}, {256, 0, 1, 0}, {0, 256, 0, 1}}, 64, 64, 0},
        // The whole 256 x 128 texture on one pixel: 384, level 10, beyond its top level 8.
        {"CappedAtTheChainsTop", {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}}, 256, 128, 8},
        // Exactly a texel a pixel along both axes: mu + mv = 2, level 2 (a quarter level spare
        // would not reach level 3).
        {"OneToOne", {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 64, 0, 1}}, 64, 64, 2},
        // mu + mv = 2^2.8 = 6.96 lies within a quarter level of 8: level 4, not 3.
        {"WithinAQuarterLevel",
         {{0, 0, 0, 0}, {100, 0, 0.87f, 0}, {0, 100, 0, 0.87f}},
         400,
         400,
         4},
    };
    for (const auto& c : cases) {
        Mesh mesh;
        mesh.add(c.corners);
        EXPECT_EQ(highestLevel(mesh, c.width, c.height), c.level) << c.name;
    }
}

TEST(MipmapLevels, TheMostShrunkTriangleDecidesAndFlatOnesCountForNothing) {
    Mesh mesh;
    const float magnified[3][4] = {{0, 0, 0, 0}, {256, 0, 1, 0}, {0, 256, 0, 1}};
    // All three corners on one line: no pixel is drawn from it, whatever its coordinates.
    const float flat[3][4] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 0, 1}};
    mesh.add(magnified);
    mesh.add(flat);
    EXPECT_EQ(highestLevel(mesh, 64, 64), 0);
    const float shrunk[3][4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}};  // 8 + 8: level 5
    mesh.add(shrunk);
    EXPECT_EQ(highestLevel(mesh, 64, 64), 5);
    EXPECT_EQ(highestLevel(Mesh{}, 64, 64), 0);
}

}  // namespace
