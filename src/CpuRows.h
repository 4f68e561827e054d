// The Cpu pipeline's inner loop: a band of output rows drawn from the engine's copy of the camera
// frame under a view (CpuView.h). Each pixel takes its turned direction from the column and
// row tables, its weights (Blended, by the azimuth's stand-in) or its fade and lens (Separate)
// from it, each lens's frame position from the grid, and reads the frame bilinearly in fixed
// point, BGR byte by byte. Two kernels give the same bytes: a portable one, and one with AVX2
// that x86 processors which have it take (chosen at run time; the library is built for the
// baseline processor).
#ifndef VANTORIX_CPUROWS_H
#define VANTORIX_CPUROWS_H

#include <cstddef>
#include <cstdint>

#include "CpuView.h"

namespace vantorix {

enum class CpuKernel { portable, avx2 };

// AVX2 where the processor has it, else portable.
CpuKernel fastestCpuKernel();

// Values of scratch memory drawCpuRows needs.
size_t cpuRowScratch(const CpuView& view);

// Draws output rows [fromRow, toRow) (row r at polar angle pi (r + 0.5) / height, at
// output + r * outputStride), three bytes per pixel and nothing past them. frame is the
// engine's copy of the camera frame: frameStride bytes per row and a zeroed row and 16 bytes
// beyond the last, so that reads next to the edge stay inside it. scratch holds
// cpuRowScratch(view) values.
void drawCpuRows(const CpuView& view, const uint8_t* frame, int32_t fromRow, int32_t toRow,
                 int32_t* scratch, uint8_t* output, size_t outputStride, CpuKernel kernel);

}  // namespace vantorix

#endif
