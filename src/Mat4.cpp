// The four matrix operations, each written in the order of its single-precision arithmetic:
// results are compared bit-near with reference figures, so sums are formed left to right and
// reciprocals are formed once.
#include "Mat4.h"

#include <cmath>

namespace vantorix {

namespace {

float dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3f scaled(const Vec3f& v, float factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

// The reciprocal length is formed once and multiplied into the three components. A zero vector has
// no direction: its reciprocal is infinite and the components come out as NaN, so callers must
// pass a non-zero one.
Vec3f normalised(const Vec3f& v) { return scaled(v, 1.0f / std::sqrt(dot(v, v))); }

}  // namespace

Mat4 Mat4::identity() {
    Mat4 m;
    // Element 4 * c + c is the diagonal; the other twelve are already zero from the member's
    // initialiser.
    m.elements[0] = m.elements[5] = m.elements[10] = m.elements[15] = 1.0f;
    return m;
}

// Each pair of bounds must differ, since their difference is a divisor. With left 0 and right 10
// the scale is 0.2 and the offset -1, so x = 10 lands on 1.
Mat4 ortho(float left, float right, float bottom, float top, float near, float far) {
    Mat4 m = Mat4::identity();
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    // Negative because the view looks down -z. With near 1 and far 3 the scale is -1 and the
    // offset -2: z = -1 gives -1, z = -3 gives 1.
    m[2][2] = -2.0f / (far - near);
    m[3][0] = -((left + right) / (right - left));
    m[3][1] = -((bottom + top) / (top - bottom));
    m[3][2] = -((near + far) / (far - near));
    return m;
}

Mat4 lookAt(const Vec3f& eye, const Vec3f& centre, const Vec3f& up) {
    const Vec3f f = normalised({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    // An up parallel to the view direction makes this cross product zero and the whole matrix NaN.
    const Vec3f s = normalised(cross(f, up));
    // Needs no normalising: s and f are already unit length and perpendicular.
    const Vec3f u = cross(s, f);

    Mat4 m = Mat4::identity();
    // The camera's axes fill the rows, not the columns, which is the inverse of the rotation that
    // would place the camera.
    m[0][0] = s.x;
    m[1][0] = s.y;
    m[2][0] = s.z;
    m[0][1] = u.x;
    m[1][1] = u.y;
    m[2][1] = u.z;
    m[0][2] = -f.x;
    m[1][2] = -f.y;
    m[2][2] = -f.z;
    // The offsets carry the eye to the origin; the third is positive because its row holds -f.
    m[3][0] = -dot(s, eye);
    m[3][1] = -dot(u, eye);
    m[3][2] = dot(f, eye);
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            result[c][r] =
                a[0][r] * b[c][0] + a[1][r] * b[c][1] + a[2][r] * b[c][2] + a[3][r] * b[c][3];
        }
    }
    return result;
}

Mat4 rotate(const Mat4& m, float angleRadians, const Vec3f& axis) {
    const float c = std::cos(angleRadians);
    const float s = std::sin(angleRadians);
    const Vec3f a = normalised(axis);
    // Each product t.i * a.j below is (1 - c) * a.i * a.j. For a quarter turn about z, r[0] is
    // close to {0, 1, 0}: the x axis turns onto y.
    const Vec3f t = scaled(a, 1.0f - c);

    // Column-major 3x3 rotation: r[k] is the image of axis k.
    const float r[3][3] = {
        {c + t.x * a.x, t.x * a.y + s * a.z, t.x * a.z - s * a.y},
        {t.y * a.x - s * a.z, c + t.y * a.y, t.y * a.z + s * a.x},
        {t.z * a.x + s * a.y, t.z * a.y - s * a.x, c + t.z * a.z},
    };

    Mat4 result;
    for (int k = 0; k < 3; ++k) {
        for (int row = 0; row < 4; ++row) {
            result[k][row] = m[0][row] * r[k][0] + m[1][row] * r[k][1] + m[2][row] * r[k][2];
        }
    }
    // A rotation has no translation of its own, so m's last column passes through unchanged.
    for (int row = 0; row < 4; ++row) {
        result[3][row] = m[3][row];
    }
    return result;
}

}  // namespace vantorix
