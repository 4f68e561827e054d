// What real lenses show round their image circles, painted onto a simulated camera's frame:
// a lens-barrel ring outside the rim (a dark gap, then a grey band with a soft outer edge), a
// flare halo that fades outwards from part of the rim, a finger that darkens part of the rim
// from the inside, and a bright streak that crosses the rim. The circles themselves stay where
// the calibration puts them: they are the truth a circle finder must still find.
#ifndef VANTORIX_TESTS_TOOLS_LENSSURROUND_H
#define VANTORIX_TESTS_TOOLS_LENSSURROUND_H

#include "Calibration.h"
#include "Image.h"

// Widths are shares of each circle's radius; angles are degrees in the frame, clockwise from
// the right (the image's y grows downwards), a sector [from, to] per lens, the same for both.
struct LensSurround {
    double surround = 0.0;   // grey level outside the circles, as the camera case has it
    double ringGap = 0.0;    // dark gap between the rim and the ring
    double ringWidth = 0.0;  // 0: no ring
    double ringLevel = 0.0;
    double haloLevel = 0.0;  // brightness added just outside the rim; 0: no halo
    double haloWidth = 0.0;  // over which the halo falls to 1/e
    double haloFrom = 0.0;
    double haloTo = 0.0;
    double fingerFrom = 0.0;  // the rim darkened to the surround's level from inside
    double fingerTo = 0.0;
    double fingerDepth = 0.0;  // how far in the finger reaches; 0: no finger
    double streakAt = 0.0;     // a bright streak 3 degrees wide, from 0.9 to 1.1 radii
    bool streak = false;
};

Image withLensSurround(const Image& frame, const vantorix::Calibration& calibration,
                       const LensSurround& look);

#endif
