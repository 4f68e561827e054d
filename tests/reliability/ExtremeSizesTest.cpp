// Panorama heights and camera frame sizes of zero, below zero and far beyond what a window or
// a texture can be. Each must end in initRenderer returning false with the log line of the
// step that refused it, or, for a camera frame of no pixels, in a context whose input texture
// OpenGL leaves without an image. Nothing may crash, overflow or write into the host's buffer.
// The host buffers here are small on purpose: a library that wrote a frame of the claimed
// size into them would overrun them, which the sanitizer build reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "ContextLimits.h"
#include "StitchFixture.h"
#include "TestRoad.h"
#include "Vantorix.h"

namespace reliability {
namespace {

constexpr const char* kWindowRefused = "failed to create window";
constexpr const char* kSizeRefused = "size not supported,";

// The EGL road has no window: what the window system cannot take is refused there against the
// context's own limits, after the context exists.
const char* refusalOnThisRoad(const char* logLine) {
    return testRoad() == TestRoad::egl && logLine == kWindowRefused ? kSizeRefused : logLine;
}

struct RefusedSize {
    const char* name;
    int panoramaHeight;
    int frameWidth;
    int frameHeight;
    Vantorix::RenderType type;
    const char* logLine;  // the refusal that initRenderer must write
};

// A window side above 65535 cannot be expressed in the X11 protocol, and a window whose image
// takes more than 2^31 bytes cannot be presented by the software path; both fail before the
// window is made. A frame side beyond the largest texture fails once the context exists.
const RefusedSize kRefusedSizes[] = {
    {"PanoramaHeightZero", 0, kFrameWidth, kFrameHeight, Vantorix::Blended, kWindowRefused},
    {"PanoramaHeightMinusOne", -1, kFrameWidth, kFrameHeight, Vantorix::Blended, kWindowRefused},
    {"PanoramaHeightMinusOneSeparate", -1, kFrameWidth, kFrameHeight, Vantorix::Separate,
     kWindowRefused},
    {"PanoramaHeightMostNegative", INT_MIN, kFrameWidth, kFrameHeight, Vantorix::Blended,
     kWindowRefused},
    {"PanoramaWindowImageBeyond2To31Bytes", 16384, kFrameWidth, kFrameHeight, Vantorix::Blended,
     kWindowRefused},
    {"PanoramaWindowImageBeyond2To31BytesSeparate", 11586, kFrameWidth, kFrameHeight,
     Vantorix::Separate, kWindowRefused},
    {"PanoramaWindowSideOf65536", 32768, kFrameWidth, kFrameHeight, Vantorix::Blended,
     kWindowRefused},
    {"PanoramaHeight100000", 100000, kFrameWidth, kFrameHeight, Vantorix::Blended, kWindowRefused},
    {"PanoramaHeight2To30", 1 << 30, kFrameWidth, kFrameHeight, Vantorix::Blended, kWindowRefused},
    {"PanoramaHeight2To30Separate", 1 << 30, kFrameWidth, kFrameHeight, Vantorix::Separate,
     kWindowRefused},
    {"PanoramaHeightLargest", INT_MAX, kFrameWidth, kFrameHeight, Vantorix::Separate,
     kWindowRefused},
    {"FrameWidth100000", 16, 100000, 2, Vantorix::Blended, kSizeRefused},
    {"FrameHeight100000", 16, 2, 100000, Vantorix::Separate, kSizeRefused},
    {"FrameWidth2To25", 16, 1 << 25, 1, Vantorix::Blended, kSizeRefused},
    {"FrameSides2To30", 16, 1 << 30, 1 << 30, Vantorix::Blended, kSizeRefused},
    {"FrameSidesLargest", 16, INT_MAX, INT_MAX, Vantorix::Separate, kSizeRefused},
};

// Test names carry the case; ctest shows the parameter through this.
void PrintTo(const RefusedSize& size, std::ostream* stream) { *stream << size.name; }

class RefusedSizes : public ::testing::TestWithParam<RefusedSize> {};

TEST_P(RefusedSizes, InitRendererFailsWithItsLogLineAndNothingIsWritten) {
    const RefusedSize& size = GetParam();
    Vantorix handle(kCalibration, size.panoramaHeight, size.frameWidth, size.frameHeight,
                    size.type);
    CapturedOutput initLog;
    const bool started = handle.initRenderer(0, nullptr);
    const std::string initText = initLog.finish();
    EXPECT_FALSE(started);
    EXPECT_NE(initText.find(refusalOnThisRoad(size.logLine)), std::string::npos) << initText;
    EXPECT_EQ(initText.find("create texture"), std::string::npos) << initText;

    std::vector<uint8_t> frame(64, 0x11);
    OutputFrame output(4, 4);
    CapturedOutput frameLog;
    handle.setData(frame.data());
    handle.render(output.data());
    const std::string frameText = frameLog.finish();
    EXPECT_TRUE(output.untouched());
    EXPECT_EQ(frameText,
              "set data ignored: renderer not initialised"
              "render ignored: renderer not initialised");
    handle.deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedSizes, ::testing::ValuesIn(kRefusedSizes),
                         [](const ::testing::TestParamInfo<RefusedSize>& info) {
                             return std::string(info.param.name);
                         });

// The refusal names the sizes and the limit, so that a host can tell what to change.
TEST(RefusedSizeLog, NamesTheSizesThatDoNotFit) {
    Vantorix handle(kCalibration, 16, 1 << 25, 7, Vantorix::Blended);
    CapturedOutput log;
    EXPECT_FALSE(handle.initRenderer(0, nullptr));
    const std::string text = log.finish();
    EXPECT_NE(text.find("size not supported,output:32x16,input:33554432x7,max:"), std::string::npos)
        << text;
    handle.deInitRenderer();
}

// At the largest texture side of this context a frame is taken, one pixel beyond it is
// refused.
TEST(TextureLimit, FrameAtTheLargestSideIsTakenAndOneBeyondIsRefused) {
    const int largest = queryContextLimits().textureSide;
    ASSERT_GT(largest, 0);
    const LensColours colours = coloursFor(3);
    {
        constexpr int kPanoramaHeight = 16;
        Vantorix handle(kCalibration, kPanoramaHeight, largest, 2, Vantorix::Blended);
        ASSERT_TRUE(handle.initRenderer(0, nullptr));
        std::vector<uint8_t> frame = splitFrame(largest, 2, colours.lens0, colours.lens1);
        OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
        handle.setData(frame.data());
        handle.render(output.data());
        EXPECT_TRUE(showsLenses(output, Vantorix::Blended, colours));
        handle.deInitRenderer();
    }
    Vantorix handle(kCalibration, 16, largest + 1, 2, Vantorix::Blended);
    CapturedOutput log;
    EXPECT_FALSE(handle.initRenderer(0, nullptr));
    const std::string text = log.finish();
    EXPECT_NE(text.find(kSizeRefused), std::string::npos) << text;
    handle.deInitRenderer();
}

// A panorama two pixels wider than the panorama texture and the output renderbuffer can be.
// Its window (about half a gigabyte on a 16384 limit) is refused already when its image would
// pass 2^31 bytes; either way no texture is made.
TEST(TextureLimit, PanoramaWiderThanTheLargestTargetIsRefused) {
    const ContextLimits limits = queryContextLimits();
    const int largest = std::min(limits.textureSide, limits.renderbufferSide);
    ASSERT_GT(largest, 0);
    const int panoramaHeight = largest / 2 + 1;
    const bool windowFits = int64_t{2} * panoramaHeight * panoramaHeight * 4 <= INT_MAX;
    Vantorix handle(kCalibration, panoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    CapturedOutput log;
    EXPECT_FALSE(handle.initRenderer(0, nullptr));
    const std::string text = log.finish();
    EXPECT_NE(text.find(refusalOnThisRoad(windowFits ? kSizeRefused : kWindowRefused)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("create texture"), std::string::npos) << text;
    handle.deInitRenderer();
}

struct EmptyFrame {
    const char* name;
    int frameWidth;
    int frameHeight;
    Vantorix::RenderType type;
};

const EmptyFrame kEmptyFrames[] = {
    {"Zero", 0, 0, Vantorix::Blended},
    {"ZeroWidth", 0, kFrameHeight, Vantorix::Separate},
    {"MinusOne", -1, -1, Vantorix::Blended},
    {"NegativeWidth", -5, 10, Vantorix::Separate},
    {"MostNegative", INT_MIN, INT_MIN, Vantorix::Blended},
};

void PrintTo(const EmptyFrame& size, std::ostream* stream) { *stream << size.name; }

class EmptyFrames : public ::testing::TestWithParam<EmptyFrame> {};

// OpenGL refuses such a frame before it reads a byte, and a texture without an image samples
// as opaque black, so every pixel of the panorama is black, whatever the host passes.
TEST_P(EmptyFrames, RenderGivesABlackPanoramaWhateverTheHostPasses) {
    const EmptyFrame& size = GetParam();
    constexpr int kPanoramaHeight = 16;
    Vantorix handle(kCalibration, kPanoramaHeight, size.frameWidth, size.frameHeight, size.type);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    std::vector<uint8_t> frame(16, 0xEE);
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, size.type);
    handle.setData(frame.data());
    handle.render(output.data());
    EXPECT_TRUE(output.allBlack());
    handle.deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyFrames, ::testing::ValuesIn(kEmptyFrames),
                         [](const ::testing::TestParamInfo<EmptyFrame>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
