// Each ray's vote is its strongest fall on the circle against its strongest fall anywhere, so
// the rim (the strongest fall on most rays) outvotes a concentric ring edge or halo that
// reaches as many rays but more weakly. The three rays of a sample lie at least a twelfth of a
// turn apart, which keeps the circle through them well conditioned.
#include "CircleConsensus.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamples = 600;
constexpr int kRefinements = 4;
constexpr double kNesting = 0.15;  // how far inside a ring's edge the rim is looked for

bool circleThrough(const RimEdge& a, const RimEdge& b, const RimEdge& c, Circle& circle) {
    const double bx = b.x - a.x;
    const double by = b.y - a.y;
    const double cx = c.x - a.x;
    const double cy = c.y - a.y;
    const double d = 2.0 * (bx * cy - by * cx);
    if (!(std::fabs(d) > 1e-9)) {
        return false;
    }
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    const double ox = (cy * b2 - by * c2) / d;
    const double oy = (bx * c2 - cx * b2) / d;
    circle = {a.x + ox, a.y + oy, std::hypot(ox, oy)};
    return true;
}

double offCircle(const RimEdge& edge, const Circle& circle) {
    return std::fabs(std::hypot(edge.x - circle.centerX, edge.y - circle.centerY) - circle.radius);
}

// The fall of `ray` nearest the circle within the tolerance, or none.
const RimEdge* agreeingEdge(const RimRay& ray, const Circle& circle, double tolerance) {
    const RimEdge* best = nullptr;
    double nearest = tolerance;
    for (const RimEdge& edge : ray.edges) {
        const double off = offCircle(edge, circle);
        if (off < nearest) {
            nearest = off;
            best = &edge;
        }
    }
    return best;
}

double support(const std::vector<RimRay>& rays, const Circle& circle, double tolerance) {
    double total = 0.0;
    for (const RimRay& ray : rays) {
        double strongest = 0.0;
        for (const RimEdge& edge : ray.edges) {
            if (offCircle(edge, circle) < tolerance) {
                strongest = std::max(strongest, edge.fall);
            }
        }
        if (strongest > 0.0) {
            total += strongest / ray.edges.front().fall;
        }
    }
    return total;
}

// Where a circle may lie: its radius from `smallest` to `largest`, its centre within `drift`
// of `centre`'s.
struct Bounds {
    Circle centre;
    double smallest = 0.0;
    double largest = 0.0;
    double drift = 0.0;
};

bool plausible(const Circle& circle, const Bounds& bounds) {
    return circle.radius >= bounds.smallest && circle.radius <= bounds.largest &&
           std::hypot(circle.centerX - bounds.centre.centerX,
                      circle.centerY - bounds.centre.centerY) <= bounds.drift;
}

Consensus vote(const std::vector<RimRay>& rays, double tolerance, const Bounds& bounds) {
    Consensus result;
    std::vector<const RimRay*> voters;
    for (const RimRay& ray : rays) {
        if (!ray.edges.empty()) {
            voters.push_back(&ray);
        }
    }
    if (voters.size() < 3) {
        return result;
    }
    std::mt19937 random(0x5eed);
    std::uniform_int_distribution<size_t> pickRay(0, voters.size() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pickEdge = [&](const RimRay& ray) -> const RimEdge& {
        double total = 0.0;
        for (const RimEdge& edge : ray.edges) {
            total += edge.fall;
        }
        double left = unit(random) * total;
        for (const RimEdge& edge : ray.edges) {
            left -= edge.fall;
            if (left <= 0.0) {
                return edge;
            }
        }
        return ray.edges.back();
    };
    double bestVote = 0.0;
    for (int sample = 0; sample < kSamples; ++sample) {
        const RimRay* chosen[3] = {voters[pickRay(random)], voters[pickRay(random)],
                                   voters[pickRay(random)]};
        bool apart = true;
        for (int i = 0; i < 3; ++i) {
            const double gap =
                std::fabs(std::remainder(chosen[i]->angle - chosen[(i + 1) % 3]->angle, 2.0 * kPi));
            apart = apart && gap >= 2.0 * kPi / 12.0;
        }
        Circle circle;
        if (!apart ||
            !circleThrough(pickEdge(*chosen[0]), pickEdge(*chosen[1]), pickEdge(*chosen[2]),
                           circle) ||
            !plausible(circle, bounds)) {
            continue;
        }
        const double score = support(rays, circle, tolerance);
        if (score > bestVote) {
            bestVote = score;
            result.circle = circle;
            result.found = true;
        }
    }
    if (!result.found) {
        return result;
    }
    // The agreeing falls, fitted robustly, then gathered again about the fitted circle.
    for (int round = 0; round < kRefinements; ++round) {
        std::vector<RimPoint> points;
        for (const RimRay& ray : rays) {
            if (const RimEdge* edge = agreeingEdge(ray, result.circle, tolerance)) {
                points.push_back({edge->x, edge->y, false});
            }
        }
        result.agreeing = static_cast<int>(points.size());
        Circle fitted = result.circle;
        double residual = 0.0;
        double centreSpread = 0.0;
        double radiusSpread = 0.0;
        if (!fitCircle(points, fitted, residual, centreSpread, radiusSpread) ||
            !plausible(fitted, bounds)) {
            break;
        }
        result.circle = fitted;
    }
    return result;
}

}  // namespace

Consensus rimConsensus(const std::vector<RimRay>& rays, const Circle& guess, double tolerance,
                       double smallest, double largest, double drift) {
    return vote(rays, tolerance, {guess, smallest, largest, drift});
}

Consensus innerConsensus(const std::vector<RimRay>& rays, const Circle& outer, double tolerance,
                         double smallest) {
    const Bounds inside{outer, std::max(smallest, (1.0 - kNesting) * outer.radius),
                        outer.radius - 3.0 * tolerance, 3.0 * tolerance};
    if (!(inside.largest > inside.smallest)) {
        return {};
    }
    return vote(rays, tolerance, inside);
}
