// Work is cut into bands a good deal smaller than a thread's share, so that threads that get
// less of the processor (other processes, other engines) take fewer bands and none holds the
// frame up; a band of output rows is drawn whole by one thread, so the bytes do not depend on
// how many threads there are.
#include "CpuPipeline.h"

#include <algorithm>
#include <cstring>

namespace vantorix {

namespace {

// Bands per thread and frame.
constexpr int kBandsPerThread = 16;

// At least one band, at most one per row: 1080 rows on 4 threads give 64 bands, 20 rows give 20.
int bandCount(int32_t rows, int threads) {
    return std::max(1, std::min<int>(rows, threads * kBandsPerThread));
}

// First row of a band. With band equal to bands it gives rows, so each band ends where the next
// starts and no row is missed or drawn twice: 10 rows in 4 bands start at 0, 2, 5 and 7 and end at
// 10. The product is taken in 64 bits so that it cannot overflow first.
int32_t bandStart(int32_t rows, int bands, int band) {
    return static_cast<int32_t>(static_cast<int64_t>(rows) * band / bands);
}

}  // namespace

// Members are built in the order the class declares them, and this relies on it: view reads
// lookup, and the buffers are sized from view. The frame copy has one row and 16 bytes more than
// the picture because the bilinear read also touches the row below and, in the AVX2 kernel, eight
// bytes from each pixel, even at the last one.
CpuPipeline::CpuPipeline(const DirectLayout& layout, const LensCircles& circles, int32_t frameWidth,
                         int32_t frameHeight, bool separate, const SeparateFade& fade,
                         int threadCount)
    : lookup(layout),
      view(makeCpuView(lookup, layout.outputWidth, layout.outputHeight, frameWidth, frameHeight,
                       separate, fade)),
      circles(circles),
      lensRuns(emptyLensRuns(frameWidth, frameHeight)),
      frame(view.frameStride * (static_cast<size_t>(frameHeight) + 1) + 16, 0),
      scratch(cpuRowScratch(view) *
              static_cast<size_t>(std::clamp(threadCount, 1, kMostCpuThreads))),
      directionScratch(6 * static_cast<size_t>(view.gridColumns) *
                       static_cast<size_t>(std::clamp(threadCount, 1, kMostCpuThreads))),
      threads(threadCount) {
    const int32_t rows = 6 * (view.directionFace + 2);
    const int bands = bandCount(rows, threads.count());
    // No rotation is needed here, so these rows are made once and not again when the view turns.
    auto make = [&](int band, int) {
        makeDirectionRows(view, lookup, bandStart(rows, bands, band),
                          bandStart(rows, bands, band + 1));
    };
    threads.run(bands, make);
}

size_t CpuPipeline::bufferBytes() const {
    return frame.size() + scratch.size() * sizeof(int32_t) + view.grid.size() * sizeof(int32_t) +
           view.directions.size() * sizeof(float) + view.weights.size() * sizeof(uint32_t) +
           (view.columnCos.size() + view.columnSin.size() + view.rowSin.size() +
            view.rowCos.size() + view.fadeTable.size()) *
               sizeof(float);
}

void CpuPipeline::setFrame(const uint8_t* source, const LensGains& gains, bool measure) {
    const int32_t rows = view.frameHeight;
    const size_t stride = view.frameStride;
    const size_t pixelBytes = static_cast<size_t>(view.frameWidth) * 3;
    const int bands = bandCount(rows, threads.count());
    // The overlap's bins are measured as tasks of their own, taken first, beside the copy.
    const int measureTasks = measure ? std::min(overlap.bins, threads.count()) : 0;
    // Cleared before the tasks start, because they all write to this one measurement, each given
    // its own range of bins.
    if (measure) {
        pendingMeasurement.bins.assign(static_cast<size_t>(overlap.bins), OverlapBin{});
    }
    const bool gained = !gains.isIdentity();
    // The tables must be ready before the threads start, since every band reads them; unchanged
    // gains keep the old ones.
    if (gained && gains != tablesOf) {
        tables = gainTables(gains);
        tablesOf = gains;
    }
    // With gains, a band's bytes are looked up on their way into the copy (one pass).
    auto copy = [&](int task, int) {
        // Measuring reads source, not the copy, so it sees the levels before the gains.
        if (task < measureTasks) {
            const int64_t bins = overlap.bins;
            measureOverlapBins(overlap, source, view.frameWidth, view.frameHeight,
                               static_cast<int>(bins * task / measureTasks),
                               static_cast<int>(bins * (task + 1) / measureTasks),
                               pendingMeasurement);
            return;
        }
        const int band = task - measureTasks;
        const int32_t first = bandStart(rows, bands, band);
        const int32_t last = bandStart(rows, bands, band + 1);
        if (gained) {
            // A band makes the runs of just the rows it is about to use. The flag stays unchanged
            // while the threads run, so all bands decide alike.
            if (!lensRunsMade) {
                makeLensRuns(circles, lensRuns, first, last);
            }
            applyLensGains(tables, lensRuns, source, frame.data(), first, last);
            return;
        }
        for (int32_t row = first; row < last; ++row) {
            const size_t offset = static_cast<size_t>(row) * stride;
            std::memcpy(frame.data() + offset, source + offset, pixelBytes);
        }
    };
    threads.run(bands + measureTasks, copy);
    // A frame without gains makes no runs, so it must not set the flag.
    lensRunsMade = lensRunsMade || gained;
}

// The old runs no longer fit the new circles; the next frame with gains makes them again.
void CpuPipeline::setRims(const LensRims& rims) {
    circles = withRims(circles, rims);
    lensRunsMade = false;
}

void CpuPipeline::turnGrid(const Mat4& rotation) {
    view.rotation = rotation;
    const int32_t rows = view.gridRows;
    const int bands = bandCount(rows, threads.count());
    // Two rows of three floats per grid column. The area is picked by thread, not by band, as
    // there can be more bands than areas.
    const size_t markScratch = 6 * static_cast<size_t>(view.gridColumns);
    auto turn = [&](int band, int thread) {
        const int32_t first = bandStart(rows, bands, band);
        const int32_t last = bandStart(rows, bands, band + 1);
        turnGridRows(view, first, last);
        markCells(view, first, last,
                  directionScratch.data() + static_cast<size_t>(thread) * markScratch);
    };
    threads.run(bands, turn);
    gridMade = true;
}

void CpuPipeline::render(const Mat4& rotation, uint8_t* output) {
    // The flag covers the first frame, whose rotation could equal the one view starts with. The
    // comparison is bit by bit, so 0 and -0 count as different, which costs only a new grid.
    if (!gridMade ||
        std::memcmp(rotation.elements, view.rotation.elements, sizeof rotation.elements) != 0) {
        turnGrid(rotation);
    }
    const int32_t rows = view.outputHeight;
    // Rows are padded to a multiple of 4 bytes: 5 pixels are 15 bytes, and the stride is 16.
    const size_t stride = (static_cast<size_t>(view.outputWidth) * 3 + 3) / 4 * 4;
    const size_t scratchPerThread = cpuRowScratch(view);
    const int bands = bandCount(rows, threads.count());
    auto draw = [&](int band, int thread) {
        drawCpuRows(view, frame.data(), bandStart(rows, bands, band),
                    bandStart(rows, bands, band + 1),
                    scratch.data() + static_cast<size_t>(thread) * scratchPerThread, output, stride,
                    kernel);
    };
    threads.run(bands, draw);
}

}  // namespace vantorix
