// Rotations of three-dimensional directions in double precision, shared by the lens model of
// the simulator and the view rotation of the stitch tool. Right-handed turns by degrees about
// the x, y and z axes; m[row][column], applied to column vectors on the right.
#ifndef VANTORIX_TOOLS_TURN_H
#define VANTORIX_TOOLS_TURN_H

struct Turn {
    double m[3][3];
};

// a * b: b turns a direction first.
Turn product(const Turn& a, const Turn& b);

Turn turnAboutX(double degrees);
Turn turnAboutY(double degrees);
Turn turnAboutZ(double degrees);

#endif
