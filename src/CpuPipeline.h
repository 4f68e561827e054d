// The Cpu pipeline: render draws the same output as the direct pipeline (the lens layout,
// blend band and curve, Separate fades, view rotation, bilinear reads at full size) on the
// processor alone, with no OpenGL context. setData copies the camera frame into the
// renderer's own buffer; render makes the view's grid when the rotation has changed since
// the last frame and draws the output rows straight into the host's buffer, bands of rows
// spread over the renderer's threads. Everything a frame needs is allocated when the renderer
// is made, at initRenderer.
#ifndef VANTORIX_CPUPIPELINE_H
#define VANTORIX_CPUPIPELINE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "CpuRows.h"
#include "CpuThreads.h"
#include "CpuView.h"
#include "DirectLookup.h"
#include "ExposureGains.h"
#include "ExposureMatch.h"
#include "Mat4.h"

namespace vantorix {

// The largest frame the renderer takes: positions into its copy are 32-bit.
constexpr int64_t kLargestCpuFrameBytes = int64_t{1} << 30;
// The longest side of a frame or panorama it takes, as the windows of the GLFW road: frame
// positions in fixed point stay far inside 32 bits.
constexpr int32_t kLargestCpuSide = 65535;

class CpuPipeline {
public:
    // Throws (std::bad_alloc, std::system_error) when its memory or threads cannot be had.
    CpuPipeline(const DirectLayout& layout, const LensCircles& circles, int32_t frameWidth,
                int32_t frameHeight, bool separate, const SeparateFade& fade, int threads);

    // Copies the pixel bytes of one camera frame (never the filler at the end of a row), with
    // each lens's gains applied to its pixels as the OpenGL pipelines apply them to their
    // camera texture (ExposureGains.h); with measure, also measures the frame's overlap
    // (overlap) into pendingMeasurement, on the same threads.
    void setFrame(const uint8_t* frame, const LensGains& gains, bool measure = false);
    // Draws the last frame under rotation into output (the output's row layout, filler not
    // written).
    void render(const Mat4& rotation, uint8_t* output);

    int threadCount() const { return threads.count(); }
    // Exposure matching: the measurement of the frame before, handed to the control at the
    // next frame as the OpenGL pipelines read theirs a frame late (the first one at once).
    OverlapStatistics pendingMeasurement;
    bool measurementPending = false;
    // The overlap's sample points, made at the first frame that is matched or has a fall-off.
    OverlapSamples overlap;
    bool overlapMade = false;
    // The lenses' rims, for a fall-off: the runs are made again with them.
    void setRims(const LensRims& rims);
    // The bytes the renderer holds for its frame, tables and grid.
    size_t bufferBytes() const;

    // Which kernel draws the rows: the fastest the processor runs unless a test asks for
    // another.
    CpuKernel kernel = fastestCpuKernel();

private:
    void turnGrid(const Mat4& rotation);

    DirectLookup lookup;
    CpuView view;
    LensCircles circles;
    // Which lens each frame pixel belongs to, made by the first frame that has gains.
    LensRuns lensRuns;
    bool lensRunsMade = false;
    // The gain tables of the gains they were made for.
    LensGains tablesOf;
    GainTables tables{};
    std::vector<uint8_t> frame;
    std::vector<int32_t> scratch;         // one row's positions per thread
    std::vector<float> directionScratch;  // two node rows' directions per thread, for the marks
    bool gridMade = false;
    CpuThreads threads;
};

}  // namespace vantorix

#endif
