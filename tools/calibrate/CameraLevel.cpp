// Directions are in the panorama's world frame (+z up, lens 1's axis at -x when its angles are
// 0). A segment's great circle has the normal n = w1 x w2 of its end directions; a vertical
// line's n is perpendicular to the vertical v, so v is n_i x n_j for two vertical segments and
// the least-squares v of many is the eigenvector of the smallest eigenvalue of the sum of
// n n^T over them. Only candidates within 50 degrees of lens 0's horizontal plane are taken:
// a dual-fisheye camera looks sideways, so the vertical is never near a lens's axis, which is
// also where the lines along the lenses' view converge.
#include "CameraLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include "FisheyeMapping.h"
#include "PanoramaPlacement.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using Vector3 = Eigen::Vector3d;
using Matrix3 = Eigen::Matrix3d;

// A segment is used when it spans at least this many degrees of the sphere.
constexpr double kShortestSegment = 2.0;
// A segment lies on a candidate vertical when its great circle passes within this of it.
constexpr double kAgreement = 1.5;
// Candidate verticals from pairs of the longest segments.
constexpr size_t kLongestSegments = 250;
// Fewer vertical segments than this, or a smaller share of all, or a vertical less sure than
// this: the convention. Measured: a third to a half of the segments of the sample scene and
// of a real city frame lie on the vertical; smooth waves, which hold no straight line, give
// 13 of 101 segments that happen to meet.
constexpr int kFewestVerticalSegments = 20;
constexpr double kSmallestVerticalShare = 0.2;
constexpr double kLargestUncertainty = 1.0;

double degrees(double radians) { return radians * 180.0 / kPi; }

Matrix3 matrixOf(const Turn& turn) {
    Matrix3 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m(r, c) = turn.m[r][c];
        }
    }
    return m;
}

Turn turnOf(const Matrix3& m) {
    Turn turn;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            turn.m[r][c] = m(r, c);
        }
    }
    return turn;
}

// The lens-frame turn L of lens k as a matrix: toLensFrame(w) = L w.
Matrix3 lensFrameOf(int lens) {
    Matrix3 m;
    for (int c = 0; c < 3; ++c) {
        Direction unit;
        (c == 0 ? unit.x : c == 1 ? unit.y : unit.z) = 1.0;
        const Direction d = PanoramaPlacement::toLensFrame(unit, lens);
        m.col(c) = Vector3(d.x, d.y, d.z);
    }
    return m;
}

LensAngles anglesOfLens(const vantorix::LensParams& lens) {
    return {lens.rotation1, lens.rotation2, lens.rotation3};
}

void setAngles(vantorix::LensParams& lens, const LensAngles& angles) {
    lens.rotation1 = static_cast<float>(angles.rotation1);
    lens.rotation2 = static_cast<float>(angles.rotation2);
    lens.rotation3 = static_cast<float>(angles.rotation3);
}

// The world direction of lens k's axis.
Vector3 axisOf(const vantorix::LensParams& lens, int index) {
    const Matrix3 o = matrixOf(lensOrientation(anglesOfLens(lens)));
    return (o * lensFrameOf(index)).transpose() * Vector3(0.0, 0.0, 1.0);
}

struct Segment {
    Vector3 normal;
    double length;  // radians of arc
};

Vector3 worldOf(const FisheyeMapping& model, int lens, double x, double y, bool& inside) {
    Direction d;
    inside = model.toDirection({x, y}, d);
    const Direction w = PanoramaPlacement::fromLensFrame(d, lens);
    return Vector3(w.x, w.y, w.z).normalized();
}

std::vector<Segment> segmentsOf(const LuminancePlane& frame,
                                const vantorix::Calibration& calibration) {
    cv::Mat grey(frame.height, frame.width, CV_8UC1);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            grey.at<uint8_t>(y, x) =
                static_cast<uint8_t>(std::clamp(std::lround(frame.at(x, y)), 0L, 255L));
        }
    }
    std::vector<cv::Vec4f> lines;
    cv::createLineSegmentDetector(cv::LSD_REFINE_STD)->detect(grey, lines);
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    const FisheyeMapping models[2] = {FisheyeMapping(calibration.lens0),
                                      FisheyeMapping(calibration.lens1)};
    std::vector<Segment> segments;
    for (const cv::Vec4f& line : lines) {
        // Pixel corners to the calibration's pixel centres.
        const double x1 = line[0] + 0.5, y1 = line[1] + 0.5, x2 = line[2] + 0.5, y2 = line[3] + 0.5;
        for (int k = 0; k < 2; ++k) {
            const vantorix::LensParams& lens = *lenses[k];
            // Both ends well inside the circle, off the rim's own edge.
            const double reach = 0.96 * lens.radius;
            if (std::hypot(x1 - lens.centerX, y1 - lens.centerY) > reach ||
                std::hypot(x2 - lens.centerX, y2 - lens.centerY) > reach) {
                continue;
            }
            bool inside1 = false;
            bool inside2 = false;
            const Vector3 w1 = worldOf(models[k], k, x1, y1, inside1);
            const Vector3 w2 = worldOf(models[k], k, x2, y2, inside2);
            const Vector3 normal = w1.cross(w2);
            const double length = std::atan2(normal.norm(), w1.dot(w2));
            if (inside1 && inside2 && degrees(length) >= kShortestSegment) {
                segments.push_back({normal.normalized(), length});
            }
        }
    }
    return segments;
}

struct Vertical {
    Vector3 direction = Vector3::UnitZ();
    double support = 0.0;  // arc length of the agreeing segments
    int count = 0;
    double residual = 0.0;     // RMS, radians
    double uncertainty = 0.0;  // radians
};

// The vertical that the most segment length agrees with, among those `allowed`.
template <typename Allowed>
Vertical strongestVanishingDirection(const std::vector<Segment>& segments, Allowed allowed) {
    std::vector<size_t> order(segments.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return segments[a].length > segments[b].length; });
    order.resize(std::min(order.size(), kLongestSegments));
    const double limit = std::sin(kAgreement * kPi / 180.0);
    const auto supportOf = [&](const Vector3& v) {
        double support = 0.0;
        for (const Segment& s : segments) {
            support += std::fabs(s.normal.dot(v)) < limit ? s.length : 0.0;
        }
        return support;
    };
    Vertical best;
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = i + 1; j < order.size(); ++j) {
            const Vector3 v = segments[order[i]].normal.cross(segments[order[j]].normal);
            if (v.norm() < 0.2 || !allowed(v.normalized())) {
                continue;
            }
            const double support = supportOf(v.normalized());
            if (support > best.support) {
                best.support = support;
                best.direction = v.normalized();
            }
        }
    }
    // Least squares over the agreeing segments, twice.
    for (int round = 0; round < 2 && best.support > 0.0; ++round) {
        Matrix3 scatter = Matrix3::Zero();
        for (const Segment& s : segments) {
            if (std::fabs(s.normal.dot(best.direction)) < limit) {
                scatter += s.length * s.normal * s.normal.transpose();
            }
        }
        const Eigen::SelfAdjointEigenSolver<Matrix3> solver(scatter);
        const Vector3 v = solver.eigenvectors().col(0);
        best.direction = v.dot(best.direction) < 0.0 ? -v : v;
    }
    // Figures of the final vertical: the spread of the agreeing normals about it, and through
    // their scatter in the plane across it, how far the vertical could move.
    double squares = 0.0;
    double weight = 0.0;
    Matrix3 scatter = Matrix3::Zero();
    best.count = 0;
    best.support = 0.0;
    for (const Segment& s : segments) {
        const double off = s.normal.dot(best.direction);
        if (std::fabs(off) < limit) {
            squares += s.length * off * off;
            weight += s.length;
            scatter += s.length * s.normal * s.normal.transpose();
            best.support += s.length;
            ++best.count;
        }
    }
    if (best.count < 3) {
        best.uncertainty = kPi;
        return best;
    }
    best.residual = std::sqrt(squares / weight);
    const Eigen::SelfAdjointEigenSolver<Matrix3> solver(scatter);
    // The two larger eigenvalues hold the normals' spread across the vertical; the smaller of
    // them bounds how well the vertical is pinned down, per unit of segment length.
    const double spread = solver.eigenvalues()(1) / weight;
    const double effective = std::max(1.0, weight / (kShortestSegment * kPi / 180.0));
    best.uncertainty = best.residual / std::sqrt(std::max(1e-12, spread) * effective);
    return best;
}

// The mean level of the frame towards `up` and towards its opposite (directions within 50
// degrees of each), from a grid of pixels of both circles.
double skyContrast(const LuminancePlane& frame, const vantorix::Calibration& calibration,
                   const Vector3& up) {
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    double sum[2] = {};
    double count[2] = {};
    const double near = std::cos(50.0 * kPi / 180.0);
    const int step = std::max(1, frame.width / 240);
    for (int k = 0; k < 2; ++k) {
        const FisheyeMapping model(*lenses[k]);
        for (int y = step / 2; y < frame.height; y += step) {
            for (int x = step / 2; x < frame.width; x += step) {
                if (std::hypot(x + 0.5 - lenses[k]->centerX, y + 0.5 - lenses[k]->centerY) >
                    0.95 * lenses[k]->radius) {
                    continue;
                }
                bool inside = false;
                const Vector3 w = worldOf(model, k, x + 0.5, y + 0.5, inside);
                const double along = w.dot(up);
                if (!inside || std::fabs(along) < near) {
                    continue;
                }
                const int side = along > 0.0 ? 0 : 1;
                sum[side] += frame.at(x, y);
                count[side] += 1.0;
            }
        }
    }
    if (count[0] == 0.0 || count[1] == 0.0) {
        return 0.0;
    }
    return sum[0] / count[0] - sum[1] / count[1];
}

// The world turn that brings `up` to +z and then lens 1's axis to the panorama's middle.
Matrix3 uprightTurn(const Vector3& up, const vantorix::Calibration& calibration) {
    const Matrix3 tilt =
        Eigen::Quaterniond::FromTwoVectors(up, Vector3::UnitZ()).toRotationMatrix();
    const Vector3 axis = tilt * axisOf(calibration.lens1, 1);
    const double heading = std::atan2(axis.y(), axis.x());
    // Turn about z by pi - heading, so that the axis's azimuth becomes pi (-x).
    const Matrix3 about = Eigen::AngleAxisd(kPi - heading, Vector3::UnitZ()).toRotationMatrix();
    return about * tilt;
}

template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[400];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

LensAngles anglesOf(const Turn& orientation) {
    // O = Ry(90 + b) Rz(a) Rx(c): O[1][0] = sin a, O[0][0] = cos(90 + b) cos a,
    // O[2][0] = -sin(90 + b) cos a, O[1][1] = cos a cos c, O[1][2] = -cos a sin c.
    const auto& m = orientation.m;
    const double a = std::asin(std::clamp(m[1][0], -1.0, 1.0));
    const double beta = std::atan2(-m[2][0], m[0][0]);
    const double c = std::atan2(-m[1][2], m[1][1]);
    LensAngles angles{degrees(a), std::remainder(degrees(beta) - 90.0, 360.0), degrees(c)};
    return angles;
}

vantorix::Calibration turnedCamera(const vantorix::Calibration& calibration, const Turn& turn) {
    // A lens sees world direction w at O L w; in the turned world w = R^T w', so its new
    // orientation is O L R^T L^T.
    vantorix::Calibration turned = calibration;
    const Matrix3 r = matrixOf(turn);
    vantorix::LensParams* lenses[2] = {&turned.lens0, &turned.lens1};
    for (int k = 0; k < 2; ++k) {
        const Matrix3 l = lensFrameOf(k);
        const Matrix3 o = matrixOf(lensOrientation(anglesOfLens(*lenses[k])));
        setAngles(*lenses[k], anglesOf(turnOf(o * l * r.transpose() * l.transpose())));
    }
    return turned;
}

LevelFinding levelCamera(const LuminancePlane& frame, const vantorix::Calibration& calibration) {
    LevelFinding finding;
    const std::vector<Segment> segments = segmentsOf(frame, calibration);
    finding.segments = static_cast<int>(segments.size());
    const Vector3 axis0 = axisOf(calibration.lens0, 0);
    // Within 50 degrees of the plane square to lens 0's axis.
    const double sideways = std::sin(50.0 * kPi / 180.0);
    const Vertical first = strongestVanishingDirection(
        segments, [&](const Vector3& v) { return std::fabs(v.dot(axis0)) < sideways; });
    // The second strongest direction square to the first, in case the first was a horizontal
    // one (a facade's rows of windows): the sky and the ground decide between them.
    const Vertical second = strongestVanishingDirection(segments, [&](const Vector3& v) {
        return std::fabs(v.dot(axis0)) < sideways && std::fabs(v.dot(first.direction)) < 0.5;
    });
    Vertical chosen = first;
    double contrast = skyContrast(frame, calibration, first.direction);
    if (second.count >= kFewestVerticalSegments && second.support >= 0.5 * first.support) {
        const double other = skyContrast(frame, calibration, second.direction);
        if (std::fabs(other) > std::fabs(contrast)) {
            chosen = second;
            contrast = other;
        }
    }
    Vector3 up = contrast >= 0.0 ? chosen.direction : -chosen.direction;
    finding.verticalSegments = chosen.count;
    finding.residual = degrees(chosen.residual);
    finding.uncertainty = degrees(chosen.uncertainty);
    finding.skyContrast = std::fabs(contrast);
    if (chosen.count < kFewestVerticalSegments ||
        chosen.count < kSmallestVerticalShare * finding.segments ||
        !(finding.uncertainty <= kLargestUncertainty)) {
        // The convention: lens 0 a quarter turn about its axis, lens 1 turned alongside.
        const Matrix3 l0 = lensFrameOf(0);
        const Matrix3 o0 = matrixOf(lensOrientation(anglesOfLens(calibration.lens0)));
        const Matrix3 wanted = matrixOf(lensOrientation(kUprightConvention));
        // wanted = O L R^T L^T, so R^T = L^T O^T wanted L.
        const Matrix3 r = (l0.transpose() * o0.transpose() * wanted * l0).transpose();
        finding.calibration = turnedCamera(calibration, turnOf(r));
        finding.note = format(
            "not levelled: %d of %d line segments on one vertical (%d and a fifth needed, "
            "within +/- %.1f deg): too little vertical structure in the scene; lens 0 turned a "
            "quarter about its axis (0 0 90), the usual upright of a dual-fisheye camera",
            chosen.count, finding.segments, kFewestVerticalSegments, kLargestUncertainty);
        return finding;
    }
    finding.found = true;
    finding.tilt = degrees(std::acos(std::clamp(up.dot(Vector3::UnitZ()), -1.0, 1.0)));
    finding.calibration = turnedCamera(calibration, turnOf(uprightTurn(up, calibration)));
    finding.note = format(
        "levelled: the vertical from %d of %d line segments (%.2f deg RMS off it), level within "
        "+/- %.2f deg; up is the brighter end by %.0f grey levels; the camera was %.1f deg off "
        "upright",
        finding.verticalSegments, finding.segments, finding.residual, finding.uncertainty,
        finding.skyContrast, finding.tilt);
    return finding;
}
