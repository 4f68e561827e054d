// The direct pipeline against the CPU model of the camera (PanoramaModel), which knows nothing
// of lookups or meshes: under the identity and under view rotations, in both render types, the
// output is the model at every opaque pixel to within about a level. And the handle's choice of
// pipeline: taken at initRenderer, kept until the next one; a new rotation every frame is drawn
// as the rotation of that frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GlTestFrames.h"
#include "ModelCases.h"
#include "PanoramaModel.h"
#include "Vantorix.h"
#include "ViewTurn.h"

namespace {

namespace pm = panorama_model;

// Tolerances in colour levels. Opaque pixels: the output rounds once (0.5); the camera frame is
// read bilinearly from its full-size level, within about 0.1 of the exact value; the
// lookup holds each lens's camera coordinate in single precision at texels a degree or so
// apart and is filtered linearly between them, which errs by well under a hundredth of a frame
// pixel on these smooth lens maps, under 0.05 level at the frames' 2 levels per pixel. A shift
// of a third of a pixel anywhere costs about 0.7 level more. Inside bands and fades the weights
// come from the lookup's 16-bit texels, filtered linearly: where the blend curve is steep that
// errs by a few hundredths of the colours' difference.
constexpr double kOpaqueTolerance = 1.0;
constexpr double kPartialTolerance = 6.0;

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;

using pm::Angles;
using pm::dualFisheyeCamera;

BgrFrame renderOnce(Vantorix& handle, BgrFrame& frame, const pm::Panorama& model) {
    BgrFrame output(model.outputWidth, model.outputHeight);
    handle.setData(frame.data());
    handle.render(output.data());
    return output;
}

class DirectModelTest : public ::testing::TestWithParam<pm::ModelCase> {};

TEST_P(DirectModelTest, OutputMatchesTheCameraModel) {
    pm::expectMatchesModel(GetParam(), Vantorix::Direct, kOpaqueTolerance, kPartialTolerance);
}

INSTANTIATE_TEST_SUITE_P(DirectPipeline, DirectModelTest, ::testing::ValuesIn(pm::layoutCases()),
                         pm::modelCaseName);

// The direct output is not the two-pass output (no intermediate panorama to resample), so the
// pipeline a handle draws with shows in its bytes under a view rotation that is not a whole
// number of pixels. The choice is taken at initRenderer and kept until the next one.
TEST(DirectPipeline, ChoiceTakesEffectAtTheNextInitRenderer) {
    constexpr int kPanoramaHeight = 48;
    const pm::Camera camera = dualFisheyeCamera(4, {}, {}, 0);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    const pm::Panorama model(camera, kPanoramaHeight, false);
    const View tilted{13, 7, -3};
    auto draw = [&](Vantorix::Pipeline first, bool changeAfterInit, Vantorix::Pipeline second) {
        Vantorix handle(camera.calibrationString().c_str(), kPanoramaHeight, kFrameWidth,
                        kFrameHeight, Vantorix::Blended);
        handle.setPipeline(first);
        EXPECT_TRUE(handle.initRenderer(0, nullptr));
        if (changeAfterInit) {
            handle.setPipeline(second);
        }
        setView(handle, tilted);
        std::vector<uint8_t> bytes = renderOnce(handle, frame, model).bytes;
        if (changeAfterInit) {
            // The next initRenderer takes the new choice (and resets the view to the identity).
            EXPECT_TRUE(handle.initRenderer(0, nullptr));
            setView(handle, tilted);
            bytes = renderOnce(handle, frame, model).bytes;
        }
        handle.deInitRenderer();
        return bytes;
    };
    const std::vector<uint8_t> twoPass = draw(Vantorix::TwoPass, false, Vantorix::TwoPass);
    const std::vector<uint8_t> direct = draw(Vantorix::Direct, false, Vantorix::Direct);
    EXPECT_NE(twoPass, direct);
    // A handle that never chose draws two passes.
    Vantorix plain(camera.calibrationString().c_str(), kPanoramaHeight, kFrameWidth, kFrameHeight,
                   Vantorix::Blended);
    ASSERT_TRUE(plain.initRenderer(0, nullptr));
    setView(plain, tilted);
    EXPECT_EQ(renderOnce(plain, frame, model).bytes, twoPass);
    plain.deInitRenderer();
    // Changed after initRenderer: the first frames keep the old pipeline, the next
    // initRenderer draws with the new one.
    EXPECT_EQ(draw(Vantorix::TwoPass, true, Vantorix::Direct), direct);
    EXPECT_EQ(draw(Vantorix::Direct, true, Vantorix::TwoPass), twoPass);
}

// A stabiliser sends a new rotation with every frame: each frame is drawn under its own
// rotation, the same bytes as a handle that was given only that rotation.
TEST(DirectPipeline, NewRotationEveryFrameDrawsEachFramesOwn) {
    constexpr int kPanoramaHeight = 48;
    const pm::Camera camera = dualFisheyeCamera(5, {2, -1, 3}, {-2, 3, -4}, 2);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    const pm::Panorama model(camera, kPanoramaHeight, false);
    auto handleFor = [&] {
        auto handle =
            std::make_unique<Vantorix>(camera.calibrationString().c_str(), kPanoramaHeight,
                                       kFrameWidth, kFrameHeight, Vantorix::Blended);
        handle->setPipeline(Vantorix::Direct);
        EXPECT_TRUE(handle->initRenderer(0, nullptr));
        return handle;
    };
    const std::unique_ptr<Vantorix> streaming = handleFor();
    const View views[] = {{1.5, 0.3, -0.2}, {1.7, 0.1, 0.4}, {}, {-2.2, 0.6, 0.1}};
    std::vector<std::vector<uint8_t>> streamed;
    for (const View& view : views) {
        setView(*streaming, view);
        streamed.push_back(renderOnce(*streaming, frame, model).bytes);
    }
    streaming->deInitRenderer();
    for (size_t i = 0; i < streamed.size(); ++i) {
        const std::unique_ptr<Vantorix> single = handleFor();
        setView(*single, views[i]);
        EXPECT_EQ(renderOnce(*single, frame, model).bytes, streamed[i]) << "frame " << i;
        single->deInitRenderer();
        if (i > 0) {
            EXPECT_NE(streamed[i], streamed[i - 1]) << "frame " << i;
        }
    }
}

}  // namespace
