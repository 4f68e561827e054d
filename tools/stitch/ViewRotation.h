// The view rotation of the stitch tool: yaw, pitch and roll in degrees turned into the 4 x 4
// matrix that Vantorix::updateRotation takes. For every output direction d the library shows
// the panorama in the direction M d. Panorama axes: +z is straight up (the top row), azimuth
// grows from the left edge to the right edge, the centre column looks along -x and +y lies a
// quarter of the width left of the centre. M = Rz(yaw) * Ry(pitch) * Rx(-roll): the view is
// rolled about its own axis first, then pitched, then yawed.
//   yaw   > 0: the view turns right (the centre shows what lay `yaw` degrees to its right)
//   pitch > 0: the view turns up (the centre shows what lay `pitch` degrees above it)
//   roll  > 0: the picture turns clockwise about its centre
#ifndef VANTORIX_TOOLS_VIEWROTATION_H
#define VANTORIX_TOOLS_VIEWROTATION_H

struct ViewAngles {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};

// The help text that documents the axes and the order.
extern const char* const kViewRotationHelp;

// matrix[i][j] = column i, row j, as updateRotation expects; the fourth row and column are
// those of the identity.
void viewRotationMatrix(const ViewAngles& angles, float matrix[4][4]);

#endif
