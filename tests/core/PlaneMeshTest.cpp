// The output plane: its grid for the engine's 4 x 2 cells and for a small off-centre plane,
// where the view-projection puts its corners, and that rebuilding replaces the arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CapturedOutput.h"
#include "DualVantorixNew.h"
#include "Mat4.h"
#include "PlaneMesh.h"

using vantorix::Mat4;
using vantorix::PlaneMesh;

namespace {

constexpr const char* kCalibration = "2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_4";

// The plane as the engine builds it for its output target.
PlaneMesh planeOf(const DualVantorixNew& engine) {
    // The size comes from the built engine, not from the arguments it was given, because the two
    // can differ: passing a height of 480 below yields a plane 960 high.
    return PlaneMesh(static_cast<float>(engine.outputWidth),
                     static_cast<float>(engine.outputHeight), 4, 2, 0.0f, 0.0f);
}

// The members stand in row order, x, y, z, w, because toClip fills them by row index.
struct Clip {
    float x, y, z, w;
};

// vertex counts vertices, not floats, so vertex 7 starts at positions[21]. The point's w is taken
// as 1, which is why column 3 is added unscaled.
Clip toClip(const Mat4& m, const std::vector<float>& positions, size_t vertex) {
    const float x = positions[3 * vertex];
    const float y = positions[3 * vertex + 1];
    const float z = positions[3 * vertex + 2];
    Clip out{};
    float* result = &out.x;
    for (int r = 0; r < 4; ++r) {
        result[r] = m[0][r] * x + m[1][r] * y + m[2][r] * z + m[3][r];
    }
    return out;
}

}  // namespace

// A grid of 4 x 2 cells has 5 x 3 = 15 vertices, hence 45 position floats and 30 texture
// coordinates.
TEST(PlaneMeshTest, EngineGridOfA1920By960Target) {
    const PlaneMesh plane(1920.0f, 960.0f, 4, 2, 0.0f, 0.0f);
    ASSERT_EQ(plane.positions.size(), 45u);
    ASSERT_EQ(plane.uvs.size(), 30u);
    const float xs[5] = {-960.0f, -480.0f, 0.0f, 480.0f, 960.0f};
    const float ys[3] = {-480.0f, 0.0f, 480.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 5; ++j) {
            // Vertices run left to right, then bottom to top: 0 is the lower left corner, 7 the
            // centre and 14 the upper right corner, which later tests rely on.
            const size_t k = static_cast<size_t>(5 * i + j);
            EXPECT_EQ(plane.positions[3 * k], xs[j]) << "vertex " << k;
            EXPECT_EQ(plane.positions[3 * k + 1], ys[i]) << "vertex " << k;
            EXPECT_EQ(plane.positions[3 * k + 2], 0.0f) << "vertex " << k;
            EXPECT_EQ(plane.uvs[2 * k], 0.25f * static_cast<float>(j)) << "vertex " << k;
            EXPECT_EQ(plane.uvs[2 * k + 1], 0.5f * static_cast<float>(i)) << "vertex " << k;
        }
    }
    // A cell whose lower left vertex is a gives the triangles a, a+5, a+6 and a, a+6, a+1, where 5
    // is the number of vertices in a row. They run clockwise in the plane's own coordinates, and
    // the mirrored view turns them counter-clockwise.
    const std::vector<uint32_t> expectedIndices = {
        0, 5,  6,  0, 6,  1, 1, 6,  7,  1, 7,  2, 2, 7,  8,  2, 8,  3, 3, 8,  9,  3, 9,  4,
        5, 10, 11, 5, 11, 6, 6, 11, 12, 6, 12, 7, 7, 12, 13, 7, 13, 8, 8, 13, 14, 8, 14, 9};
    EXPECT_EQ(plane.indices, expectedIndices);
}

TEST(PlaneMeshTest, SingleCellOffCentre) {
    const PlaneMesh plane(10.0f, 6.0f, 1, 1, 100.0f, -50.0f);
    // Half the size lies on each side of the centre: 100 - 5 = 95 to 105, and -50 - 3 = -53 to
    // -47.
    EXPECT_EQ(plane.positions,
              (std::vector<float>{95, -53, 0, 105, -53, 0, 95, -47, 0, 105, -47, 0}));
    EXPECT_EQ(plane.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(plane.indices, (std::vector<uint32_t>{0, 2, 3, 0, 3, 1}));
}

// With unequal columns and rows, swapping the two counts anywhere would shift the vertices checked
// here. The bounds are -2 ± 3.5 and 4 ± 1.5.
TEST(PlaneMeshTest, CornersLieOnTheBoundsOfAnUnevenGrid) {
    const PlaneMesh plane(7.0f, 3.0f, 3, 5, -2.0f, 4.0f);
    ASSERT_EQ(plane.positions.size(), 3u * 4 * 6);
    ASSERT_EQ(plane.indices.size(), 6u * 3 * 5);
    const size_t last = 4 * 6 - 1;
    EXPECT_FLOAT_EQ(plane.positions[0], -5.5f);
    EXPECT_FLOAT_EQ(plane.positions[1], 2.5f);
    EXPECT_FLOAT_EQ(plane.positions[3 * last], 1.5f);
    EXPECT_FLOAT_EQ(plane.positions[3 * last + 1], 5.5f);
    // Row by row from the bottom: vertex 4 starts the second row.
    EXPECT_FLOAT_EQ(plane.positions[3 * 4], -5.5f);
    EXPECT_FLOAT_EQ(plane.positions[3 * 4 + 1], 2.5f + 3.0f / 5.0f);
}

TEST(PlaneMeshTest, SeparateTargetPlaneFollowsTheDoubledHeight) {
    // The capture spans only the engine's construction and ends before the checks.
    CapturedOutput echo;
    const DualVantorixNew engine(kCalibration, 480, 960, 480, 1);
    echo.finish();
    const PlaneMesh plane = planeOf(engine);
    EXPECT_EQ(plane.width, 960.0f);
    EXPECT_EQ(plane.height, 960.0f);
    EXPECT_EQ(plane.positions[1], -480.0f);
    EXPECT_EQ(plane.positions[3 * 14], 480.0f);
    EXPECT_EQ(plane.positions[3 * 14 + 1], 480.0f);
}

TEST(PlaneMeshTest, ViewProjectionMirrorsThePlaneOntoTheViewport) {
    const Mat4 mvp = vantorix::multiply(
        vantorix::multiply(
            vantorix::ortho(-960.0f, 960.0f, -480.0f, 480.0f, 0.1f, 1000.0f),
            vantorix::lookAt({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})),
        Mat4::identity());
    // The eye sits at z = -1 looking towards +z, so x changes sign: vertex 0 at (-960, -480) lands
    // at (1, -1). The names below therefore give places on the viewport, not in the plane.
    const PlaneMesh plane(1920.0f, 960.0f, 4, 2, 0.0f, 0.0f);
    const std::vector<float> positions = plane.getPositions();

    const Clip lowerRight = toClip(mvp, positions, 0);
    EXPECT_NEAR(lowerRight.x, 1.0f, 1e-6f);
    EXPECT_NEAR(lowerRight.y, -1.0f, 1e-6f);
    const Clip upperLeft = toClip(mvp, positions, 14);
    EXPECT_NEAR(upperLeft.x, -1.0f, 1e-6f);
    EXPECT_NEAR(upperLeft.y, 1.0f, 1e-6f);
    const Clip centre = toClip(mvp, positions, 7);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    for (size_t k = 0; k < 15; ++k) {
        const Clip clip = toClip(mvp, positions, k);
        // A vertex at z = 0 has view depth -1, giving (2 - 1000.1) / 999.9, just inside the near
        // bound of -1.
        EXPECT_NEAR(clip.z, -0.9982f, 1e-4f) << "vertex " << k;
        EXPECT_EQ(clip.w, 1.0f) << "vertex " << k;
    }
}

TEST(PlaneMeshTest, EngineViewProjectionMapsItsPlaneOntoTheWholeTarget) {
    CapturedOutput echo;
    DualVantorixNew engine(kCalibration, 480, 960, 480, 1);
    echo.finish();
    // Must run before engine.mvp is read. Were the projection built for a height of 480 instead of
    // 960, vertex 0 would land at y = -2.
    engine.computeViewProjection();  // matrices only, no graphics state
    const PlaneMesh plane = planeOf(engine);
    const Clip lowerRight = toClip(engine.mvp, plane.positions, 0);
    const Clip upperLeft = toClip(engine.mvp, plane.positions, 14);
    EXPECT_NEAR(lowerRight.x, 1.0f, 1e-6f);
    EXPECT_NEAR(lowerRight.y, -1.0f, 1e-6f);
    EXPECT_NEAR(upperLeft.x, -1.0f, 1e-6f);
    EXPECT_NEAR(upperLeft.y, 1.0f, 1e-6f);
    EXPECT_NEAR(upperLeft.z, -0.9982f, 1e-4f);
}

TEST(PlaneMeshTest, RebuildingReplacesTheArrays) {
    PlaneMesh plane(1920.0f, 960.0f, 4, 2, 0.0f, 0.0f);
    const std::vector<float> positions = plane.positions;
    const std::vector<float> uvs = plane.uvs;
    const std::vector<uint32_t> indices = plane.indices;
    // If a build appended instead of replacing, the positions would grow from 45 floats to 135
    // after these two rounds.
    plane.buildGeometry();
    plane.buildUvs();
    plane.buildGeometry();
    plane.buildUvs();
    EXPECT_EQ(plane.positions, positions);
    EXPECT_EQ(plane.uvs, uvs);
    EXPECT_EQ(plane.indices, indices);
}

TEST(PlaneMeshTest, NegativeGridGeneratesNothing) {
    // One less than zero columns makes -1 + 1 = 0 vertices a row, while -3 rows below makes a
    // negative count, -2, so both cases are needed.
    const PlaneMesh noColumns(10.0f, 6.0f, -1, 2, 0.0f, 0.0f);
    EXPECT_TRUE(noColumns.positions.empty());
    EXPECT_TRUE(noColumns.indices.empty());
    EXPECT_TRUE(noColumns.uvs.empty());
    const PlaneMesh noRows(10.0f, 6.0f, 4, -3, 0.0f, 0.0f);
    EXPECT_TRUE(noRows.positions.empty());
    EXPECT_TRUE(noRows.indices.empty());
    EXPECT_TRUE(noRows.uvs.empty());
}

TEST(PlaneMeshTest, AccessorsHandOutTheirOwnArrays) {
    const PlaneMesh plane(10.0f, 6.0f, 1, 1, 100.0f, -50.0f);
    EXPECT_EQ(plane.getPositions(), plane.positions);
    EXPECT_EQ(plane.getUvs(), plane.uvs);
    EXPECT_EQ(plane.getIndices(), plane.indices);
}
