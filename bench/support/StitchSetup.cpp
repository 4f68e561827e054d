// Sizes of the benchmarked stitches and the synthetic camera frame they upload.
#include "StitchSetup.h"

#include <algorithm>
#include <cmath>

namespace vantorix::bench {

// Rounds up by integer division: a width of 1921 needs 5763 bytes and gets 5764, while 1920 needs
// 5760 and gets no padding. Widening to size_t comes first, so the product is not computed in int.
size_t bgrRowStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

StitchSetup stitchSetup(Vantorix::RenderType renderType, int panoramaHeight) {
    StitchSetup setup;
    setup.renderType = renderType;
    setup.panoramaHeight = panoramaHeight;
    setup.frameWidth = 2 * panoramaHeight;
    setup.frameHeight = panoramaHeight;
    setup.outputWidth = 2 * panoramaHeight;
    // Separate needs twice the rows: at height 1920 its buffer is 3840x3840, or 44236800 bytes,
    // against 22118400 for Blended.
    setup.outputHeight = renderType == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight;
    setup.frameBytes = bgrRowStride(setup.frameWidth) * static_cast<size_t>(setup.frameHeight);
    setup.outputBytes = bgrRowStride(setup.outputWidth) * static_cast<size_t>(setup.outputHeight);
    return setup;
}

double StitchSetup::outputMegapixels() const {
    return static_cast<double>(outputWidth) * static_cast<double>(outputHeight) / 1e6;
}

std::string StitchSetup::label() const {
    return std::string(renderType == Vantorix::Separate ? "Separate " : "Blended ") +
           std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + " -> " +
           std::to_string(outputWidth) + "x" + std::to_string(outputHeight);
}

std::vector<uint8_t> patternedCameraFrame(const StitchSetup& setup) {
    std::vector<uint8_t> frame(setup.frameBytes);
    const size_t stride = bgrRowStride(setup.frameWidth);
    for (size_t row = 0; row < static_cast<size_t>(setup.frameHeight); ++row) {
        for (size_t byte = 0; byte < stride; ++byte) {
            // The cast keeps the low 8 bits: row 1, byte 20 gives 7 ^ 260 = 259, stored as 3. Any
            // row padding is filled too.
            frame[row * stride + byte] = static_cast<uint8_t>((row * 7) ^ (byte * 13));
        }
    }
    return frame;
}

void warmUp(Vantorix& stitcher, std::vector<uint8_t>& frame, std::vector<uint8_t>& panorama) {
    for (int i = 0; i < kWarmUpFrames; ++i) {
        stitcher.setData(frame.data());
        stitcher.render(panorama.data());
    }
}

void turnForFrame(Vantorix& stitcher, int64_t frame) {
    // Runs from 0.001 to 0.991 radians over 100 frames, then starts again; frame 250 gives 0.501.
    // The offset keeps frame 0 from being the identity view.
    const float angle = 0.01f * static_cast<float>(frame % 100) + 0.001f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float matrix[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    stitcher.updateRotation(matrix);
}

bool hasDrawn(const std::vector<uint8_t>& panorama) {
    // Stops at the first nonzero byte; an empty buffer counts as not drawn. A buffer reused
    // without zeroing still reports its earlier picture.
    return std::any_of(panorama.begin(), panorama.end(), [](uint8_t byte) { return byte != 0; });
}

}  // namespace vantorix::bench
