// How many engines the video mode runs when the command line does not say: enough to keep the
// cores busy, few enough that they do not fight over them.
#ifndef VANTORIX_STITCH_ENGINECOUNT_H
#define VANTORIX_STITCH_ENGINECOUNT_H

#include <cstdint>

// The engine count for a machine with `cores` hardware threads (0: unknown) stitching frames
// of frameWidth x frameHeight into panoramas of panoramaWidth x panoramaHeight.
int defaultEngineCount(unsigned cores, int frameWidth, int frameHeight, int panoramaWidth,
                       int panoramaHeight);

// The same for this machine (std::thread::hardware_concurrency).
int defaultEngineCount(int frameWidth, int frameHeight, int panoramaWidth, int panoramaHeight);

#endif
