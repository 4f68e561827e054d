// How many engines the video mode runs when the command line does not say: enough to keep the
// cores busy, few enough that they do not fight over them.
#ifndef VANTORIX_STITCH_ENGINECOUNT_H
#define VANTORIX_STITCH_ENGINECOUNT_H

#include <cstdint>

#include "Vantorix.h"

// The engine count for a machine with `cores` hardware threads (0: unknown) stitching frames
// of frameWidth x frameHeight into panoramas of panoramaWidth x panoramaHeight, with either
// OpenGL pipeline. One engine for the cpu pipeline, whose own threads take every core, and
// for OpenGL engines that take turns (a renderer that races, behind the library's lock).
int defaultEngineCount(unsigned cores, int frameWidth, int frameHeight, int panoramaWidth,
                       int panoramaHeight, Vantorix::Pipeline pipeline = Vantorix::Direct,
                       bool enginesTakeTurns = false);

// The same for the cores this process may use (usableCores: its affinity and cgroup limit).
int defaultEngineCount(int frameWidth, int frameHeight, int panoramaWidth, int panoramaHeight,
                       Vantorix::Pipeline pipeline = Vantorix::Direct,
                       bool enginesTakeTurns = false);

// Bytes one more engine holds: its context, textures and hidden window, and its ring slots.
int64_t engineFootprintBytes(int frameWidth, int frameHeight, int panoramaWidth,
                             int panoramaHeight);

// How many engines fit in availableBytes (at least one: a single engine is always tried).
int enginesMemoryAllows(int64_t availableBytes, int frameWidth, int frameHeight, int panoramaWidth,
                        int panoramaHeight);

// The memory this process may still take: /proc/meminfo's MemAvailable, or what the cgroup's
// memory.max leaves when that is less; 0 when neither can be read.
int64_t availableMemoryBytes();

#endif
