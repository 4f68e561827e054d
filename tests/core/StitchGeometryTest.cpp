// The stitch geometry of both render types, read back from the joined arrays of an engine
// that is only constructed: no context is needed to build the meshes. Each mesh of the join
// is found by its vertex range; its centre column gives its offset, its edge columns its span.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "DualVantorixNew.h"

namespace {

constexpr size_t kMeshVertices = 5151;
constexpr size_t kMeshIndices = 30000;
constexpr int kColumns = 100;
constexpr int kStride = kColumns + 1;
constexpr int kRows = 50;

// Zero angles; lens0's circle on the left half of a 3840 x 1920 frame, lens1's on the right.
std::string calibrationOfType(int lensType) {
    return "2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_" + std::to_string(lensType);
}

struct Joined {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;

    float x(size_t mesh, int col, int row) const { return positions[3 * vertex(mesh, col, row)]; }
    float y(size_t mesh, int col, int row) const {
        return positions[3 * vertex(mesh, col, row) + 1];
    }
    float u(size_t mesh, int col, int row) const { return uvs[3 * vertex(mesh, col, row)]; }
    float planeLeft(size_t mesh) const { return uvs[3 * vertex(mesh, 0, 0) + 2]; }

    static size_t vertex(size_t mesh, int col, int row) {
        return mesh * kMeshVertices + static_cast<size_t>(row * kStride + col);
    }
};

Joined stitch(int panoramaHeight, int lensType, int renderType) {
    CapturedOutput echo;  // the calibration echo of the constructor
    const DualVantorixNew engine(calibrationOfType(lensType).c_str(), panoramaHeight, 3840, 1920,
                                 renderType);
    echo.finish();
    Joined joined;
    if (renderType == 1) {
        engine.stitchSeparate(joined.positions, joined.uvs, joined.indices);
    } else {
        engine.stitchBlended(joined.positions, joined.uvs, joined.indices);
    }
    return joined;
}

void expectIndexBlocks(const Joined& joined, size_t meshes) {
    ASSERT_EQ(joined.indices.size(), meshes * kMeshIndices);
    for (size_t m = 0; m < meshes; ++m) {
        const auto begin = joined.indices.begin() + static_cast<std::ptrdiff_t>(m * kMeshIndices);
        const auto end = begin + kMeshIndices;
        const uint32_t base = static_cast<uint32_t>(m * kMeshVertices);
        EXPECT_EQ(*begin, base) << "mesh " << m;
        EXPECT_EQ(*std::min_element(begin, end), base) << "mesh " << m;
        EXPECT_EQ(*std::max_element(begin, end), base + 5150) << "mesh " << m;
        // The first cell of each mesh, moved by the vertices joined before it.
        const std::vector<uint32_t> firstCell(begin, begin + 6);
        EXPECT_EQ(firstCell,
                  (std::vector<uint32_t>{base, base + 101, base + 102, base, base + 102, base + 1}))
            << "mesh " << m;
    }
}

}  // namespace

TEST(StitchGeometryTest, BlendedJoinsThreeMeshes) {
    const Joined joined = stitch(960, 4, 0);
    EXPECT_EQ(joined.positions.size(), 46359u);
    EXPECT_EQ(joined.uvs.size(), 46359u);
    expectIndexBlocks(joined, 3);
    EXPECT_EQ(*std::max_element(joined.indices.begin(), joined.indices.end()), 15452u);
}

TEST(StitchGeometryTest, BlendedPutsLens1InTheMiddleAndLens0AtBothEnds) {
    const Joined joined = stitch(960, 4, 0);
    // With zero angles the centre vertex of a mesh looks at its lens's circle centre.
    EXPECT_NEAR(joined.u(0, 50, 25), 960.0f / 3840.0f, 1e-3f);
    EXPECT_NEAR(joined.u(1, 50, 25), 2880.0f / 3840.0f, 1e-3f);
    EXPECT_NEAR(joined.u(2, 50, 25), 960.0f / 3840.0f, 1e-3f);

    // The second copy of lens0 is the first moved on by one panorama width, 2 * 960.
    for (int row = 0; row <= kRows; row += 5) {
        for (int col = 0; col <= kColumns; col += 5) {
            const size_t first = Joined::vertex(0, col, row);
            const size_t second = Joined::vertex(2, col, row);
            ASSERT_NEAR(joined.positions[3 * second] - joined.positions[3 * first], 1920.0f, 1e-3f);
            ASSERT_EQ(joined.positions[3 * second + 1], joined.positions[3 * first + 1]);
            ASSERT_EQ(joined.uvs[3 * second], joined.uvs[3 * first]);
            ASSERT_EQ(joined.uvs[3 * second + 1], joined.uvs[3 * first + 1]);
        }
    }
}

struct BlendedLayoutCase {
    const char* name;
    int panoramaHeight;
    int lensType;
    float regionWidth;
    float offsetX[3];
    float planeLeft[3];
};

class StitchBlendedLayout : public testing::TestWithParam<BlendedLayoutCase> {};

TEST_P(StitchBlendedLayout, PlacesTheMeshesOnePanoramaHeightApart) {
    const BlendedLayoutCase& c = GetParam();
    const Joined joined = stitch(c.panoramaHeight, c.lensType, 0);
    const float half = c.regionWidth / 2.0f;
    for (size_t m = 0; m < 3; ++m) {
        EXPECT_NEAR(joined.x(m, 50, 10), c.offsetX[m], 2e-3f) << "mesh " << m;
        EXPECT_NEAR(joined.x(m, 0, 10), c.offsetX[m] - half, 2e-3f) << "mesh " << m;
        EXPECT_NEAR(joined.x(m, kColumns, 10), c.offsetX[m] + half, 2e-3f) << "mesh " << m;
        EXPECT_NEAR(joined.planeLeft(m), c.planeLeft[m], 2e-3f) << "mesh " << m;
        // Every blended mesh is the full panorama height, centred on y = 0.
        EXPECT_FLOAT_EQ(joined.y(m, 0, 0), -0.5f * static_cast<float>(c.panoramaHeight));
        EXPECT_FLOAT_EQ(joined.y(m, 0, kRows), 0.5f * static_cast<float>(c.panoramaHeight));
    }
}

// offsetX = -a - t/2 + i * a with the strip t = a * g / 180 (g = 25 for type 2, else 30);
// planeLeft = offsetX - trunc(regionWidth / 2).
INSTANTIATE_TEST_SUITE_P(Heights, StitchBlendedLayout,
                         testing::Values(BlendedLayoutCase{"Height960Type4",
                                                           960,
                                                           4,
                                                           1120.0f,
                                                           {-1040.0f, -80.0f, 880.0f},
                                                           {-1600.0f, -640.0f, 320.0f}},
                                         BlendedLayoutCase{"Height1000Type4",
                                                           1000,
                                                           4,
                                                           1166.0f,
                                                           {-1083.3333f, -83.3333f, 916.6667f},
                                                           {-1666.3333f, -666.3333f, 333.6667f}},
                                         BlendedLayoutCase{"Height1000Type5",
                                                           1000,
                                                           5,
                                                           1166.0f,
                                                           {-1083.3333f, -83.3333f, 916.6667f},
                                                           {-1666.3333f, -666.3333f, 333.6667f}},
                                         BlendedLayoutCase{"Height1000Type2",
                                                           1000,
                                                           2,
                                                           1138.0f,
                                                           {-1069.4444f, -69.4444f, 930.5556f},
                                                           {-1638.4444f, -638.4444f, 361.5556f}}),
                         [](const testing::TestParamInfo<BlendedLayoutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(StitchGeometryTest, BlendedSpansAtHeight960) {
    const Joined joined = stitch(960, 4, 0);
    const float spans[3][2] = {{-1600.0f, -480.0f}, {-640.0f, 480.0f}, {320.0f, 1440.0f}};
    for (size_t m = 0; m < 3; ++m) {
        EXPECT_NEAR(joined.x(m, 0, 0), spans[m][0], 1e-3f) << "mesh " << m;
        EXPECT_NEAR(joined.x(m, kColumns, kRows), spans[m][1], 1e-3f) << "mesh " << m;
    }
    // Neighbours overlap by the strip t = 160.
    EXPECT_NEAR(joined.x(0, kColumns, 0) - joined.x(1, 0, 0), 160.0f, 1e-3f);
    EXPECT_NEAR(joined.x(1, kColumns, 0) - joined.x(2, 0, 0), 160.0f, 1e-3f);
}

TEST(StitchGeometryTest, SeparateJoinsTwoMeshes) {
    const Joined joined = stitch(1000, 4, 1);
    EXPECT_EQ(joined.positions.size(), 30906u);
    EXPECT_EQ(joined.uvs.size(), 30906u);
    expectIndexBlocks(joined, 2);
    EXPECT_EQ(*std::max_element(joined.indices.begin(), joined.indices.end()), 10301u);
    // lens0 in the upper mesh, lens1 in the lower one.
    EXPECT_NEAR(joined.u(0, 50, 25), 960.0f / 3840.0f, 1e-3f);
    EXPECT_NEAR(joined.u(1, 50, 25), 2880.0f / 3840.0f, 1e-3f);
}

struct SeparateLayoutCase {
    const char* name;
    int panoramaHeight;
    float halfWidth;
    float upper[2];  // y of the lowest and the highest row of mesh A
    float lower[2];  // the same of mesh B
};

class StitchSeparateLayout : public testing::TestWithParam<SeparateLayoutCase> {};

TEST_P(StitchSeparateLayout, StacksTheTwoPanoramas) {
    const SeparateLayoutCase& c = GetParam();
    const Joined joined = stitch(c.panoramaHeight, 4, 1);
    for (size_t m = 0; m < 2; ++m) {
        EXPECT_FLOAT_EQ(joined.x(m, 0, 0), -c.halfWidth) << "mesh " << m;
        EXPECT_FLOAT_EQ(joined.x(m, kColumns, 0), c.halfWidth) << "mesh " << m;
        EXPECT_FLOAT_EQ(joined.x(m, 50, 0), 0.0f) << "mesh " << m;
        EXPECT_FLOAT_EQ(joined.planeLeft(m), -c.halfWidth) << "mesh " << m;
    }
    EXPECT_FLOAT_EQ(joined.y(0, 0, 0), c.upper[0]);
    EXPECT_FLOAT_EQ(joined.y(0, 0, kRows), c.upper[1]);
    EXPECT_FLOAT_EQ(joined.y(1, 0, 0), c.lower[0]);
    EXPECT_FLOAT_EQ(joined.y(1, 0, kRows), c.lower[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, StitchSeparateLayout,
    testing::Values(SeparateLayoutCase{"Even", 1000, 1000.0f, {0.0f, 1000.0f}, {-1000.0f, 0.0f}},
                    SeparateLayoutCase{"Odd", 1001, 1001.0f, {-0.5f, 1000.5f}, {-1000.5f, 0.5f}},
                    SeparateLayoutCase{"Small", 480, 480.0f, {0.0f, 480.0f}, {-480.0f, 0.0f}}),
    [](const testing::TestParamInfo<SeparateLayoutCase>& info) {
        return std::string(info.param.name);
    });

TEST(StitchGeometryTest, SeparateMeshesRunAFullTurn) {
    const Joined joined = stitch(500, 2, 1);
    // 360 degrees of azimuth: the first and last columns see the same direction.
    for (size_t m = 0; m < 2; ++m) {
        for (int row = 0; row <= kRows; ++row) {
            ASSERT_NEAR(joined.u(m, 0, row), joined.u(m, kColumns, row), 2e-6f)
                << "mesh " << m << ", row " << row;
        }
    }
}
