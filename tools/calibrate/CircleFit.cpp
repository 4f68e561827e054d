// The robust fit is Gauss-Newton on the geometric distances of the points from the circle,
// each step reweighted by Tukey's biweight, after a few reweighted algebraic circles have
// taken it near the majority of the points; Eigen solves the 3 x 3 normal equations.
#include "CircleFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include "CircleConsensus.h"
#include "RimRays.h"
#include "Median.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTukey = 4.685;

// Solves the symmetric 3 x 3 system a x = b; false when it is singular.
bool solve3(const Eigen::Matrix3d& a, const Eigen::Vector3d& b, Eigen::Vector3d& x) {
    const Eigen::FullPivLU<Eigen::Matrix3d> lu(a);
    if (!lu.isInvertible()) {
        return false;
    }
    x = lu.solve(b);
    return x.allFinite();
}

// Algebraic circle through weighted points: x^2 + y^2 + D x + E y + F = 0 in least squares.
bool algebraicCircle(const std::vector<RimPoint>& points, const std::vector<double>& weights,
                     Circle& circle) {
    Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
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
        const Eigen::Vector3d row(x, y, 1.0);
        a += weights[i] * row * row.transpose();
        b += weights[i] * -(x * x + y * y) * row;
    }
    Eigen::Vector3d solution;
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

std::string halfName(int lens) { return lens == 0 ? "left" : "right"; }

// Circles are found on a copy of the frame at most this wide, then measured on the frame.
constexpr int kWorkingWidth = 1400;
// Limits as shares of the radius: a fall agrees with a circle within 0.8 % of its radius;
// the voted circle's centre may lie within a fifth of the first circle's radius of it.
constexpr double kAgreement = 0.008;
constexpr double kDrift = 0.2;
// A circle is accepted when half the rays that show a rim near it agree with it, and
// those cover 30 % of the rim it has in the frame (a dark scene or a finger hides the rest),
// and their residual is at most 0.25 % of its radius or 1.5 pixels of the working copy,
// whichever is larger: JPEG's 8 x 8 blocks at its lowest qualities leave small rims that
// ragged.
constexpr double kSeenShareNeeded = 0.5;
constexpr double kShareNeeded = 0.3;
constexpr double kNearShare = 0.15;
constexpr double kResidualShare = 0.0025;
constexpr double kSmallestResidualLimit = 1.5;
constexpr double kRimBlurShare = 1.0 / 500.0;  // the width of a rim's blur, about
const char* const kAdvice =
    "; the report (--report) draws the rim points and this circle: a frame whose rims are lit "
    "all round, with nothing over them, or several frames (-i more than once) can do better";

struct WorkingCopy {
    LuminancePlane plane;     // the frame shrunk, where the rims are measured
    LuminancePlane smoothed;  // and smoothed, where the falls vote on a circle
    double shrink = 1.0;      // frame pixels per pixel of the copy
};

// The frame shrunk by a power of two to at most kWorkingWidth across (OpenCV's area averaging
// of whole blocks; a last partial block is left out), and a smoothed copy of that, so that
// JPEG blocks and sensor noise make no falls of their own. A frame scaled up looks the same
// as the original once shrunk, so every size is measured alike.
WorkingCopy workingCopy(const LuminancePlane& frame) {
    int shrink = 1;
    while (frame.width / shrink > kWorkingWidth) {
        shrink *= 2;
    }
    WorkingCopy work;
    work.shrink = shrink;
    LuminancePlane& plane = work.plane;
    plane.width = std::max(1, frame.width / shrink);
    plane.height = std::max(1, frame.height / shrink);
    plane.values.resize(static_cast<size_t>(plane.width) * plane.height);
    const cv::Mat source(frame.height, frame.width, CV_32F,
                         const_cast<float*>(frame.values.data()));
    cv::Mat target(plane.height, plane.width, CV_32F, plane.values.data());
    const cv::Mat blocks = source(cv::Rect(0, 0, std::min(frame.width, plane.width * shrink),
                                           std::min(frame.height, plane.height * shrink)));
    if (shrink > 1) {
        cv::resize(blocks, target, target.size(), 0.0, 0.0, cv::INTER_AREA);
    } else {
        blocks.copyTo(target);
    }
    work.smoothed = plane;
    cv::Mat smoothed(plane.height, plane.width, CV_32F, work.smoothed.values.data());
    cv::GaussianBlur(target, smoothed, cv::Size(0, 0), 0.8, 0.8, cv::BORDER_REPLICATE);
    return work;
}

// The rim measured where `circle` predicts it, twice, the second time in a narrower range
// about the first fit; the finding keeps the last fit, also when it is not good enough, as
// the candidate. All in the plane's pixels.
void measureCircle(const LuminancePlane& plane, const Circle& circle, const Circle& other,
                   const Surround& surround, CircleFinding& finding) {
    const double blur = std::max(1.0, kRimBlurShare * circle.radius);
    const double minimumFall = std::max(4.0, 4.0 * surround.noise);
    const int rays = std::clamp(static_cast<int>(2.0 * kPi * circle.radius / 1.5), 180, 1440);
    Circle current = circle;
    double range = std::max(3.0 * blur, 1.5 * kAgreement * circle.radius);
    for (int round = 0; round < 2; ++round) {
        const RimMeasure rim =
            measureRim(plane, current, other, range, 2.0 * blur, 5.0 * blur, minimumFall, rays);
        std::vector<RimPoint> points;
        std::vector<double> falls;
        for (const RimEdge& edge : rim.points) {
            points.push_back({edge.x, edge.y, false});
            falls.push_back(edge.fall);
        }
        finding.raysCast = rim.cast;
        Circle fitted = current;
        double residual = 0.0;
        double centreSpread = 0.0;
        double radiusSpread = 0.0;
        if (!fitCircle(points, fitted, residual, centreSpread, radiusSpread)) {
            finding.rimPoints = points;
            return;
        }
        current = fitted;
        finding.circle = fitted;
        finding.haveCandidate = true;
        finding.rimPoints = points;
        finding.residual = residual;
        finding.centreUncertainty = centreSpread;
        finding.radiusUncertainty = radiusSpread;
        finding.inliers = static_cast<int>(std::count_if(
            points.begin(), points.end(), [](const RimPoint& p) { return p.inlier; }));
        finding.contrast = median(falls);
        finding.agreeingShare =
            rim.cast > 0 ? static_cast<double>(finding.inliers) / rim.cast : 0.0;
        finding.residualLimit = std::max(kSmallestResidualLimit, kResidualShare * fitted.radius);
        // The second round looks only as far from the fitted circle as most rim points lie,
        // so that a scene edge just inside the rim is not taken for it.
        range = std::max(1.5 * blur, 3.0 * robustScale(points, fitted));
    }
}

// The spread of the grey level round a circle, as a robust standard deviation; the points off
// the plane are left out.
double spreadRound(const LuminancePlane& plane, const Circle& circle) {
    std::vector<double> values;
    for (int k = 0; k < 360; ++k) {
        const double angle = 2.0 * kPi * k / 360.0;
        double value = 0.0;
        if (plane.sample(circle.centerX + circle.radius * std::cos(angle),
                         circle.centerY + circle.radius * std::sin(angle), value)) {
            values.push_back(value);
        }
    }
    const double middle = median(values);
    for (double& value : values) {
        value = std::fabs(value - middle);
    }
    return 1.4826 * median(values);
}

// Whether the band between two nested circles is a plain ring: its level varies round it less
// than half as much as the level just inside the inner one.
bool plainRingBetween(const LuminancePlane& plane, const Circle& inner, const Circle& outer,
                      double tolerance) {
    const Circle band{0.5 * (inner.centerX + outer.centerX), 0.5 * (inner.centerY + outer.centerY),
                      0.5 * (inner.radius + outer.radius)};
    double scene = 0.0;
    for (const double depth : {3.0, 6.0}) {
        scene = std::max(scene, spreadRound(plane, {inner.centerX, inner.centerY,
                                                    inner.radius - depth * tolerance}));
    }
    return spreadRound(plane, band) < 0.5 * scene;
}

// The rays that show a rim near `circle` (a fall at least half as strong as the median fall on
// the circle, within 15 % of its radius), and those of them that have one on it: a rim that is
// not round shows on many rays, off the circle, while a dark part of the scene or a finger
// shows no rim at all.
void countSeenRims(const std::vector<RimRay>& rays, const Circle& circle, double tolerance,
                   CircleFinding& finding) {
    const auto off = [&circle](const RimEdge& edge) {
        return std::fabs(std::hypot(edge.x - circle.centerX, edge.y - circle.centerY) -
                         circle.radius);
    };
    std::vector<double> onCircle;
    for (const RimRay& ray : rays) {
        for (const RimEdge& edge : ray.edges) {
            if (off(edge) <= tolerance) {
                onCircle.push_back(edge.fall);
                break;
            }
        }
    }
    const double strong = 0.5 * median(onCircle);
    finding.rimsSeen = 0;
    finding.seenAgreeing = 0;
    for (const RimRay& ray : rays) {
        bool on = false;
        bool near = false;
        for (const RimEdge& edge : ray.edges) {
            on = on || off(edge) <= tolerance;
            near = near || (edge.fall >= strong && off(edge) <= kNearShare * circle.radius);
        }
        finding.rimsSeen += on || near ? 1 : 0;
        finding.seenAgreeing += on ? 1 : 0;
    }
}

// A finding measured on the working copy, in the frame's pixels.
void toFrame(CircleFinding& finding, double shrink) {
    finding.circle = {finding.circle.centerX * shrink, finding.circle.centerY * shrink,
                      finding.circle.radius * shrink};
    for (RimPoint& point : finding.rimPoints) {
        point.x *= shrink;
        point.y *= shrink;
    }
    finding.residual *= shrink;
    finding.residualLimit *= shrink;
    finding.centreUncertainty *= shrink;
    finding.radiusUncertainty *= shrink;
}

std::string candidateText(const CircleFinding& finding) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "the best rim found (centre %.1f %.1f, radius %.1f px) agrees with %d of the %d "
                  "rays that show a rim (%.0f %% needed), %.0f %% of its rim in the frame (%.0f "
                  "%% needed), with a residual of %.2f px (%.2f px allowed)",
                  finding.circle.centerX, finding.circle.centerY, finding.circle.radius,
                  finding.seenAgreeing, finding.rimsSeen, 100.0 * kSeenShareNeeded,
                  100.0 * finding.agreeingShare, 100.0 * kShareNeeded, finding.residual,
                  finding.residualLimit);
    return text;
}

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
    // The Jacobian of a point's distance from the circle with respect to (x, y, r).
    const auto jacobian = [&circle](const RimPoint& point, double& distance) {
        const double dx = point.x - circle.centerX;
        const double dy = point.y - circle.centerY;
        distance = std::hypot(dx, dy);
        return Eigen::Vector3d(-dx / distance, -dy / distance, -1.0);
    };
    double scale = robustScale(points, circle);
    for (int step = 0; step < 50; ++step) {
        Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
        Eigen::Vector3d b = Eigen::Vector3d::Zero();
        for (const RimPoint& point : points) {
            double d = 0.0;
            const Eigen::Vector3d j = jacobian(point, d);
            if (!(d > 0.0)) {
                continue;
            }
            const double e = d - circle.radius;
            const double w = tukeyWeight(e, scale);
            a += w * j * j.transpose();
            b -= w * e * j;
        }
        Eigen::Vector3d delta;
        if (!solve3(a, b, delta)) {
            return false;
        }
        circle.centerX += delta[0];
        circle.centerY += delta[1];
        circle.radius += delta[2];
        scale = robustScale(points, circle);
        if (delta.lpNorm<1>() < 1e-6) {
            break;
        }
    }
    if (!(circle.radius > 0.0)) {
        return false;
    }
    // Inliers, their residual and the spread of the fit from the normal equations.
    Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
    double sum = 0.0;
    int count = 0;
    for (RimPoint& point : points) {
        const double e = distanceFrom(point, circle);
        point.inlier = std::fabs(e) < kTukey * scale;
        double d = 0.0;
        const Eigen::Vector3d j = jacobian(point, d);
        if (!point.inlier || !(d > 0.0)) {
            continue;
        }
        a += j * j.transpose();
        sum += e * e;
        ++count;
    }
    if (count < 3) {
        return false;
    }
    residual = std::sqrt(sum / count);
    const double variance = count > 3 ? sum / (count - 3) : sum;
    Eigen::Vector3d unitX;
    Eigen::Vector3d unitR;
    if (solve3(a, Eigen::Vector3d::UnitX(), unitX) && solve3(a, Eigen::Vector3d::UnitZ(), unitR)) {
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
    const WorkingCopy work = workingCopy(frame);
    const Surround surround = measureSurround(work.smoothed);
    const float threshold =
        static_cast<float>(surround.level + std::max(8.0, 6.0 * surround.noise));
    const int middle = work.plane.width / 2;
    const double minimumRadius = 0.15 * std::min(work.plane.height, middle);
    const double maximumRadius = 0.9 * std::max(work.plane.height, middle);

    // First circles, one per half, on the working copy.
    Circle circles[2];
    bool started[2] = {false, false};
    for (int lens = 0; lens < 2; ++lens) {
        CircleFinding& finding = pair.lens[lens];
        double litFraction = 0.0;
        std::vector<RimPoint> points =
            outermostLitPixels(work.smoothed, lens == 0 ? 0 : middle,
                               lens == 0 ? middle : work.plane.width, threshold, litFraction);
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

    // The circle the rays agree on, on the working copy; then in the frame's own pixels.
    for (int lens = 0; lens < 2; ++lens) {
        if (!started[lens]) {
            continue;
        }
        const Circle guess = circles[lens];
        RimSearch search;
        search.minimumFall = std::max(3.0, 4.0 * surround.noise);
        search.rays = std::clamp(static_cast<int>(2.0 * kPi * guess.radius / 1.5), 180, 1440);
        const std::vector<RimRay> rays = rimCandidates(work.smoothed, guess, Circle{}, search);
        const double tolerance = std::max(1.0, kAgreement * guess.radius);
        const double smallest = std::max(minimumRadius, search.inner * guess.radius);
        const Consensus consensus = rimConsensus(
            rays, guess, tolerance, smallest, std::min(maximumRadius, search.outer * guess.radius),
            kDrift * guess.radius);
        if (!consensus.found) {
            pair.lens[lens].problem = "no image circle in the " + halfName(lens) +
                                      " half of the frame: no sharp rim around the lit part";
            started[lens] = false;
            continue;
        }
        circles[lens] = consensus.circle;
        // The rim is the innermost of nested circles, when what lies between them is a plain
        // ring and not the scene.
        for (;;) {
            const Consensus inner = innerConsensus(rays, circles[lens], tolerance, smallest);
            if (!inner.found || 2 * inner.agreeing < consensus.agreeing ||
                !plainRingBetween(work.smoothed, inner.circle, circles[lens], tolerance)) {
                break;
            }
            circles[lens] = inner.circle;
        }
        countSeenRims(rays, circles[lens], tolerance, pair.lens[lens]);
    }
    for (int lens = 0; lens < 2; ++lens) {
        if (started[lens]) {
            measureCircle(work.plane, circles[lens],
                          started[1 - lens] ? circles[1 - lens] : Circle{},
                          measureSurround(work.plane), pair.lens[lens]);
            toFrame(pair.lens[lens], work.shrink);
        }
    }

    for (int lens = 0; lens < 2; ++lens) {
        CircleFinding& finding = pair.lens[lens];
        if (!started[lens] || !finding.haveCandidate) {
            if (started[lens]) {
                finding.problem = "no image circle in the " + halfName(lens) +
                                  " half of the frame: no sharp rim around the lit part";
            }
            continue;
        }
        const Circle& c = finding.circle;
        const std::string name =
            "no image circle in the " + halfName(lens) + " half of the frame: ";
        const double scale = work.shrink;
        if (finding.raysCast < 60) {
            finding.problem =
                name + "too little of a rim shows (" + std::to_string(finding.raysCast) + " rays)";
        } else if (finding.seenAgreeing < kSeenShareNeeded * finding.rimsSeen ||
                   finding.agreeingShare < kShareNeeded ||
                   finding.residual > finding.residualLimit) {
            finding.problem = name + candidateText(finding) + kAdvice;
        } else if (c.radius < minimumRadius * scale || c.radius > maximumRadius * scale) {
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
