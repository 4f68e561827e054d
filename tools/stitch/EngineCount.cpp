// Why these numbers. With Mesa's llvmpipe, the software rasteriser of this machine class, one
// engine already spreads its two passes over every core; what stays on the engine's own
// thread is the upload of the frame and the readback of the panorama, and the rasteriser
// waits meanwhile. A second engine fills those gaps, a few more fill what is left, and beyond
// that the engines only compete for the cores (each 3840x1920 engine also holds some 400 MiB
// and takes 0.7 s to start). Small frames give each pass too few tiles to feed many
// rasteriser threads per engine, and more engines then only add thread wake-ups. Sustained
// frames per second measured with scripts/compare.sh and the tool, for 1, 2, 3, 4, 8 engines:
//   15 cores  3840x1920 blended        11.1  17.5  17.8  18.4  14.9
//             3840x1920 separate        6.1   7.4    -    9.2   7.4
//             1920x960 blended         37.3  55.6  54.3  62.7  62.7
//             960x480 blended          64.0 108.2 109.9  94.0  88.2
// (clips of 40 to 240 frames; eight engines lose most to their own start-up there: over 240
// frames of 3840x1920 four and eight engines both stitch 19 to 20 frames a second)
// and with the tool and the rasteriser held to fewer cores (taskset, LP_NUM_THREADS), for 1,
// 2, 3, 4 engines:
//    8 cores  3840x1920  7.2  9.8  9.3 10.1       960x480  63  88  95  94
//    4 cores  3840x1920  4.6  5.1  5.7  6.3       960x480  49  55  56  59
//    2 cores  3840x1920  3.1  2.6  2.7  3.1       960x480  26  32  32  29
// So: large frames one engine per four cores and one more, at most four; small frames one
// more on few cores, at most three.
#include "EngineCount.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int kMostEnginesForLargeFrames = 4;
constexpr int kMostEnginesForSmallFrames = 3;
// Camera frame and panorama together up to this many pixels count as small: 960x480 in and
// out is 0.9 million, 1920x960 3.7 million.
constexpr double kSmallFramePixels = 1.0e6;

}  // namespace

int defaultEngineCount(unsigned cores, int frameWidth, int frameHeight, int panoramaWidth,
                       int panoramaHeight) {
    const int knownCores = cores == 0 ? 2 : static_cast<int>(std::min(cores, 1024u));
    const double pixels = static_cast<double>(frameWidth) * frameHeight +
                          static_cast<double>(panoramaWidth) * panoramaHeight;
    const int engines = pixels <= kSmallFramePixels
                            ? std::min(kMostEnginesForSmallFrames, knownCores / 4 + 2)
                            : std::min(kMostEnginesForLargeFrames, knownCores / 4 + 1);
    return std::max(1, std::min(engines, knownCores));
}

int defaultEngineCount(int frameWidth, int frameHeight, int panoramaWidth, int panoramaHeight) {
    return defaultEngineCount(std::thread::hardware_concurrency(), frameWidth, frameHeight,
                              panoramaWidth, panoramaHeight);
}
