// Vertex (col, row) of a mesh stands for polar angle row/rows * 180 degrees and an azimuth that
// runs across the mesh's field of view centred on 180 degrees, where the lens looks when its
// angles are 0. The direction is turned into the lens frame, its angle off the axis becomes a
// radius on the image circle through the lens type's polynomial, and the point on the circle
// becomes the vertex's texture coordinate. Precision follows the calibrated reference: single
// precision for positions and the lens frame, double for angles, the polynomial and the radius.
#include "LensMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BlendLayout.h"
#include "LensFamily.h"
#include "LensTypes.h"

namespace vantorix {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A coefficient is its mantissa times the single-precision reciprocal of its power of ten, as
// the lens models were calibrated.
double scaledCoefficient(const PolynomialTerm& term) {
    return term.mantissa * static_cast<double>(1.0f / term.powerOfTen);
}

float degreesToRadians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees / 180.0f) * kPi);
}

int32_t truncateToInt32(float value) {
    if (value >= 2147483647.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

double halfFieldOfView(const LensParams& params) {
    if (isLensFamily(params.lensType)) {
        return static_cast<double>(params.fieldOfView) / 2.0;
    }
    return lensTypeFor(params.lensType).halfFieldOfView;
}

Mat4 lensOrientation(const LensParams& params) {
    const Vec3f yAxis{0.0f, 1.0f, 0.0f};
    Mat4 orientation = rotate(Mat4::identity(), static_cast<float>(kPi / 2.0), yAxis);
    orientation = rotate(orientation, degreesToRadians(params.rotation2), yAxis);
    orientation = rotate(orientation, degreesToRadians(params.rotation1), {0.0f, 0.0f, 1.0f});
    orientation = rotate(orientation, degreesToRadians(params.rotation3), {1.0f, 0.0f, 0.0f});
    return orientation;
}

LensMesh::LensMesh(const LensParams& params, int32_t size, float offsetX, float offsetY,
                   float fieldOfView)
    : params(params), size(size), offsetX(offsetX), offsetY(offsetY) {
    if (fieldOfView <= 0.0f) {
        fieldOfView = static_cast<float>(lensTypeFor(params.lensType).blendedFieldOfView);
    }
    this->fieldOfView = fieldOfView;
    regionWidth = truncateToInt32(static_cast<float>(size) * this->fieldOfView / 180.0f);
    generate();
}

double LensMesh::radialPolynomial(double x) const {
    return LensProjection(params).radialPolynomial(x);
}

LensProjection::LensProjection(const LensParams& params)
    : params(params), orientation(lensOrientation(params)), rimAngle(halfFieldOfView(params)) {
    rimPolynomial = radialPolynomial(rimAngle);
    // A family's mesh reads nothing within the read margin of its rim, however far its
    // directions lie off the axis: the frame's filtering would mix in what lies beyond the
    // circle there.
    readLimit =
        isLensFamily(params.lensType) ? std::max(rimAngle - kRimReadMarginDegrees, 0.0) : rimAngle;
}

double LensProjection::radialPolynomial(double x) const {
    if (isLensFamily(params.lensType)) {
        return familyProjection(lensFamilyOf(params.lensType), x);
    }
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    const PolynomialTerm* c = lensTypeFor(params.lensType).polynomial;
    // Summed from the constant term up, the order the calibrated reference adds them in.
    return scaledCoefficient(c[0]) + scaledCoefficient(c[1]) * x + scaledCoefficient(c[2]) * x2 +
           scaledCoefficient(c[3]) * x3 + scaledCoefficient(c[4]) * x4;
}

void LensProjection::textureCoordinate(double azimuth, double polar, float& u, float& v) const {
    const Mat4& o = orientation;
    const float dx = static_cast<float>(std::cos(azimuth) * std::sin(polar));
    const float dy = static_cast<float>(std::sin(azimuth) * std::sin(polar));
    const float dz = static_cast<float>(std::cos(polar));

    const float lx = o[0][0] * dx + o[1][0] * dy + o[2][0] * dz + o[3][0];
    const float ly = o[0][1] * dx + o[1][1] * dy + o[2][1] * dz + o[3][1];
    const float lz = o[0][2] * dx + o[1][2] * dy + o[2][2] * dz + o[3][2];
    const float offAxis = std::atan2(std::sqrt(lx * lx + ly * ly), lz);
    const float around = std::atan2(ly, lx);

    const double offAxisDegrees = std::min(static_cast<double>(offAxis) * 180.0 / kPi, readLimit);
    const double r = params.radius * radialPolynomial(offAxisDegrees) / rimPolynomial;
    u = static_cast<float>(params.centerX + r * std::cos(static_cast<double>(around))) /
        static_cast<float>(params.frameWidth);
    v = static_cast<float>(params.centerY + r * std::sin(static_cast<double>(around))) /
        static_cast<float>(params.frameHeight);
}

double offAxisDegrees(const Mat4& o, double azimuth, double polar) {
    const double dx = std::cos(azimuth) * std::sin(polar);
    const double dy = std::sin(azimuth) * std::sin(polar);
    const double dz = std::cos(polar);
    const double lx = o[0][0] * dx + o[1][0] * dy + o[2][0] * dz;
    const double ly = o[0][1] * dx + o[1][1] * dy + o[2][1] * dz;
    const double lz = o[0][2] * dx + o[1][2] * dy + o[2][2] * dz;
    return std::atan2(std::hypot(lx, ly), lz) * 180.0 / kPi;
}

bool LensProjection::reads(double azimuth, double polar) const {
    return offAxisDegrees(orientation, azimuth, polar) <= readLimit;
}

void LensMesh::generate() {
    positions.clear();
    indices.clear();
    uvs.clear();
    const size_t vertexCount = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    positions.reserve(3 * vertexCount);
    uvs.reserve(3 * vertexCount);
    indices.reserve(6 * static_cast<size_t>(columns) * static_cast<size_t>(rows));

    const LensProjection projection(params);
    const bool covering = coverWidth > 0.0f;
    const float width = covering ? coverWidth : static_cast<float>(regionWidth);
    const double span = covering ? static_cast<double>(coverWidth) * kPi / size
                                 : static_cast<double>(fieldOfView) * kPi / 180.0;
    const float planeLeft = covering ? bandLeft : offsetX - static_cast<float>(regionWidth / 2);
    const uint32_t stride = static_cast<uint32_t>(columns) + 1;

    for (int32_t row = 0; row <= rows; ++row) {
        for (int32_t col = 0; col <= columns; ++col) {
            const float x =
                (static_cast<float>(col) / static_cast<float>(columns) - 0.5f) * width + offsetX;
            const float y = (static_cast<float>(row) / static_cast<float>(rows) - 0.5f) *
                                static_cast<float>(size) +
                            offsetY;
            positions.insert(positions.end(), {x, y, 0.0f});

            if (col != columns && row != rows) {
                const uint32_t b = static_cast<uint32_t>(row) * stride + static_cast<uint32_t>(col);
                indices.insert(indices.end(),
                               {b, b + stride, b + stride + 1, b, b + stride + 1, b + 1});
            }

            const double polar = row * kPi / rows;
            const double azimuth =
                (static_cast<double>(col) / columns) * span + (2.0 * kPi - span) / 2.0;
            float u = 0.0f;
            float v = 0.0f;
            projection.textureCoordinate(azimuth, polar, u, v);
            uvs.insert(uvs.end(), {u, v, planeLeft});
        }
    }
}

}  // namespace vantorix
