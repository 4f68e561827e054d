// The circle that most rays across a rim agree on, among the falls each ray found (see
// RimRays.h): random samples of three rays, a candidate fall chosen on each, give circles; the
// one that the falls of most other rays lie on, weighed by how strong those falls are on their
// ray, wins and is refined by the robust fit. A finger over the rim, a flare halo or a scene
// edge near the rim gives falls that no circle through the others passes, so they are outvoted,
// not averaged in. A fixed seed makes every run of a frame give the same answer.
#ifndef VANTORIX_CALIBRATE_CIRCLECONSENSUS_H
#define VANTORIX_CALIBRATE_CIRCLECONSENSUS_H

#include <vector>

#include "CircleFit.h"
#include "RimRays.h"

struct Consensus {
    bool found = false;
    Circle circle;
    int agreeing = 0;  // rays with a fall on the circle, within the tolerance
};

// `tolerance`: how far, in pixels, a fall may lie from a circle and still agree with it. The
// circle's radius must lie within `smallest` to `largest`, its centre within `drift` of the
// guess's.
Consensus rimConsensus(const std::vector<RimRay>& rays, const Circle& guess, double tolerance,
                       double smallest, double largest, double drift);

// The same among circles nested inside `outer`, with about its centre and up to 15 % smaller:
// a barrel ring with a sharp outer edge all round the image is a circle too, and may reach
// more rays than the image's own rim inside it.
Consensus innerConsensus(const std::vector<RimRay>& rays, const Circle& outer, double tolerance,
                         double smallest);

#endif
