// Profiles are read bilinearly every half pixel. A fall is the drop over one pixel centred on a
// sample; the candidates of a ray are the local peaks of that drop, placed between samples by a
// parabola through the peak and its neighbours.
#include "RimRays.h"

#include <algorithm>
#include <cmath>

#include "CircleFit.h"
#include "Median.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 0.5;
constexpr int kHalfPixel = 1;  // samples from a sample to the ends of its one-pixel fall

// Whether a position lies well inside the plane and off the other circle.
bool readable(const LuminancePlane& plane, const Circle& other, double x, double y, double margin) {
    if (x < margin || y < margin || x > plane.width - margin || y > plane.height - margin) {
        return false;
    }
    return !(other.radius > 0.0 &&
             std::hypot(x - other.centerX, y - other.centerY) < other.radius + margin);
}

}  // namespace

std::vector<RimRay> rimCandidates(const LuminancePlane& plane, const Circle& guess,
                                  const Circle& other, const RimSearch& search) {
    std::vector<RimRay> rays;
    const double start = search.inner * guess.radius;
    const int samples = static_cast<int>((search.outer - search.inner) * guess.radius / kStep) + 1;
    std::vector<double> profile(static_cast<size_t>(samples));
    std::vector<char> valid(static_cast<size_t>(samples));
    std::vector<double> falls(static_cast<size_t>(samples));
    for (int ray = 0; ray < search.rays; ++ray) {
        const double angle = 2.0 * kPi * (ray + 0.5) / search.rays;
        const double ux = std::cos(angle);
        const double uy = std::sin(angle);
        int readableSamples = 0;
        for (int k = 0; k < samples; ++k) {
            const double s = start + k * kStep;
            const double x = guess.centerX + s * ux;
            const double y = guess.centerY + s * uy;
            valid[k] = readable(plane, other, x, y, 1.0) ? 1 : 0;
            if (valid[k]) {
                plane.sample(x, y, profile[k]);
                ++readableSamples;
            }
        }
        // A ray that cannot reach the outer half of the search has no rim to show.
        if (readableSamples < samples / 2) {
            continue;
        }
        RimRay result;
        result.angle = angle;
        for (int k = 0; k < samples; ++k) {
            falls[k] = 0.0;
            if (k >= kHalfPixel && k + kHalfPixel < samples && valid[k - kHalfPixel] &&
                valid[k + kHalfPixel]) {
                falls[k] = profile[k - kHalfPixel] - profile[k + kHalfPixel];
            }
        }
        for (int k = 1; k + 1 < samples; ++k) {
            if (!(falls[k] >= search.minimumFall && falls[k] >= falls[k - 1] &&
                  falls[k] > falls[k + 1])) {
                continue;
            }
            const double curve = falls[k - 1] - 2.0 * falls[k] + falls[k + 1];
            const double shift =
                curve < 0.0 ? std::clamp(0.5 * (falls[k - 1] - falls[k + 1]) / curve, -0.5, 0.5)
                            : 0.0;
            const double s = start + (k + shift) * kStep;
            result.edges.push_back({guess.centerX + s * ux, guess.centerY + s * uy, falls[k]});
        }
        std::sort(result.edges.begin(), result.edges.end(),
                  [](const RimEdge& a, const RimEdge& b) { return a.fall > b.fall; });
        if (static_cast<int>(result.edges.size()) > search.perRay) {
            result.edges.resize(static_cast<size_t>(search.perRay));
        }
        rays.push_back(std::move(result));
    }
    return rays;
}

RimMeasure measureRim(const LuminancePlane& plane, const Circle& circle, const Circle& other,
                      double range, double levelFrom, double levelTo, double minimumFall,
                      int rays) {
    RimMeasure result;
    const double margin = levelTo + 1.0;
    const int samples = static_cast<int>(2.0 * (range + margin) / kStep) + 1;
    const int firstSearched = static_cast<int>(margin / kStep);
    const int lastSearched = samples - 1 - firstSearched;
    std::vector<double> profile(static_cast<size_t>(samples));
    for (int ray = 0; ray < rays; ++ray) {
        const double angle = 2.0 * kPi * (ray + 0.5) / rays;
        const double ux = std::cos(angle);
        const double uy = std::sin(angle);
        const double start = circle.radius - range - margin;
        const double end = circle.radius + range + margin;
        if (!readable(plane, other, circle.centerX + end * ux, circle.centerY + end * uy, 1.0) ||
            !readable(plane, Circle{}, circle.centerX + start * ux, circle.centerY + start * uy,
                      1.0)) {
            continue;  // the rim is cut by the frame's edge here, or the circles touch
        }
        ++result.cast;
        for (int k = 0; k < samples; ++k) {
            const double s = start + k * kStep;
            plane.sample(circle.centerX + s * ux, circle.centerY + s * uy, profile[k]);
        }
        const auto fallAt = [&](int k) {
            return profile[k - kHalfPixel] - profile[k + kHalfPixel];
        };
        // The peak of the fall that is strongest once weighed down by its distance from the
        // predicted rim: a ring's edge or a halo a few pixels off does not win over the rim.
        int edge = -1;
        double best = 0.0;
        const int centre = samples / 2;
        const double window = range / kStep + 1.0;
        for (int k = std::max(firstSearched, kHalfPixel + 1);
             k <= std::min(lastSearched, samples - kHalfPixel - 2); ++k) {
            const double fall = fallAt(k);
            if (fall < minimumFall || fall < fallAt(k - 1) || fall <= fallAt(k + 1)) {
                continue;
            }
            const double off = (k - centre) / window;
            const double weighed = fall * (1.0 - off * off);
            if (weighed > best) {
                best = weighed;
                edge = k;
            }
        }
        if (edge < 0) {
            continue;
        }
        // Outside, the darkest level near the edge: a barrel ring may follow a narrow dark gap.
        std::vector<double> inside;
        double outsideLevel = profile[edge];
        for (int k = 0; k < samples; ++k) {
            const double offset = (k - edge) * kStep;
            if (offset <= -levelFrom && offset >= -levelTo) {
                inside.push_back(profile[k]);
            } else if (offset >= 0.5 * levelFrom && offset <= levelTo) {
                outsideLevel = std::min(outsideLevel, profile[k]);
            }
        }
        const double insideLevel = median(inside);
        const double fall = insideLevel - outsideLevel;
        if (fall < minimumFall) {
            continue;
        }
        // The halfway crossing nearest the steepest point.
        const double half = 0.5 * (insideLevel + outsideLevel);
        const int reach = static_cast<int>(levelFrom / kStep);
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
        result.points.push_back({circle.centerX + s * ux, circle.centerY + s * uy, fall});
    }
    return result;
}
