// The Cpu pipeline beside the direct pipeline, whose output it draws without OpenGL: on the
// same frame and view, within a level of the CPU model of the camera at every opaque pixel and
// no farther from it than Direct (give or take a level's rounding), and on a frame of gentle
// slopes within a level of Direct's output at every opaque pixel. On a frame of steep waves
// (20 levels per pixel) Direct's lookup, a cube texel per degree or so, lies up to 3 levels
// off the model at these sizes, where the Cpu grid's nodes are a pixel or two apart. Both
// render types, a fixed lens type and a family, off-centre circles, turned views.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GlTestFrames.h"
#include "PanoramaModel.h"
#include "Vantorix.h"
#include "ViewTurn.h"

namespace {

namespace pm = panorama_model;

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;
// Cpu against Direct on opaque pixels; partial pixels take the same weight table, read with
// 16-bit texels and 8-bit filtering on the GPU and 14-bit weights here.
constexpr double kOpaqueTolerance = 1.0;
constexpr double kPartialTolerance = 2.0;
// How much further from the model the Cpu output may lie than Direct's: the rounding of one
// output level.
constexpr double kModelSlack = 0.5;

// Waves of about 20 levels per pixel in blue and green, red naming the lens.
BgrFrame wavyFrame() {
    BgrFrame frame(kFrameWidth, kFrameHeight);
    for (int row = 0; row < kFrameHeight; ++row) {
        for (int column = 0; column < kFrameWidth; ++column) {
            const double blue = 128.0 + 120.0 * std::sin(column * 0.19 + row * 0.05);
            const double green = 128.0 + 120.0 * std::cos(row * 0.17 - column * 0.07);
            frame.set(
                row, column,
                {static_cast<uint8_t>(std::lround(blue)), static_cast<uint8_t>(std::lround(green)),
                 static_cast<uint8_t>(column < kFrameWidth / 2 ? 60 : 190)});
        }
    }
    return frame;
}

struct PairCase {
    const char* name;
    int panoramaHeight;
    bool separate;
    int lensType;
    pm::Angles lens0;
    pm::Angles lens1;
    double offCentre;
    View view;
    double fieldOfView = 0.0;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class CpuBesideDirect : public ::testing::TestWithParam<PairCase> {};

TEST_P(CpuBesideDirect, WithinALevelOfDirectAndAsCloseToTheModel) {
    const PairCase& c = GetParam();
    pm::Camera camera = pm::dualFisheyeCamera(c.lensType, c.lens0, c.lens1, c.offCentre);
    camera.fieldOfView = c.fieldOfView;
    const pm::Panorama model(camera, c.panoramaHeight, c.separate);
    double turn[3][3];
    viewTurn(c.view, turn);
    bool smooth = false;  // the wavy frame first, then the position-coded one
    for (BgrFrame frame :
         {wavyFrame(), pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190)}) {
        std::vector<BgrFrame> outputs;
        for (const Vantorix::Pipeline pipeline : {Vantorix::Direct, Vantorix::Cpu}) {
            Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth,
                            kFrameHeight, c.separate ? Vantorix::Separate : Vantorix::Blended);
            handle.setPipeline(pipeline);
            ASSERT_TRUE(handle.initRenderer(0, nullptr));
            setView(handle, c.view);
            BgrFrame output(model.outputWidth, model.outputHeight);
            handle.setData(frame.data());
            handle.render(output.data());
            outputs.push_back(output);
            handle.deInitRenderer();
        }
        const pm::Comparison direct = pm::compareTurnedWithModel(model, frame, outputs[0], turn);
        const pm::Comparison cpu = pm::compareTurnedWithModel(model, frame, outputs[1], turn);
        EXPECT_LE(cpu.largestOpaqueError, direct.largestOpaqueError + kModelSlack)
            << cpu.worstOpaque;
        EXPECT_LE(cpu.largestOpaqueError, kOpaqueTolerance) << cpu.worstOpaque;
        if (smooth) {
            const pm::Comparison beside =
                pm::compareTurnedWithModel(model, frame, outputs[1], turn, &outputs[0]);
            EXPECT_GE(beside.opaque, model.outputWidth * model.outputHeight / 2);
            EXPECT_LE(beside.largestOpaqueError, kOpaqueTolerance) << beside.worstOpaque;
            EXPECT_LE(beside.largestPartialError, kPartialTolerance) << beside.worstPartial;
        }
        smooth = true;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CpuPipeline, CpuBesideDirect,
    ::testing::Values(
        PairCase{"BlendedType4Turned", 96, false, 4, {2, -1, 3}, {-2, 3, -5}, 3, {17, 5, -4}},
        PairCase{"BlendedType2OddHeight", 71, false, 2, {}, {1, 0, 2}, 2, {-40, 10, 0}},
        PairCase{"SeparateType5Turned", 64, true, 5, {5, 0, -5}, {0, 5, 4}, 4, {25, -5, 3}},
        PairCase{"BlendedEquisolid220", 80, false, 17, {}, {2, 0, 10}, 3, {10, 0, 0}, 220},
        PairCase{"SeparateEquidistant200", 64, true, 16, {1, 2, 3}, {-3, -2, -1}, 2, {}, 200}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

// Exposure: with gains set, and with matching on a camera whose lens 1 is darker, the Cpu
// pipeline applies the gains as the direct pipeline does (each lens's pixels before the
// blend) and follows the same measurement: the gains in force agree, and so does the output,
// within a level at every opaque pixel, frame after frame.
TEST(CpuPipeline, ExposureAsDirect) {
    const pm::Camera camera = pm::dualFisheyeCamera(4, {1, 0, 2}, {-2, 1, 0}, 2);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 90, 200);
    for (int row = 0; row < kFrameHeight; ++row) {
        for (int column = kFrameWidth / 2; column < kFrameWidth; ++column) {
            const Bgr pixel = frame.at(row, column);
            frame.set(row, column,
                      {static_cast<uint8_t>(pixel.blue * 3 / 4),
                       static_cast<uint8_t>(pixel.green * 3 / 4),
                       static_cast<uint8_t>(pixel.red * 3 / 4)});
        }
    }
    constexpr int kHeight = 72;
    const pm::Panorama model(camera, kHeight, false);
    double turn[3][3];
    viewTurn({}, turn);
    const float gains[6] = {1.2f, 0.9f, 1.0f, 1.4f, 1.5f, 1.3f};
    for (const bool matching : {false, true}) {
        SCOPED_TRACE(matching ? "matching" : "gains");
        std::vector<std::vector<BgrFrame>> outputs(2);
        float inForce[2][6];
        for (int p = 0; p < 2; ++p) {
            Vantorix handle(camera.calibrationString().c_str(), kHeight, kFrameWidth, kFrameHeight,
                            Vantorix::Blended);
            handle.setPipeline(p == 0 ? Vantorix::Direct : Vantorix::Cpu);
            ASSERT_TRUE(handle.initRenderer(0, nullptr));
            if (matching) {
                handle.setExposureMatching(true);
            } else {
                handle.setLensGains(gains);
            }
            for (int i = 0; i < 3; ++i) {
                BgrFrame output(model.outputWidth, model.outputHeight);
                handle.setData(frame.data());
                handle.render(output.data());
                outputs[static_cast<size_t>(p)].push_back(output);
            }
            handle.getLensGains(inForce[p]);
            handle.deInitRenderer();
        }
        for (int i = 0; i < 6; ++i) {
            // The measurements sum the same samples, on the GPU in its own order and precision:
            // a few thousandths apart, under a level at white.
            EXPECT_NEAR(inForce[1][i], inForce[0][i], 5e-3) << "gain " << i;
            if (matching) {
                EXPECT_NE(inForce[1][i], 1.0f) << "gain " << i;
            }
        }
        for (size_t i = 0; i < outputs[0].size(); ++i) {
            const pm::Comparison beside =
                pm::compareTurnedWithModel(model, frame, outputs[1][i], turn, &outputs[0][i]);
            EXPECT_GE(beside.opaque, model.outputWidth * model.outputHeight / 2);
            EXPECT_LE(beside.largestOpaqueError, kOpaqueTolerance)
                << "frame " << i << ": " << beside.worstOpaque;
        }
    }
}

}  // namespace
