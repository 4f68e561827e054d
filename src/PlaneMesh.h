// The output plane: the flat rectangle that the rotation pass draws over the whole output
// target. It carries only positions to the GPU; the rotation shader works out each pixel's
// panorama direction from the position and the rectangle, which it gets as uniforms.
#ifndef VANTORIX_PLANEMESH_H
#define VANTORIX_PLANEMESH_H

#include <cstdint>
#include <vector>

namespace vantorix {

class PlaneMesh {
public:
    // A width x height rectangle centred on (posX, posY), cut into columns x rows cells.
    PlaneMesh(float width, float height, int32_t columns, int32_t rows, float posX, float posY);

    // Rebuild positions with indices, and the uvs; a rebuild replaces, it never appends.
    void buildGeometry();
    void buildUvs();

    std::vector<float> getPositions() const { return positions; }
    std::vector<float> getUvs() const { return uvs; }
    std::vector<uint32_t> getIndices() const { return indices; }

    float width;
    float height;
    int32_t columns;
    int32_t rows;
    float posX;
    float posY;
    std::vector<float> positions;   // x, y, z per vertex, row by row from the bottom
    std::vector<float> uvs;         // u, v per vertex
    std::vector<uint32_t> indices;  // two clockwise triangles per cell
};

}  // namespace vantorix

#endif
