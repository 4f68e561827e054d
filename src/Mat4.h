// 4x4 matrices for the CPU side of the pipeline: the view-projection of both passes, the
// orientation of each lens mesh and the per-lens rotation uniform. Pure functions on values, in
// single precision, stored column-major exactly as glUniformMatrix4fv reads them untransposed.
#ifndef VANTORIX_MAT4_H
#define VANTORIX_MAT4_H

namespace vantorix {

struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// elements[4 * c + r] is column c, row r; m[c][r] reads the same element.
struct Mat4 {
    float elements[16] = {};

    float* operator[](int column) { return elements + 4 * column; }
    const float* operator[](int column) const { return elements + 4 * column; }

    static Mat4 identity();
};

// glOrtho: maps [left, right] x [bottom, top] onto [-1, 1], view z = -near onto -1, -far onto 1.
Mat4 ortho(float left, float right, float bottom, float top, float near, float far);

// gluLookAt: a right-handed view looking from eye towards centre, up roughly upward.
Mat4 lookAt(const Vec3f& eye, const Vec3f& centre, const Vec3f& up);

// a * b: b is applied to a point first. Both operands are read before the result is formed.
Mat4 multiply(const Mat4& a, const Mat4& b);

// glRotate with the angle in radians: m * R(angle, axis), the axis normalised first, so the
// rotation acts on a point before m does.
Mat4 rotate(const Mat4& m, float angleRadians, const Vec3f& axis);

}  // namespace vantorix

#endif
