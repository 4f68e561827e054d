// A view rotation as the tests write it, yaw, pitch and roll in degrees, both as the 3 x 3
// matrix the panorama model turns by and as the matrix a host hands to updateRotation.
#ifndef VANTORIX_TESTS_VIEWTURN_H
#define VANTORIX_TESTS_VIEWTURN_H

#include <cmath>

#include "Vantorix.h"

struct View {
    double yaw = 0.0;  // degrees: M = Rz(yaw) Ry(pitch) Rx(roll)
    double pitch = 0.0;
    double roll = 0.0;
};

// The 3 x 3 rotation, row i column j.
inline void viewTurn(const View& view, double turn[3][3]) {
    constexpr double kPi = 3.14159265358979323846;
    const double a = view.yaw * kPi / 180.0;
    const double b = view.pitch * kPi / 180.0;
    const double c = view.roll * kPi / 180.0;
    const double z[3][3] = {
        {std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double y[3][3] = {
        {std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double x[3][3] = {
        {1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}};
    double zy[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                zy[i][j] += z[i][k] * y[k][j];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            turn[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) {
                turn[i][j] += zy[i][k] * x[k][j];
            }
        }
    }
}

inline void setView(Vantorix& handle, const View& view) {
    double turn[3][3];
    viewTurn(view, turn);
    // matrix[i] is column i of the rotation.
    float matrix[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            matrix[i][j] = static_cast<float>(turn[j][i]);
        }
    }
    handle.updateRotation(matrix);
}

#endif
