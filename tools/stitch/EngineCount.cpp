// Why these numbers. With Mesa's llvmpipe, the software rasteriser of this machine class, one
// engine already spreads its two passes over every core; what stays on the engine's own
// thread is the upload of the frame and the readback of the panorama, and the rasteriser
// waits meanwhile. A second engine fills those gaps, a few more fill what is left, and beyond
// that the engines only compete for the cores and the memory bus (each 3840x1920 engine also
// holds some 400 MiB). Measured with this tool, frames per second for 1, 2, 3, 4, 6 engines
// (8 and 2 cores: the tool and the rasteriser held to that many with taskset, LP_NUM_THREADS):
//   15 cores  3840x1920:  9.8  13.3  14.6  14.2  13.9     960x480:  57  99   -  110  85
//    8 cores  3840x1920:  7.2   9.8   9.3  10.1   -       960x480:  63  88  95   94  95
//    2 cores  3840x1920:  3.1   2.6   2.7   3.1   -       960x480:  26  32  32   29  29
// So: one engine per four cores and one more, at most four; small frames, whose fixed cost per
// frame weighs more, one more again.
#include "EngineCount.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int kMostDefaultEngines = 4;
// Camera frame and panorama together up to this many pixels count as small: 1920x960 in and
// out is 3.7 million, 3840x1920 is 14.7 million.
constexpr double kSmallFramePixels = 4.0e6;

}  // namespace

int defaultEngineCount(unsigned cores, int frameWidth, int frameHeight, int panoramaWidth,
                       int panoramaHeight) {
    const int knownCores = cores == 0 ? 2 : static_cast<int>(std::min(cores, 1024u));
    const double pixels = static_cast<double>(frameWidth) * frameHeight +
                          static_cast<double>(panoramaWidth) * panoramaHeight;
    const int smallFrameBonus = pixels <= kSmallFramePixels ? 1 : 0;
    const int engines = std::min(kMostDefaultEngines, knownCores / 4 + 1 + smallFrameBonus);
    return std::max(1, std::min(engines, knownCores));
}

int defaultEngineCount(int frameWidth, int frameHeight, int panoramaWidth, int panoramaHeight) {
    return defaultEngineCount(std::thread::hardware_concurrency(), frameWidth, frameHeight,
                              panoramaWidth, panoramaHeight);
}
