/*
 * Runs one frame through a Vantorix handle from start to end while the output is captured, and
 * turns a failed start into a test failure that carries the captured text.
 */
#include "LibraryPanorama.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "CapturedOutput.h"

Image libraryPanorama(const std::string& calibration, const Image& frame, int panoramaHeight,
                      Vantorix::RenderType type, Vantorix::Pipeline pipeline,
                      float (*rotation)[4]) {
    CapturedOutput log;
    Vantorix stitcher(calibration.c_str(), panoramaHeight, frame.width, frame.height, type);
    stitcher.setPipeline(pipeline);
    const bool started = stitcher.initRenderer(0, nullptr);
    const int rows = type == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight;
    Image panorama = makeImage(2 * panoramaHeight, rows);
    // Made before the start is checked, so a failed start still returns an image of the expected
    // size.
    if (started) {
        if (rotation != nullptr) {
            stitcher.updateRotation(rotation);
        }
        stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
        stitcher.render(panorama.pixels.data());
    }
    // Ended before the log is finished, so the text includes what the ending prints.
    stitcher.deInitRenderer();
    const std::string text = log.finish();
    EXPECT_TRUE(started) << text;
    return panorama;
}
