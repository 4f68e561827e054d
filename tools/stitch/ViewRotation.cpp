// The three turns are composed in double precision and rounded to float once.
#include "ViewRotation.h"

#include "Turn.h"

// Documents the panorama's axes and turns the three view angles into the matrix the library takes,
// multiplying the yaw turn by the pitch turn by the negated roll turn and copying the product into
// the top left of a 4 x 4 identity.
const char* const kViewRotationHelp =
    "View rotation (degrees; applied to the stitched panorama, default 0):\n"
    "  --yaw DEG     turn the view right (the centre shows what lay DEG to its right)\n"
    "  --pitch DEG   turn the view up (the centre shows what lay DEG above it)\n"
    "  --roll DEG    turn the picture clockwise about its centre\n"
    "  The view is rolled first, then pitched, then yawed: M = Rz(yaw) Ry(pitch) Rx(-roll),\n"
    "  with +z up (the panorama's top row), the centre column looking along -x and +y a\n"
    "  quarter of the width left of the centre; each output direction d shows the panorama\n"
    "  in direction M d.\n";

void viewRotationMatrix(const ViewAngles& angles, float matrix[4][4]) {
    const Turn rotation = product(turnAboutZ(angles.yaw),
                                  product(turnAboutY(angles.pitch), turnAboutX(-angles.roll)));
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // Where either index is 3 the identity shows through, so matrix[3][3] is 1 and its
            // neighbours are 0.
            const bool inner = column < 3 && row < 3;
            const double identity = column == row ? 1.0 : 0.0;
            // The indices swap here: m[0][2] lands in matrix[2][0]. Copied unswapped, the matrix
            // would be transposed, which for a rotation is its inverse.
            matrix[column][row] = static_cast<float>(inner ? rotation.m[row][column] : identity);
        }
    }
}
