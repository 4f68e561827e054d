// What render draws, pixel by pixel, against the CPU model of the camera (PanoramaModel): the
// lens regions of both render types, the blend bands and the per-lens fade, the view rotation,
// the layout of the frames going in and coming out, the log lines of the frame path, and two
// engines taking turns on one thread.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "EngineOf.h"
#include "GlTestFrames.h"
#include "PanoramaModel.h"
#include "Vantorix.h"

namespace {

namespace pm = panorama_model;

// Tolerances, in colour levels, between the rendered output and the model.
// Opaque pixels: the panorama texture and the output are 8-bit, so each rounds by up to 0.5,
// and the filtered camera sample itself lies within about 0.1 of the exact bilinear value. The
// library evaluates the lens mapping only at the vertices of cells spanning 2.1 x 3.6 degrees
// (blended) or 3.6 x 3.6 degrees (separate) and interpolates in between; for these smooth lens
// maps that errs by a few hundredths of a frame pixel, under 0.1 level at the frames' 2 levels
// per pixel. A one-pixel shift anywhere in the chain moves the colour by 2 levels or more.
constexpr double kOpaqueTolerance = 1.0;
// Pixels inside a blend band or the fade: the region below is stored rounded before the next is
// laid over it, the blend unit holds the weight in 8 bits (up to half a level of the colours'
// difference), and the result rounds once more.
constexpr double kPartialTolerance = 2.5;

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 128;

// The cameras are pm::dualFisheyeCamera's, whose 512 x 256 calibration frame is twice the size
// of the frames handed to setData: every position is divided by the calibration size.
using pm::Angles;
using pm::dualFisheyeCamera;

Vantorix::RenderType renderType(bool separate) {
    return separate ? Vantorix::Separate : Vantorix::Blended;
}

BgrFrame renderOnce(Vantorix& handle, BgrFrame& frame, const pm::Panorama& model) {
    BgrFrame output(model.outputWidth, model.outputHeight);
    handle.setData(frame.data());
    handle.render(output.data());
    return output;
}

void expectMatchesModel(const pm::Panorama& model, const BgrFrame& frame, const BgrFrame& output) {
    const pm::Comparison result = pm::compareWithModel(model, frame, output);
    const int pixels = output.width * output.height;
    // Only pixel centres that lie on a region edge are left out; there are few of them.
    EXPECT_GE(result.compared, pixels * 98 / 100) << result.skipped << " skipped";
    EXPECT_LE(result.largestOpaqueError, kOpaqueTolerance) << result.worstOpaque;
    EXPECT_LE(result.largestPartialError, kPartialTolerance) << result.worstPartial;
}

struct GeometryCase {
    const char* name;
    int panoramaHeight;
    bool separate;
    int lensType;
    Angles lens0;
    Angles lens1;
    double fieldOfView = 0.0;  // of a fisheye family
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class RenderGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(RenderGeometryTest, OutputMatchesTheCameraModel) {
    const GeometryCase& c = GetParam();
    pm::Camera camera = dualFisheyeCamera(c.lensType, c.lens0, c.lens1);
    camera.fieldOfView = c.fieldOfView;
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth, kFrameHeight,
                    renderType(c.separate));
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, c.panoramaHeight, c.separate);
    expectMatchesModel(model, frame, renderOnce(handle, frame, model));
}

INSTANTIATE_TEST_SUITE_P(
    RenderTest, RenderGeometryTest,
    ::testing::Values(
        GeometryCase{"BlendedType4", 96, false, 4, {}, {}},
        GeometryCase{"BlendedType2Turned", 72, false, 2, {-3, 2, 0}, {6, -4, 10}},
        GeometryCase{"BlendedType5", 64, false, 5, {}, {}},
        // Regions 77 pixels wide: each band starts half a pixel into its region.
        GeometryCase{"BlendedOddRegionWidth", 66, false, 4, {}, {}},
        GeometryCase{"SeparateType4", 64, true, 4, {}, {}},
        GeometryCase{"SeparateType5Turned", 48, true, 5, {5, 0, -8}, {0, 7, 4}},
        GeometryCase{"SeparateType2", 64, true, 2, {}, {}},
        // The fisheye families; the model knows a blended band only for lenses
        // not tilted.
        GeometryCase{"BlendedEquidistant200Turned", 96, false, 16, {3, 0, 5}, {-4, 0, -3}, 200},
        GeometryCase{"BlendedStereographic220", 72, false, 18, {}, {}, 220},
        GeometryCase{"BlendedEquisolid190", 64, false, 17, {}, {0, 0, 90}, 190},
        GeometryCase{"SeparateEquisolid190Turned", 48, true, 17, {5, 2, -8}, {0, 7, 4}, 190},
        GeometryCase{"SeparateStereographic200", 64, true, 18, {}, {}, 200}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// A uniform scene stitches to a uniform panorama: with every pixel of the frame one grey, the
// weights of the regions laid over each other must add up to 1 everywhere, at the seams too.
// With a narrow band (a fisheye family at a field of view not far above 180 degrees) a region
// that ended before its neighbour's ramp is complete would leave a strip of too little weight,
// a dark column wherever a pixel centre falls in it; odd and even heights put the regions' ends
// and the ramps at different fractions of a pixel.
struct UniformCase {
    const char* name;
    int lensType;
    double fieldOfView;
};

void PrintTo(const UniformCase& c, std::ostream* os) { *os << c.name; }

class RenderUniformSceneTest : public ::testing::TestWithParam<UniformCase> {};

TEST_P(RenderUniformSceneTest, GreyFrameStitchesToTheSameGreyEverywhere) {
    const UniformCase& c = GetParam();
    constexpr uint8_t kGrey = 160;
    pm::Camera camera = dualFisheyeCamera(c.lensType);
    camera.fieldOfView = c.fieldOfView;
    BgrFrame frame(kFrameWidth, kFrameHeight);
    for (int row = 0; row < kFrameHeight; ++row) {
        for (int column = 0; column < kFrameWidth; ++column) {
            frame.set(row, column, {kGrey, kGrey, kGrey});
        }
    }
    for (int height : {63, 64, 77, 96, 97, 130}) {
        Vantorix handle(camera.calibrationString().c_str(), height, kFrameWidth, kFrameHeight,
                        Vantorix::Blended);
        ASSERT_TRUE(handle.initRenderer(0, nullptr)) << "height " << height;
        BgrFrame output(2 * height, height);
        handle.setData(frame.data());
        handle.render(output.data());
        int darkest = 255;
        int darkestColumn = -1;
        int brightest = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < 2 * height; ++column) {
                const Bgr pixel = output.at(row, column);
                for (int level : {pixel.blue, pixel.green, pixel.red}) {
                    if (level < darkest) {
                        darkest = level;
                        darkestColumn = column;
                    }
                    brightest = std::max(brightest, level);
                }
            }
        }
        EXPECT_GE(darkest, kGrey - 1) << "height " << height << ", column " << darkestColumn;
        EXPECT_LE(brightest, kGrey + 1) << "height " << height;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RenderTest, RenderUniformSceneTest,
    ::testing::Values(UniformCase{"Equidistant190", 16, 190}, UniformCase{"Equisolid190", 17, 190},
                      UniformCase{"Stereographic190", 18, 190},
                      UniformCase{"Equidistant200", 16, 200}, UniformCase{"Equisolid220", 17, 220},
                      UniformCase{"Stereographic200", 18, 200},
                      UniformCase{"Equidistant220", 16, 220}),
    [](const ::testing::TestParamInfo<UniformCase>& info) { return info.param.name; });

// Blend bands, with lens0 painted blue and lens1 green: in a band the later region's weight
// is the share of its colour. Cases where a quarter of the band falls on a pixel centre.
struct BandCase {
    const char* name;
    int panoramaHeight;
    int lensType;
    // Hand-derived: where each of the two visible bands starts (mesh x), and the output columns
    // at a quarter and three quarters into each band and of the two pixels around its middle.
    double bandStarts[2];
    int quarterColumns[2];
    int threeQuarterColumns[2];
    int middleColumns[2][2];
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class RenderBlendBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(RenderBlendBandTest, LaterRegionFadesInAlongTheCurve) {
    const BandCase& c = GetParam();
    const Bgr lens0Colour{255, 0, 40};
    const Bgr lens1Colour{0, 255, 40};
    const pm::Camera camera = dualFisheyeCamera(c.lensType);
    BgrFrame frame = pm::twoColourFrame(kFrameWidth, kFrameHeight, lens0Colour, lens1Colour);
    Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, c.panoramaHeight, false);
    ASSERT_EQ(model.regions[1].bandStart, c.bandStarts[0]);
    ASSERT_EQ(model.regions[2].bandStart, c.bandStarts[1]);
    const BgrFrame output = renderOnce(handle, frame, model);

    // Every pixel: the bands where the model puts them, pure colours elsewhere.
    expectMatchesModel(model, frame, output);

    // Band 0 lays lens1 (green) over lens0, band 1 lens0 (blue) over lens1; the later region's
    // weight is its colour's level over 255. Rows all look alike; take several.
    for (int row : {0, c.panoramaHeight / 3, c.panoramaHeight - 1}) {
        for (int band = 0; band < 2; ++band) {
            auto laterWeight = [&](int column) {
                const Bgr pixel = output.at(row, column);
                return (band == 0 ? pixel.green : pixel.blue) / 255.0;
            };
            EXPECT_NEAR(laterWeight(c.quarterColumns[band]), 0.013602, 1.0 / 255)
                << "band " << band << ", row " << row;
            EXPECT_NEAR(laterWeight(c.threeQuarterColumns[band]), 0.986398, 1.0 / 255)
                << "band " << band << ", row " << row;
            // The middle of each band falls on a whole-numbered x, a pixel edge, where the weight
            // is 0.5: the curve is point-symmetric about it, so the two pixels half a pixel
            // either side share out the weight.
            const double left = laterWeight(c.middleColumns[band][0]);
            const double right = laterWeight(c.middleColumns[band][1]);
            EXPECT_NEAR(left + right, 1.0, 1.5 / 255) << "band " << band << ", row " << row;
            EXPECT_GT(std::abs(left - right), 0.05);
        }
    }
}

// a = 108, type 4: strip 18 px, regions 126 px wide centred at -117, -9 and 99, so the visible
// bands start at -9 - 63 = -72 and 99 - 63 = 36; output column c shows x = 108 - (c + 0.5).
// a = 72, type 2: strip 10 px, regions 82 px wide centred at -77, -5 and 67; bands start at -46
// and 26 (output width 144).
INSTANTIATE_TEST_SUITE_P(
    RenderTest, RenderBlendBandTest,
    ::testing::Values(
        BandCase{"Type4Height108", 108, 4, {-72, 36}, {175, 67}, {166, 58}, {{170, 171}, {62, 63}}},
        BandCase{"Type2Height72", 72, 2, {-46, 26}, {115, 43}, {110, 38}, {{112, 113}, {40, 41}}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return info.param.name; });

// Separate: each half fades from full weight at 100 degrees from its centre to nothing at 102,
// and what lies beyond stays the transparent black the panorama was cleared to.
TEST(RenderTest, SeparateHalvesFadeOutBeyondHundredDegrees) {
    constexpr int kPanoramaHeight = 128;
    const Bgr lens0Colour{200, 100, 50};
    const Bgr lens1Colour{50, 100, 200};
    const pm::Camera camera = dualFisheyeCamera(4);
    BgrFrame frame = pm::twoColourFrame(kFrameWidth, kFrameHeight, lens0Colour, lens1Colour);
    Vantorix handle(camera.calibrationString().c_str(), kPanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Separate);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, kPanoramaHeight, true);
    const BgrFrame output = renderOnce(handle, frame, model);

    int opaque = 0;
    int fading = 0;
    int black = 0;
    int wrong = 0;
    for (int row = 0; row < output.height; ++row) {
        // Memory rows from the bottom: the lower half, lens1, comes first.
        const Bgr colour = row < kPanoramaHeight ? lens1Colour : lens0Colour;
        for (int column = 0; column < output.width; ++column) {
            const double alpha = model.separateAlpha(model.meshX(column), model.meshY(row));
            const Bgr pixel = output.at(row, column);
            if (alpha == 1.0) {
                ++opaque;
                wrong += pixel == colour ? 0 : 1;
            } else if (alpha == 0.0) {
                ++black;
                wrong += pixel == Bgr{0, 0, 0} ? 0 : 1;
            } else {
                ++fading;
                const bool near = std::abs(pixel.blue - alpha * colour.blue) <= 1.5 &&
                                  std::abs(pixel.green - alpha * colour.green) <= 1.5 &&
                                  std::abs(pixel.red - alpha * colour.red) <= 1.5;
                wrong += near ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // All three kinds are there in numbers: the 2-degree fade ring crosses most rows twice.
    const int pixels = output.width * output.height;
    EXPECT_GT(opaque, pixels / 2);
    EXPECT_GT(fading, 2 * kPanoramaHeight);
    EXPECT_GT(black, pixels / 10);
}

// The view rotation: a turn about the panorama's vertical axis z moves every output column
// by the same fraction of the width; the seam columns, where the azimuth wraps around, are
// left out.
void setTurnAboutVertical(Vantorix& handle, int quarterTurns) {
    const float cosines[4] = {1, 0, -1, 0};
    const float sines[4] = {0, 1, 0, -1};
    const float c = cosines[quarterTurns % 4];
    const float s = sines[quarterTurns % 4];
    // matrix[i] is column i of the rotation.
    float matrix[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    handle.updateRotation(matrix);
}

int mismatchedShiftedPixels(const BgrFrame& turned, const BgrFrame& straight, int shift) {
    const int width = turned.width;
    int mismatched = 0;
    for (int row = 0; row < turned.height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int source = (column + shift) % width;
            const bool seam =
                column == 0 || column == width - 1 || source == 0 || source == width - 1;
            if (!seam && !(turned.at(row, column) == straight.at(row, source))) {
                ++mismatched;
            }
        }
    }
    return mismatched;
}

struct RotationCase {
    const char* name;
    bool separate;
    int panoramaHeight;
    int quarterTurns;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class RenderRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RenderRotationTest, TurnAboutVerticalShiftsTheColumns) {
    const RotationCase& c = GetParam();
    const pm::Camera camera = dualFisheyeCamera(4);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth, kFrameHeight,
                    renderType(c.separate));
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, c.panoramaHeight, c.separate);
    const BgrFrame straight = renderOnce(handle, frame, model);

    setTurnAboutVertical(handle, c.quarterTurns);
    const BgrFrame turned = renderOnce(handle, frame, model);
    EXPECT_NE(turned.bytes, straight.bytes);
    const int shift = c.quarterTurns * model.outputWidth / 4;
    EXPECT_EQ(mismatchedShiftedPixels(turned, straight, shift), 0);

    // Back to the identity: the unturned output again, byte for byte.
    setTurnAboutVertical(handle, 0);
    EXPECT_EQ(renderOnce(handle, frame, model).bytes, straight.bytes);
}

INSTANTIATE_TEST_SUITE_P(RenderTest, RenderRotationTest,
                         ::testing::Values(RotationCase{"BlendedHalfTurn", false, 64, 2},
                                           RotationCase{"BlendedQuarterTurn", false, 64, 1},
                                           RotationCase{"BlendedThreeQuarterTurn", false, 64, 3},
                                           RotationCase{"SeparateHalfTurn", true, 32, 2}),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                             return info.param.name;
                         });

// Copies of a handle drive one engine: a rotation set through one is what the others render.
TEST(RenderTest, RotationSetOnOneHandleIsRenderedByItsCopies) {
    constexpr int kPanoramaHeight = 48;
    const pm::Camera camera = dualFisheyeCamera(4);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), kPanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, kPanoramaHeight, false);
    const BgrFrame straight = renderOnce(handle, frame, model);

    Vantorix copy(handle);
    Vantorix assigned(camera.calibrationString().c_str(), 16, 32, 16, Vantorix::Separate);
    assigned = handle;

    setTurnAboutVertical(copy, 2);
    const BgrFrame turned = renderOnce(handle, frame, model);
    EXPECT_EQ(mismatchedShiftedPixels(turned, straight, model.outputWidth / 2), 0);
    EXPECT_NE(turned.bytes, straight.bytes);

    setTurnAboutVertical(handle, 0);
    EXPECT_EQ(renderOnce(assigned, frame, model).bytes, straight.bytes);
    setTurnAboutVertical(assigned, 2);
    EXPECT_EQ(renderOnce(copy, frame, model).bytes, turned.bytes);
}

// The output frame's layout: rows of 3 bytes per pixel padded to 4, bottom row first, filler
// bytes never written. The output is rendered twice, into a buffer of zeros and into one of
// 0xFF: a byte that render wrote is the same in both, one it left alone keeps its fill.
struct ReadbackCase {
    const char* name;
    int panoramaHeight;
    bool separate;
    int width;  // pixels per row
    int rows;
    int stride;  // bytes per row, hand-derived
};

void PrintTo(const ReadbackCase& c, std::ostream* os) { *os << c.name; }

class RenderReadbackTest : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(RenderReadbackTest, WritesPixelBytesOnly) {
    const ReadbackCase& c = GetParam();
    const pm::Camera camera = dualFisheyeCamera(4);
    BgrFrame frame = pm::positionCodedFrame(camera, kFrameWidth, kFrameHeight, 60, 190);
    Vantorix handle(camera.calibrationString().c_str(), c.panoramaHeight, kFrameWidth, kFrameHeight,
                    renderType(c.separate));
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    handle.setData(frame.data());

    const size_t frameBytes = static_cast<size_t>(c.stride) * c.rows;
    const size_t guardBytes = 64;
    std::vector<uint8_t> zeros(frameBytes + guardBytes, 0x00);
    std::vector<uint8_t> ones(frameBytes + guardBytes, 0xFF);
    handle.render(zeros.data());
    handle.render(ones.data());

    int written = 0;
    int misplaced = 0;
    for (size_t i = 0; i < zeros.size(); ++i) {
        const bool pixelByte = i < frameBytes && i % c.stride < static_cast<size_t>(c.width) * 3;
        const bool same = zeros[i] == ones[i];
        written += same ? 1 : 0;
        if (pixelByte != same) {
            ++misplaced;
            ADD_FAILURE_AT(__FILE__, __LINE__)
                << "byte " << i << " (row " << i / c.stride << ", offset " << i % c.stride << ") "
                << (pixelByte ? "not written" : "written");
            if (misplaced > 8) {
                break;
            }
        }
    }
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(written, c.width * 3 * c.rows);
}

INSTANTIATE_TEST_SUITE_P(RenderTest, RenderReadbackTest,
                         ::testing::Values(ReadbackCase{"BlendedHeight5", 5, false, 10, 5, 32},
                                           ReadbackCase{"BlendedHeight4", 4, false, 8, 4, 24},
                                           ReadbackCase{"SeparateHeight5", 5, true, 10, 10, 32}),
                         [](const ::testing::TestParamInfo<ReadbackCase>& info) {
                             return info.param.name;
                         });

// The input frame's layout: rows of 3 bytes per pixel padded to 4, the first row in memory
// becoming texture row 0. Every texel's colour is unique to its place, and the filler bytes
// hold a value no texel has.
struct UploadCase {
    int width;
    int height;
    size_t stride;  // hand-derived
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class RenderUploadTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(RenderUploadTest, TextureHoldsTheFrameWithoutSkew) {
    const UploadCase& c = GetParam();
    BgrFrame frame(c.width, c.height);
    ASSERT_EQ(frame.stride, c.stride);
    auto colourAt = [](int row, int column) {
        return Bgr{static_cast<uint8_t>(column % 200), static_cast<uint8_t>(row % 200),
                   static_cast<uint8_t>((7 * column + 13 * row) % 200)};
    };
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            frame.set(row, column, colourAt(row, column));
        }
    }
    frame.fillPadding(0xEE);

    Vantorix handle("2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4", 16, c.width, c.height,
                    Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    handle.setData(frame.data());

    std::vector<uint8_t> texels(static_cast<size_t>(c.width) * c.height * 3, 0);
    glBindTexture(GL_TEXTURE_2D, engineOf(handle)->inputTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, texels.data());
    int wrong = 0;
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            const uint8_t* texel = &texels[(static_cast<size_t>(row) * c.width + column) * 3];
            wrong += Bgr{texel[0], texel[1], texel[2]} == colourAt(row, column) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(RenderTest, RenderUploadTest,
                         ::testing::Values(UploadCase{101, 51, 304}, UploadCase{320, 40, 960},
                                           UploadCase{7, 5, 24}),
                         [](const ::testing::TestParamInfo<UploadCase>& info) {
                             return "Width" + std::to_string(info.param.width);
                         });

std::vector<uint8_t> textureLevel(int level, int width, int height) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_BGR, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// Every upload sets the filtering anew and rebuilds the mipmap chain from the new frame, as far
// up as pass 1 can read: each texel of level 1 is the mean of the 2 x 2 texels of level 0 below
// it.
TEST(RenderTest, EveryUploadRebuildsTheMipmapsOfItsFrame) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 32;
    Vantorix handle("2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4", 16, kWidth, kHeight,
                    Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    for (int upload = 0; upload < 2; ++upload) {
        SCOPED_TRACE("upload " + std::to_string(upload));
        BgrFrame frame(kWidth, kHeight);
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                const int seed = upload == 0 ? 3 * column + 5 * row : 250 - 2 * column - row;
                frame.set(row, column,
                          {static_cast<uint8_t>(seed & 0xFF), static_cast<uint8_t>(row * 7),
                           static_cast<uint8_t>((column * column) & 0xFF)});
            }
        }
        handle.setData(frame.data());
        glBindTexture(GL_TEXTURE_2D, engineOf(handle)->inputTexture);

        auto parameter = [](GLenum name) {
            GLint value = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
            return value;
        };
        EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);

        // This panorama shows the frame smaller than its texels in places: level 1 is read.
        EXPECT_GE(parameter(GL_TEXTURE_MAX_LEVEL), 1);

        const std::vector<uint8_t> level0 = textureLevel(0, kWidth, kHeight);
        const std::vector<uint8_t> level1 = textureLevel(1, kWidth / 2, kHeight / 2);
        int wrong = 0;
        for (int row = 0; row < kHeight / 2; ++row) {
            for (int column = 0; column < kWidth / 2; ++column) {
                for (int channel = 0; channel < 3; ++channel) {
                    auto below = [&](int r, int c) {
                        return level0[(static_cast<size_t>(r) * kWidth + c) * 3 + channel];
                    };
                    const double mean =
                        (below(2 * row, 2 * column) + below(2 * row, 2 * column + 1) +
                         below(2 * row + 1, 2 * column) + below(2 * row + 1, 2 * column + 1)) /
                        4.0;
                    const uint8_t actual =
                        level1[(static_cast<size_t>(row) * (kWidth / 2) + column) * 3 + channel];
                    wrong += std::abs(actual - mean) <= 1.0 ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The chain stops at the highest level pass 1 can read, and the panorama is the same to the
// byte as with the whole chain: frames shrunk hard (a 1024 x 512 frame of texel-sized noise into
// panoramas 16 to 128 pixels high), both render types and a fisheye family. The whole chain is
// given back to the same engine and its frame uploaded again for the reference. A Separate
// mesh also covers, faded out, directions far beyond the lens whose texels it squeezes
// together, so its bound reaches near the top of the chain at these sizes.
TEST(RenderTest, PanoramaFromTheShortenedMipmapChainIsTheWholeChains) {
    constexpr int kWidth = 1024;
    constexpr int kHeight = 512;
    constexpr int kWholeChain = 10;  // levels 1 to 10 above the 1024 x 512 frame
    BgrFrame frame(kWidth, kHeight);
    uint32_t state = 12345;
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            state = state * 1664525u + 1013904223u;
            frame.set(row, column,
                      {static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                       static_cast<uint8_t>(state >> 8)});
        }
    }
    const struct {
        const char* calibration;
        int panoramaHeight;
        Vantorix::RenderType type;
        bool shortened;  // whether the chain stops short of its top
    } cases[] = {
        {"2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4", 16, Vantorix::Blended, true},
        {"2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4", 40, Vantorix::Blended, true},
        {"2_96_128_128_3_-2_4_96_384_128_-3_5_1_512_256_2", 128, Vantorix::Blended, true},
        {"2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_5", 24, Vantorix::Separate, false},
        {"2_116_128_128_2_0_3_116_384_128_-1_0_0_512_256_17_220", 32, Vantorix::Blended, true},
        {"2_116_128_128_2_0_3_116_384_128_-1_0_0_512_256_17_220", 32, Vantorix::Separate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.calibration) + ", height " + std::to_string(c.panoramaHeight));
        Vantorix handle(c.calibration, c.panoramaHeight, kWidth, kHeight, c.type);
        ASSERT_TRUE(handle.initRenderer(0, nullptr));
        const int outputHeight =
            c.type == Vantorix::Separate ? 2 * c.panoramaHeight : c.panoramaHeight;
        BgrFrame shortened(2 * c.panoramaHeight, outputHeight);
        handle.setData(frame.data());
        handle.render(shortened.data());

        glBindTexture(GL_TEXTURE_2D, engineOf(handle)->inputTexture);
        GLint highestLevel = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &highestLevel);
        EXPECT_GE(highestLevel, 2);  // each of these panoramas reads the frame's smaller levels
        if (c.shortened) {
            EXPECT_LT(highestLevel, kWholeChain);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
        BgrFrame whole(2 * c.panoramaHeight, outputHeight);
        handle.setData(frame.data());
        handle.render(whole.data());
        EXPECT_TRUE(shortened.bytes == whole.bytes);
        handle.deInitRenderer();
    }
}

// A 101-pixel-wide camera frame through the whole pipeline: two 20-pixel circles in a frame
// whose rows are 304 bytes apart, the last byte of each row garbage.
pm::Camera oddWidthCamera() {
    pm::Camera camera;
    camera.frameWidth = 404;
    camera.frameHeight = 204;
    camera.lensType = 4;
    camera.lens0 = {80, 102, 102, 0, 0, 0};
    camera.lens1 = {80, 302, 102, 0, 0, 0};
    return camera;
}

TEST(RenderTest, OddWidthFrameRendersWithoutSkew) {
    constexpr int kPanoramaHeight = 64;
    const pm::Camera camera = oddWidthCamera();
    BgrFrame frame = pm::positionCodedFrame(camera, 101, 51, 60, 190);
    frame.fillPadding(0xEE);
    Vantorix handle(camera.calibrationString().c_str(), kPanoramaHeight, 101, 51,
                    Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const pm::Panorama model(camera, kPanoramaHeight, false);
    expectMatchesModel(model, frame, renderOnce(handle, frame, model));
}

// The frame path's log: setData writes its two messages with the constructor's sizes, whatever
// frame it gets; render writes "render" and the seconds it took, six decimals, nothing else.
struct LogCase {
    const char* name;
    bool separate;
    int panoramaHeight;
    int inputWidth;
    int inputHeight;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class RenderLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(RenderLogTest, FramePathWritesExactlyItsMessages) {
    const LogCase& c = GetParam();
    Vantorix handle("2_96_128_128_0_0_0_96_384_128_0_0_0_512_256_4", c.panoramaHeight, c.inputWidth,
                    c.inputHeight, renderType(c.separate));
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    BgrFrame frame(c.inputWidth, c.inputHeight, 77);
    BgrFrame output(2 * c.panoramaHeight, (c.separate ? 2 : 1) * c.panoramaHeight);
    const std::string setDataLog = "set data,width:" + std::to_string(c.inputWidth) +
                                   ",height:" + std::to_string(c.inputHeight) + "set data success";
    const std::regex renderLog(
        "render"
        "consume:[0-9]+\\.[0-9]{6}");

    for (void* frameData : {frame.data(), static_cast<void*>(nullptr), frame.data()}) {
        CapturedOutput upload;
        handle.setData(frameData);
        EXPECT_EQ(upload.finish(), setDataLog);
        for (int i = 0; i < 2; ++i) {
            CapturedOutput draw;
            handle.render(output.data());
            const std::string log = draw.finish();
            EXPECT_TRUE(std::regex_match(log, renderLog)) << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RenderTest, RenderLogTest,
                         ::testing::Values(LogCase{"Blended", false, 32, 64, 32},
                                           LogCase{"Separate", true, 16, 101, 51}),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return info.param.name;
                         });

// Two engines of different sizes and render types on one thread, each setData followed by its
// own render: each draws in its own context from its own frame, frame after frame.
TEST(RenderTest, TwoEnginesTakeTurnsOnOneThread) {
    const pm::Camera blendedCamera = dualFisheyeCamera(4);
    const pm::Camera separateCamera = oddWidthCamera();
    Vantorix blended(blendedCamera.calibrationString().c_str(), 48, kFrameWidth, kFrameHeight,
                     Vantorix::Blended);
    Vantorix separate(separateCamera.calibrationString().c_str(), 32, 101, 51, Vantorix::Separate);
    ASSERT_TRUE(blended.initRenderer(0, nullptr));
    ASSERT_TRUE(separate.initRenderer(0, nullptr));
    const pm::Panorama blendedModel(blendedCamera, 48, false);
    const pm::Panorama separateModel(separateCamera, 32, true);

    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        // A different frame on each turn, so that a stale upload would show.
        const uint8_t red = turn == 0 ? 60 : 140;
        BgrFrame blendedFrame =
            pm::positionCodedFrame(blendedCamera, kFrameWidth, kFrameHeight, red, 250 - red);
        BgrFrame separateFrame = pm::positionCodedFrame(separateCamera, 101, 51, 250 - red, red);
        expectMatchesModel(blendedModel, blendedFrame,
                           renderOnce(blended, blendedFrame, blendedModel));
        expectMatchesModel(separateModel, separateFrame,
                           renderOnce(separate, separateFrame, separateModel));
    }
}

}  // namespace
