/*
 * Builds a flat grid at z = 0: the constructor stores the dimensions, then fills the positions
 * with their indices, and then the texture coordinates. Both builders visit the vertices in the
 * same order, so one index addresses matching entries in both arrays; change the two loops
 * together. Columns and rows must be at least 1, as both are divisors. Changing a dimension
 * afterwards has no effect on the arrays until both builders run again.
 */
#include "PlaneMesh.h"

namespace vantorix {

PlaneMesh::PlaneMesh(float width, float height, int32_t columns, int32_t rows, float posX,
                     float posY)
    : width(width), height(height), columns(columns), rows(rows), posX(posX), posY(posY) {
    buildGeometry();
    buildUvs();
}

void PlaneMesh::buildGeometry() {
    positions.clear();
    indices.clear();
    // A row of cells has one more vertex than it has columns.
    const uint32_t stride = static_cast<uint32_t>(columns) + 1;
    for (int32_t i = 0; i <= rows; ++i) {
        for (int32_t j = 0; j <= columns; ++j) {
            const float x =
                (static_cast<float>(j) / static_cast<float>(columns) - 0.5f) * width + posX;
            const float y =
                (static_cast<float>(i) / static_cast<float>(rows) - 0.5f) * height + posY;
            positions.insert(positions.end(), {x, y, 0.0f});
            // Vertices of the last column and last row start no cell. With 2 columns the stride is
            // 3, and the first cell is 0, 3, 4 and 0, 4, 1.
            if (j != columns && i != rows) {
                const uint32_t g = static_cast<uint32_t>(i) * stride + static_cast<uint32_t>(j);
                indices.insert(indices.end(),
                               {g, g + stride, g + stride + 1, g, g + stride + 1, g + 1});
            }
        }
    }
}

void PlaneMesh::buildUvs() {
    uvs.clear();
    for (int32_t i = 0; i <= rows; ++i) {
        for (int32_t j = 0; j <= columns; ++j) {
            uvs.insert(uvs.end(), {static_cast<float>(j) / static_cast<float>(columns),
                                   static_cast<float>(i) / static_cast<float>(rows)});
        }
    }
}

}  // namespace vantorix
