// The rim on a ray is the outermost strong fall of the grey level in the search range: inside
// the circle the scene may have edges of its own, stronger ones too, but none lies beyond the
// rim. The rim point is where the profile crosses halfway between the level just inside and
// the level just outside; for the hard edge that a lens casts (or a simulator draws), that
// crossing is unbiased to a small fraction of a pixel once hundreds of rays are averaged by
// the fit, and it needs no model of the blur, so vignetting and JPEG ringing leave it alone.
#include "CircleFit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTukey = 4.685;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    return values[middle];
}

// Solves the symmetric 3 x 3 system a x = b by Cramer's rule; false when it is singular.
bool solve3(const double a[3][3], const double b[3], double x[3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 1e-300)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] = c == k ? b[r] : a[r][c];
            }
        }
        x[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
               det;
    }
    return true;
}

// Algebraic circle through weighted points: x^2 + y^2 + D x + E y + F = 0 in least squares.
bool algebraicCircle(const std::vector<RimPoint>& points, const std::vector<double>& weights,
                     Circle& circle) {
    double a[3][3] = {};
    double b[3] = {};
    // Centred coordinates keep the normal equations well conditioned.
    double meanX = 0.0;
    double meanY = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        meanX += weights[i] * points[i].x;
        meanY += weights[i] * points[i].y;
        total += weights[i];
    }
    if (!(total > 0.0)) {
        return false;
    }
    meanX /= total;
    meanY /= total;
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].x - meanX;
        const double y = points[i].y - meanY;
        const double row[3] = {x, y, 1.0};
        const double target = -(x * x + y * y);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[r][c] += weights[i] * row[r] * row[c];
            }
            b[r] += weights[i] * row[r] * target;
        }
    }
    double solution[3];
    if (!solve3(a, b, solution)) {
        return false;
    }
    const double squared =
        solution[0] * solution[0] / 4.0 + solution[1] * solution[1] / 4.0 - solution[2];
    if (!(squared > 0.0)) {
        return false;
    }
    circle = {meanX - solution[0] / 2.0, meanY - solution[1] / 2.0, std::sqrt(squared)};
    return true;
}

double distanceFrom(const RimPoint& point, const Circle& circle) {
    return std::hypot(point.x - circle.centerX, point.y - circle.centerY) - circle.radius;
}

// Robust scale of the distances: the median absolute distance as a standard deviation,
// never below a tenth of a pixel (clean rims would otherwise reject good points).
double robustScale(const std::vector<RimPoint>& points, const Circle& circle) {
    std::vector<double> distances;
    distances.reserve(points.size());
    for (const RimPoint& point : points) {
        distances.push_back(std::fabs(distanceFrom(point, circle)));
    }
    return std::max(0.1, 1.4826 * median(distances));
}

double tukeyWeight(double distance, double scale) {
    const double u = distance / (kTukey * scale);
    return std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
}

// The outermost lit pixels of the rows and columns of one half of the frame, where they are
// not the edge of the half or of the frame: points of the rim, and of dark parts of the scene
// inside it, which the robust fit sets aside.
std::vector<RimPoint> outermostLitPixels(const LuminancePlane& frame, int firstColumn,
                                         int endColumn, float threshold, double& litFraction) {
    std::vector<RimPoint> points;
    const auto lit = [&](int x, int y) { return frame.at(x, y) > threshold; };
    long litCount = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = firstColumn; x < endColumn; ++x) {
            litCount += lit(x, y) ? 1 : 0;
        }
    }
    litFraction = static_cast<double>(litCount) / (static_cast<double>(endColumn - firstColumn) *
                                                   static_cast<double>(frame.height));
    // A run of three lit pixels, so that single noisy pixels of the surround do not count.
    constexpr int kRun = 3;
    for (int y = 0; y < frame.height; ++y) {
        int first = -1;
        for (int x = firstColumn; x + kRun <= endColumn && first < 0; ++x) {
            if (lit(x, y) && lit(x + 1, y) && lit(x + 2, y)) {
                first = x;
            }
        }
        if (first < 0) {
            continue;
        }
        int last = first;
        for (int x = endColumn - 1; x - kRun + 1 >= firstColumn; --x) {
            if (lit(x, y) && lit(x - 1, y) && lit(x - 2, y)) {
                last = x;
                break;
            }
        }
        if (first > firstColumn + 1) {
            points.push_back({first + 0.0, y + 0.5, false});
        }
        if (last < endColumn - 2) {
            points.push_back({last + 1.0, y + 0.5, false});
        }
    }
    for (int x = firstColumn; x < endColumn; ++x) {
        int first = -1;
        for (int y = 0; y + kRun <= frame.height && first < 0; ++y) {
            if (lit(x, y) && lit(x, y + 1) && lit(x, y + 2)) {
                first = y;
            }
        }
        if (first < 0) {
            continue;
        }
        int last = first;
        for (int y = frame.height - 1; y - kRun + 1 >= 0; --y) {
            if (lit(x, y) && lit(x, y - 1) && lit(x, y - 2)) {
                last = y;
                break;
            }
        }
        if (first > 1) {
            points.push_back({x + 0.5, first + 0.0, false});
        }
        if (last < frame.height - 2) {
            points.push_back({x + 0.5, last + 1.0, false});
        }
    }
    return points;
}

struct RayResult {
    std::vector<RimPoint> points;
    std::vector<double> falls;
    int cast = 0;
};

// Casts rays across the expected rim of `circle`, searching `range` pixels either way, and
// returns the rim points found. No ray is cast where the rim (and the levels beyond it) would
// leave the frame or reach `other`.
RayResult castRays(const LuminancePlane& frame, const Circle& circle, const Circle& other,
                   double range, const Surround& surround) {
    RayResult result;
    constexpr double kStep = 0.5;
    constexpr double kLevelFrom = 2.0;  // the levels are read 2 to 5 pixels from the rim
    constexpr double kLevelTo = 5.0;
    const double margin = kLevelTo + 1.0;
    const double minimumFall = std::max(4.0, 4.0 * surround.noise);
    const int rays = std::clamp(static_cast<int>(2.0 * kPi * circle.radius / 2.0), 180, 1440);
    const int samples = static_cast<int>(2.0 * (range + margin) / kStep) + 1;
    std::vector<double> profile(static_cast<size_t>(samples));
    for (int ray = 0; ray < rays; ++ray) {
        const double angle = 2.0 * kPi * (ray + 0.5) / rays;
        const double ux = std::cos(angle);
        const double uy = std::sin(angle);
        const double outerX = circle.centerX + (circle.radius + range + margin) * ux;
        const double outerY = circle.centerY + (circle.radius + range + margin) * uy;
        if (outerX < 1.0 || outerY < 1.0 || outerX > frame.width - 1.0 ||
            outerY > frame.height - 1.0) {
            continue;  // the rim is cut by the frame's edge here
        }
        if (other.radius > 0.0 &&
            std::hypot(outerX - other.centerX, outerY - other.centerY) < other.radius + margin) {
            continue;  // the circles touch here
        }
        ++result.cast;
        const double start = circle.radius - range - margin;
        for (int k = 0; k < samples; ++k) {
            const double s = start + k * kStep;
            frame.sample(circle.centerX + s * ux, circle.centerY + s * uy, profile[k]);
        }
        // Falls over one pixel, searched inside the range only; the outermost of the strong
        // ones is the rim.
        const int stride = static_cast<int>(1.0 / kStep);
        const int firstSearched = static_cast<int>(margin / kStep);
        const int lastSearched = samples - 1 - static_cast<int>(margin / kStep);
        double strongest = 0.0;
        for (int k = firstSearched; k <= lastSearched; ++k) {
            strongest = std::max(strongest, profile[k - stride / 2] - profile[k + stride / 2]);
        }
        if (strongest < minimumFall) {
            continue;
        }
        int edge = -1;
        for (int k = lastSearched; k >= firstSearched; --k) {
            const double fall = profile[k - stride / 2] - profile[k + stride / 2];
            if (fall >= 0.5 * strongest) {
                // Walk to the steepest point of this fall.
                edge = k;
                while (edge - 1 >= firstSearched &&
                       profile[edge - 1 - stride / 2] - profile[edge - 1 + stride / 2] > fall) {
                    --edge;
                }
                break;
            }
        }
        if (edge < 0) {
            continue;
        }
        std::vector<double> inside;
        std::vector<double> outside;
        for (int k = 0; k < samples; ++k) {
            const double offset = (k - edge) * kStep;
            if (offset <= -kLevelFrom && offset >= -kLevelTo) {
                inside.push_back(profile[k]);
            } else if (offset >= kLevelFrom && offset <= kLevelTo) {
                outside.push_back(profile[k]);
            }
        }
        const double insideLevel = median(inside);
        const double outsideLevel = median(outside);
        const double fall = insideLevel - outsideLevel;
        if (fall < minimumFall) {
            continue;
        }
        // The halfway crossing nearest the steepest point.
        const double half = 0.5 * (insideLevel + outsideLevel);
        const int reach = static_cast<int>(kLevelFrom / kStep);
        double crossing = -1.0;
        for (int d = 0; d <= reach && crossing < 0.0; ++d) {
            for (const int k : {edge + d, edge - d - 1}) {
                if (k >= 0 && k + 1 < samples && profile[k] >= half && profile[k + 1] < half) {
                    crossing = k + (profile[k] - half) / (profile[k] - profile[k + 1]);
                    break;
                }
            }
        }
        if (crossing < 0.0) {
            continue;
        }
        const double s = start + crossing * kStep;
        result.points.push_back({circle.centerX + s * ux, circle.centerY + s * uy, false});
        result.falls.push_back(fall);
    }
    return result;
}

std::string halfName(int lens) { return lens == 0 ? "left" : "right"; }

}  // namespace

bool fitCircle(std::vector<RimPoint>& points, Circle& circle, double& residual,
               double& centreUncertainty, double& radiusUncertainty) {
    if (points.size() < 3) {
        return false;
    }
    std::vector<double> weights(points.size(), 1.0);
    if (!algebraicCircle(points, weights, circle)) {
        return false;
    }
    // A few reweighted algebraic rounds take the fit near the majority of the points, then
    // Gauss-Newton steps on the geometric distances, reweighted each step.
    for (int round = 0; round < 3; ++round) {
        const double scale = robustScale(points, circle);
        for (size_t i = 0; i < points.size(); ++i) {
            weights[i] = tukeyWeight(distanceFrom(points[i], circle), 2.0 * scale);
        }
        Circle next;
        if (!algebraicCircle(points, weights, next)) {
            break;
        }
        circle = next;
    }
    double scale = robustScale(points, circle);
    for (int step = 0; step < 50; ++step) {
        double a[3][3] = {};
        double b[3] = {};
        for (const RimPoint& point : points) {
            const double dx = point.x - circle.centerX;
            const double dy = point.y - circle.centerY;
            const double d = std::hypot(dx, dy);
            if (!(d > 0.0)) {
                continue;
            }
            const double e = d - circle.radius;
            const double w = tukeyWeight(e, scale);
            const double j[3] = {-dx / d, -dy / d, -1.0};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    a[r][c] += w * j[r] * j[c];
                }
                b[r] -= w * j[r] * e;
            }
        }
        double delta[3];
        if (!solve3(a, b, delta)) {
            return false;
        }
        circle.centerX += delta[0];
        circle.centerY += delta[1];
        circle.radius += delta[2];
        scale = robustScale(points, circle);
        if (std::fabs(delta[0]) + std::fabs(delta[1]) + std::fabs(delta[2]) < 1e-6) {
            break;
        }
    }
    if (!(circle.radius > 0.0)) {
        return false;
    }
    // Inliers, their residual and the spread of the fit from the normal equations.
    double a[3][3] = {};
    double sum = 0.0;
    int count = 0;
    for (RimPoint& point : points) {
        const double e = distanceFrom(point, circle);
        point.inlier = std::fabs(e) < kTukey * scale;
        if (!point.inlier) {
            continue;
        }
        const double dx = point.x - circle.centerX;
        const double dy = point.y - circle.centerY;
        const double d = std::hypot(dx, dy);
        const double j[3] = {-dx / d, -dy / d, -1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[r][c] += j[r] * j[c];
            }
        }
        sum += e * e;
        ++count;
    }
    if (count < 3) {
        return false;
    }
    residual = std::sqrt(sum / count);
    const double variance = count > 3 ? sum / (count - 3) : sum;
    double unitX[3];
    double unitR[3];
    const double ex[3] = {1.0, 0.0, 0.0};
    const double er[3] = {0.0, 0.0, 1.0};
    if (solve3(a, ex, unitX) && solve3(a, er, unitR)) {
        centreUncertainty = std::sqrt(std::max(0.0, variance * unitX[0]));
        radiusUncertainty = std::sqrt(std::max(0.0, variance * unitR[2]));
    }
    return true;
}

Surround measureSurround(const LuminancePlane& frame) {
    const int side = std::max(2, std::min(frame.width, frame.height) / 40);
    std::vector<double> values;
    for (int corner = 0; corner < 4; ++corner) {
        const int x0 = corner % 2 == 0 ? 0 : frame.width - side;
        const int y0 = corner / 2 == 0 ? 0 : frame.height - side;
        for (int y = std::max(0, y0); y < std::min(frame.height, y0 + side); ++y) {
            for (int x = std::max(0, x0); x < std::min(frame.width, x0 + side); ++x) {
                values.push_back(frame.at(x, y));
            }
        }
    }
    Surround surround;
    surround.level = median(values);
    for (double& value : values) {
        value = std::fabs(value - surround.level);
    }
    surround.noise = std::max(0.5, 1.4826 * median(values));
    return surround;
}

CirclePair findImageCircles(const LuminancePlane& frame) {
    CirclePair pair;
    if (frame.width < 16 || frame.height < 16) {
        for (CircleFinding& finding : pair.lens) {
            finding.problem = "the frame is too small to hold image circles";
        }
        return pair;
    }
    pair.surround = measureSurround(frame);
    const float threshold =
        static_cast<float>(pair.surround.level + std::max(8.0, 6.0 * pair.surround.noise));
    const int middle = frame.width / 2;
    const double minimumRadius = 0.15 * std::min(frame.height, middle);
    const double maximumRadius = 0.9 * std::max(frame.height, middle);

    // First circles, one per half.
    Circle circles[2];
    bool started[2] = {false, false};
    for (int lens = 0; lens < 2; ++lens) {
        CircleFinding& finding = pair.lens[lens];
        double litFraction = 0.0;
        std::vector<RimPoint> points =
            outermostLitPixels(frame, lens == 0 ? 0 : middle, lens == 0 ? middle : frame.width,
                               threshold, litFraction);
        if (litFraction < 0.05) {
            // Lit is relative to the corners: with bright corners (a white frame, an ordinary
            // photo) nothing is lit because nothing is dark around it.
            finding.problem = "no image circle in the " + halfName(lens) + " half of the frame: " +
                              (pair.surround.level < 32.0
                                   ? std::string("it is as dark as the frame's corners")
                                   : "nothing in it is brighter than the frame's corners, which "
                                     "are not dark (grey level " +
                                         std::to_string(std::lround(pair.surround.level)) +
                                         " of 255) as they are around a fisheye's circles");
            continue;
        }
        if (litFraction > 0.95) {
            finding.problem = "no image circle in the " + halfName(lens) +
                              " half of the frame: nothing around it is as dark as the "
                              "frame's corners";
            continue;
        }
        double residual = 0.0;
        double centreSpread = 0.0;
        double radiusSpread = 0.0;
        if (points.size() < 20 ||
            !fitCircle(points, circles[lens], residual, centreSpread, radiusSpread) ||
            circles[lens].radius < minimumRadius || circles[lens].radius > maximumRadius) {
            finding.problem = "no image circle in the " + halfName(lens) +
                              " half of the frame: the lit part has no round edge";
            continue;
        }
        started[lens] = true;
    }

    // Rounds of rays, each narrower than the last, the other circle's latest estimate kept
    // clear of.
    for (const double rangeFraction : {0.12, 0.03, 0.01}) {
        for (int lens = 0; lens < 2; ++lens) {
            if (!started[lens]) {
                continue;
            }
            CircleFinding& finding = pair.lens[lens];
            const double range = std::max(3.0, rangeFraction * circles[lens].radius);
            const Circle none;
            RayResult rays =
                castRays(frame, circles[lens], started[1 - lens] ? circles[1 - lens] : none, range,
                         pair.surround);
            finding.raysCast = rays.cast;
            Circle fitted = circles[lens];
            if (rays.points.size() < 3 ||
                !fitCircle(rays.points, fitted, finding.residual, finding.centreUncertainty,
                           finding.radiusUncertainty)) {
                finding.rimPoints = rays.points;
                finding.inliers = 0;
                started[lens] = false;
                finding.problem = "no image circle in the " + halfName(lens) +
                                  " half of the frame: no sharp rim around the lit part";
                continue;
            }
            circles[lens] = fitted;
            finding.rimPoints = rays.points;
            finding.inliers =
                static_cast<int>(std::count_if(rays.points.begin(), rays.points.end(),
                                               [](const RimPoint& p) { return p.inlier; }));
            finding.contrast = median(rays.falls);
        }
    }

    for (int lens = 0; lens < 2; ++lens) {
        CircleFinding& finding = pair.lens[lens];
        if (!started[lens]) {
            continue;
        }
        finding.circle = circles[lens];
        const Circle& c = circles[lens];
        const std::string name =
            "no image circle in the " + halfName(lens) + " half of the frame: ";
        if (finding.raysCast < 60) {
            finding.problem =
                name + "too little of a rim shows (" + std::to_string(finding.raysCast) + " rays)";
        } else if (finding.inliers < finding.raysCast / 2) {
            finding.problem = name + "the rim is unclear, " + std::to_string(finding.inliers) +
                              " of " + std::to_string(finding.raysCast) + " rays agree on it";
        } else if (finding.residual > 1.0) {
            finding.problem = name + "the rim is not round";
        } else if (c.radius < minimumRadius || c.radius > maximumRadius) {
            finding.problem = name + "the rim has an implausible radius";
        } else if (c.centerX < 0.0 || c.centerY < 0.0 || c.centerX > frame.width ||
                   c.centerY > frame.height) {
            finding.problem = name + "the rim's centre lies outside the frame";
        } else {
            finding.found = true;
        }
    }
    return pair;
}
