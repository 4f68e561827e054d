// The table and the comparison of ModelCases.h.
#include "ModelCases.h"

#include "GlTestFrames.h"

namespace panorama_model {

// The last value is the field of view, which calibrationString() writes only for lens types 16 to
// 18; the other cases leave it at 0. BlendedStereographic190NarrowestBand reaches the lower limit
// of familyBandDegrees(): 190 - 180 - 8 - 2 * 1 gives 0, raised to 1 degree.
std::vector<ModelCase> layoutCases() {
    return {
        ModelCase{"BlendedType4", 96, false, 4, {}, {}, 0, {}},
        ModelCase{"BlendedType2TurnedOffCentre", 72, false, 2, {-3, 2, 0}, {5, -4, 5}, 4, {}},
        ModelCase{
            "BlendedType5OddHeightTilted", 65, false, 5, {2, -1, 3}, {-2, 3, -5}, 3, {17, 5, -4}},
        ModelCase{"BlendedType4Steep", 64, false, 4, {}, {}, 0, {-60, 20, 10}},
        ModelCase{"SeparateType4", 64, true, 4, {}, {}, 0, {}},
        ModelCase{"SeparateType5TurnedOffCentre", 48, true, 5, {5, 0, -5}, {0, 5, 4}, 4, {}},
        ModelCase{"SeparateType2Tilted", 64, true, 2, {1, 2, 3}, {-3, -2, -1}, 2, {25, -5, 3}},
        // The fisheye families; the model knows a blended band only for lenses not tilted.
        ModelCase{"BlendedEquidistant200Turned", 96, false, 16, {3, 0, 5}, {-4, 0, -3}, 4, {}, 200},
        ModelCase{"BlendedEquisolid220Tilted", 72, false, 17, {}, {2, 0, 10}, 3, {17, 5, -4}, 220},
        ModelCase{"BlendedStereographic190NarrowestBand", 64, false, 18, {1, 0, 0}, {}, 0, {}, 190},
        ModelCase{"SeparateEquisolid200", 64, true, 17, {5, 0, -5}, {0, 0, 4}, 4, {}, 200},
        ModelCase{"SeparateStereographic220Tilted",
                  64,
                  true,
                  18,
                  {1, 2, 3},
                  {-3, -2, -1},
                  2,
                  {25, -5, 3},
                  220},
    };
}

void expectMatchesModel(const ModelCase& c, Vantorix::Pipeline pipeline, double opaqueTolerance,
                        double partialTolerance) {
    // Half the 512 x 256 calibration frame each way, so an offCentre of 4 moves a circle by 2
    // texels.
    constexpr int kFrameWidth = 256;
    constexpr int kFrameHeight = 128;
    Camera camera = dualFisheyeCamera(c.lensType, c.lens0, c.lens1, c.offCentre);
    // Must be set before the calibration string and the model are made, as both read it from the
    // camera.
    camera.fieldOfView = c.fieldOfView;
    // Blue and green change by 2 levels a texel from 128 at the circle's centre; over its radius
    // of 48 texels they stay within 32 to 224, clear of clamping. Red tells the lenses apart.
    BgrFrame frame = positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth, kFrameHeight,
                    c.separate ? Vantorix::Separate : Vantorix::Blended);
    handle.setPipeline(pipeline);
    // A failure here returns from this function only; the calling test goes on.
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    setView(handle, c.view);
    const Panorama model(camera, c.panoramaHeight, c.separate);
    BgrFrame output(model.outputWidth, model.outputHeight);
    handle.setData(frame.data());
    handle.render(output.data());
    double turn[3][3];
    viewTurn(c.view, turn);
    const Comparison result = compareTurnedWithModel(model, frame, output, turn);
    const int pixels = model.outputWidth * model.outputHeight;
    // Without this bound, a comparison that skipped nearly every pixel could pass with no error
    // found. A blended height of 96 needs 9216 opaque pixels of 18432.
    EXPECT_GE(result.opaque, pixels / 2) << result.skipped << " skipped";
    EXPECT_LE(result.largestOpaqueError, opaqueTolerance) << result.worstOpaque;
    EXPECT_LE(result.largestPartialError, partialTolerance) << result.worstPartial;
    handle.deInitRenderer();
}

}  // namespace panorama_model
