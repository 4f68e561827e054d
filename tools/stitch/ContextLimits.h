// The largest camera frame and panorama this machine's OpenGL takes, measured on an engine of
// the smallest sizes, so that sizes beyond them are refused before a picture is decoded, a
// stream is read or a full-size engine is started: the library checks them too, but only once
// its hidden window of the panorama's size exists, which for a panorama beyond the limits
// already costs a second and a gigabyte.
#ifndef VANTORIX_STITCH_CONTEXTLIMITS_H
#define VANTORIX_STITCH_CONTEXTLIMITS_H

#include "LibraryOutput.h"
#include "Stitcher.h"

struct ContextLimits {
    int largestTexture = 0;  // a side of the camera frame's texture
    int largestTarget = 0;   // a side of the panorama: texture and render buffer alike
};

// Throws a ToolFailure (kExitNoRenderer) naming the side that does not fit and the limit.
void checkSizesFit(const ContextLimits& limits, int frameWidth, int frameHeight, int panoramaWidth,
                   int panoramaHeight);

// Sides up to this many pixels fit every context the library can start on (OpenGL 3.3
// contexts offer at least 8192 on every current driver; llvmpipe offers 16384), and even a
// refusal of them by the library at start costs little: they are not measured.
constexpr int kSidesThatAlwaysFit = 4096;

// For settings with a side above kSidesThatAlwaysFit: starts an engine of the smallest sizes
// (its failure to start is the failure the full-size one would have met), reads its context's
// limits and checks the settings' frame and panorama against them.
void checkAgainstContextLimits(const StitchSettings& settings, LibraryOutput& libraryOutput);

#endif
