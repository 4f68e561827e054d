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
//
// Those figures are the two-pass pipeline's. The direct pipeline, whose one pass reads the
// camera frame without mipmaps, follows the same rule: sustained and end to end frames per
// second (timed as scripts/compare.sh does, EGL road, taskset and LP_NUM_THREADS below 15
// cores; medians of 3 rounds, clips of 60 frames at 3840x1920 and 120 at 1920x960), for 1, 2,
// 3, 4 engines:
//   15 cores  3840x1920  58.5/46.6  64.8/50.1  64.6/49.4  73.9/50.3
//             1920x960   230/175    261/187    246/178    240/172
//    8 cores  3840x1920  34.9/30.5  35.3/30.7  36.7/30.8  40.0/31.4
//             1920x960   141/123    165/137    176/139    170/137
//    4 cores  3840x1920  19.0/17.6  20.8/19.3  21.2/19.0  20.0/18.4
//             1920x960   81/71      86/78      82/75      92/77
//    2 cores  3840x1920  12.1/11.3  12.0/11.3  11.6/10.5  11.1/10.3
//             1920x960   42/45      46/42      46/43      43/41
//
// Memory: the largest resident size of the tool with 1, 2, 4 and 8 engines over raw streams
// (GNU time's %M; Mesa llvmpipe, 15 cores), growing by this much per engine:
//                       GLFW window   EGL, no window
//   960x480 blended        38 MB         19 MB
//   1920x960 blended      118 MB         47 MB
//   1920x960 separate     209 MB
//   3840x1920 blended     444 MB        160 MB
// The GLFW road's multisampled window is the larger, so its figures make the model: 10 MB, 10
// bytes a frame pixel, 50 bytes a panorama pixel (within 3 % of each figure above).
//
// Those figures were measured before the library's lock on renderers that race (Mesa's
// llvmpipe before 23.1.6): behind it the engines draw one at a time, the tool's reading and
// writing already overlap one engine's drawing, and more engines only hold more memory, so
// there the count is one. The cpu pipeline's one engine spreads every frame over the usable
// cores with threads of its own; a second one would only share them.
#include "EngineCount.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "UsableCores.h"

namespace {

constexpr int kMostEnginesForLargeFrames = 4;
constexpr int kMostEnginesForSmallFrames = 3;
// Camera frame and panorama together up to this many pixels count as small: 960x480 in and
// out is 0.9 million, 1920x960 3.7 million.
constexpr double kSmallFramePixels = 1.0e6;

constexpr int64_t kEngineBaseBytes = 10LL << 20;
constexpr int64_t kBytesPerFramePixel = 10;
constexpr int64_t kBytesPerPanoramaPixel = 50;
// The engines may take this share of the memory available: the rest of the machine, the video
// codecs and the tool's own buffers need some too.
constexpr int64_t kShareNumerator = 3;
constexpr int64_t kShareDenominator = 4;

// A number from a file of one value ("max" and the like count as none); -1 when there is none.
int64_t numberInFile(const char* path) {
    std::ifstream file(path);
    int64_t value = -1;
    if (!(file >> value) || value < 0) {
        return -1;
    }
    return value;
}

// MemAvailable from /proc/meminfo in bytes; -1 when it cannot be read.
int64_t memAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kibibytes = 0;
    std::string unit;
    while (meminfo >> key >> kibibytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") {
            return kibibytes * 1024;
        }
    }
    return -1;
}

// What the process's cgroup (version 2) still allows; -1 without a limit.
int64_t cgroupRoom() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const int64_t limit = numberInFile((folder + "/memory.max").c_str());
        const int64_t used = numberInFile((folder + "/memory.current").c_str());
        if (limit < 0 || used < 0) {
            return -1;
        }
        return std::max<int64_t>(0, limit - used);
    }
    return -1;
}

}  // namespace

int defaultEngineCount(unsigned cores, int frameWidth, int frameHeight, int panoramaWidth,
                       int panoramaHeight, Vantorix::Pipeline pipeline, bool enginesTakeTurns) {
    if (pipeline == Vantorix::Cpu || enginesTakeTurns) {
        return 1;
    }
    const int knownCores = cores == 0 ? 2 : static_cast<int>(std::min(cores, 1024u));
    const double pixels = static_cast<double>(frameWidth) * frameHeight +
                          static_cast<double>(panoramaWidth) * panoramaHeight;
    const int engines = pixels <= kSmallFramePixels
                            ? std::min(kMostEnginesForSmallFrames, knownCores / 4 + 2)
                            : std::min(kMostEnginesForLargeFrames, knownCores / 4 + 1);
    return std::max(1, std::min(engines, knownCores));
}

int defaultEngineCount(int frameWidth, int frameHeight, int panoramaWidth, int panoramaHeight,
                       Vantorix::Pipeline pipeline, bool enginesTakeTurns) {
    return defaultEngineCount(usableCores(), frameWidth, frameHeight, panoramaWidth, panoramaHeight,
                              pipeline, enginesTakeTurns);
}

int64_t engineFootprintBytes(int frameWidth, int frameHeight, int panoramaWidth,
                             int panoramaHeight) {
    return kEngineBaseBytes + kBytesPerFramePixel * frameWidth * frameHeight +
           kBytesPerPanoramaPixel * panoramaWidth * panoramaHeight;
}

int enginesMemoryAllows(int64_t availableBytes, int frameWidth, int frameHeight, int panoramaWidth,
                        int panoramaHeight) {
    const int64_t footprint =
        engineFootprintBytes(frameWidth, frameHeight, panoramaWidth, panoramaHeight);
    const int64_t engines = availableBytes / kShareDenominator * kShareNumerator / footprint;
    return static_cast<int>(std::clamp<int64_t>(engines, 1, 1 << 20));
}

int64_t availableMemoryBytes() {
    const int64_t system = memAvailable();
    const int64_t cgroup = cgroupRoom();
    if (system < 0) {
        return std::max<int64_t>(0, cgroup);
    }
    return cgroup < 0 ? system : std::min(system, cgroup);
}
