// Rays cast from a guessed centre across the rim of an image circle, and the falls of the grey
// level found on them: where the lit image ends and the dark surround (or a barrel ring, or a
// flare halo) begins. The circle finder first collects every strong fall on each ray as a
// candidate and lets the rays vote on one circle, then measures the rim point of each ray to a
// fraction of a pixel where the voted circle says it lies. Pure functions of the luminance
// plane, no state.
#ifndef VANTORIX_CALIBRATE_RIMRAYS_H
#define VANTORIX_CALIBRATE_RIMRAYS_H

#include <vector>

#include "LuminancePlane.h"

struct Circle;

// A fall of the grey level outwards along a ray: its position in the plane and its strength,
// the drop over one pixel at the steepest point, in grey levels.
struct RimEdge {
    double x = 0.0;
    double y = 0.0;
    double fall = 0.0;
};

struct RimRay {
    double angle = 0.0;          // radians, from the guessed centre
    std::vector<RimEdge> edges;  // the strongest falls, strongest first
};

// What a ray reads: from `inner` to `outer` times the guessed radius, skipping the parts that
// leave the plane or enter `other` (a circle of radius 0 is no circle), falls of at least
// `minimumFall` grey levels, at most `perRay` of them per ray. Rays that see no such fall are
// still listed (with no edges), so that their number is the share of the rim that could be seen.
struct RimSearch {
    double inner = 0.8;
    double outer = 1.12;
    double minimumFall = 4.0;
    int perRay = 4;
    int rays = 720;
};

std::vector<RimRay> rimCandidates(const LuminancePlane& plane, const Circle& guess,
                                  const Circle& other, const RimSearch& search);

// The rim on each of `rays` rays where `circle` predicts it, within `range` pixels either way:
// the strongest fall there once weighed down by its distance from the prediction, placed where
// the profile crosses halfway between the level read `levelFrom` to `levelTo` pixels inside
// and the darkest level up to `levelTo` outside (a barrel ring may follow a narrow dark gap).
// For the hard edge a lens casts, that crossing is unbiased to a small fraction of a pixel
// once hundreds of rays are averaged by the fit; vignetting and JPEG ringing move it little.
// `cast` counts the rays whose rim and levels lie in the plane and off `other`; each point
// keeps the fall across it.
struct RimMeasure {
    std::vector<RimEdge> points;
    int cast = 0;
};

RimMeasure measureRim(const LuminancePlane& plane, const Circle& circle, const Circle& other,
                      double range, double levelFrom, double levelTo, double minimumFall, int rays);

#endif
