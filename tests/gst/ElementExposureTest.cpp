// The element's exposure property: off by default, the texts of the stitch tool's --exposure
// (a bad one refused with a warning that names it, the choice kept), and gains and fall-off
// set on it drawing what the library draws with the same numbers.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ElementFixture.h"

namespace vantorix::gst::test {
namespace {

std::string exposureOf(GstElement* element) {
    gchar* text = nullptr;
    g_object_get(element, "exposure", &text, nullptr);
    const std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
}

std::string warnings;
void keepWarning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    warnings += message;
}

TEST(ElementExposure, TakesTheToolsTextsAndRefusesBadOnesByName) {
    GstElement* element = gst_element_factory_make("vantorixstitch", nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(exposureOf(element), "off");
    g_object_set(element, "exposure", "auto", nullptr);
    EXPECT_EQ(exposureOf(element), "auto");
    g_object_set(element, "exposure", "1.1,1,1,0.9,1,1.25", nullptr);
    EXPECT_EQ(exposureOf(element), "1.1000,1.0000,1.0000,0.9000,1.0000,1.2500");
    // Six gains, then six fall-offs.
    const std::string twelve =
        "1.1000,1.0000,1.0000,0.9000,1.0000,1.2500,0.4000,0.3000,0.2500,0.4000,0.3000,0.2500";
    g_object_set(element, "exposure", "1.1,1,1,0.9,1,1.25,0.4,0.3,0.25,0.4,0.3,0.25", nullptr);
    EXPECT_EQ(exposureOf(element), twelve);
    const char* bad[][2] = {{"1,1,1,1,1", "has 5 numbers"},
                            {"1,nan,1,1,1,1", "gain 2 of 6, \"nan\""},
                            {"1,1,-2,1,1,1", "\"-2\""},
                            {"1,1,1,1,1,1e6", "\"1e6\""},
                            {"bright", "\"bright\""},
                            {"1,1,1,1,1,1,0.3", "has 7 numbers"},
                            {"1,1,1,1,1,1,0,0,0,0,0,0,0", "has 13 numbers"},
                            {"1,1,1,1,1,1,0,0,0,0,0.8,0", "fall-off 5 of 6, \"0.8\""}};
    for (const auto& [text, named] : bad) {
        warnings.clear();
        const GLogFunc before = g_log_set_default_handler(keepWarning, nullptr);
        g_object_set(element, "exposure", text, nullptr);
        g_log_set_default_handler(before, nullptr);
        EXPECT_NE(warnings.find(named), std::string::npos) << text << ": " << warnings;
        EXPECT_EQ(exposureOf(element), twelve) << text;
    }
    // Six gains after twelve numbers leave no fall-off behind.
    g_object_set(element, "exposure", "1.1,1,1,0.9,1,1.25", nullptr);
    EXPECT_EQ(exposureOf(element), "1.1000,1.0000,1.0000,0.9000,1.0000,1.2500");
    gst_object_unref(element);
}

// Six gains, and twelve numbers with a fall-off, each drawn by the element as by the library
// handed the same numbers; the fall-off changes the picture.
TEST(ElementExposure, GainsAndFallOffDrawWhatTheLibraryDrawsWithThem) {
    const Image frame = simulatedFrame(640, 320, 3);
    const float gains[6] = {1.2f, 1.0f, 0.9f, 0.8f, 1.1f, 1.0f};
    const struct {
        const char* property;
        float fallOff[6];
    } cases[] = {
        {"1.2,1,0.9,0.8,1.1,1", {0, 0, 0, 0, 0, 0}},
        {"1.2,1,0.9,0.8,1.1,1,0.5,0.4,0.3,0.2,0.1,0", {0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0}},
    };
    std::vector<Image> drawn;
    for (const auto& c : cases) {
        Image expected = makeImage(640, 320);
        {
            Vantorix stitcher(kCalibration, 320, frame.width, frame.height, Vantorix::Blended);
            stitcher.setPipeline(Vantorix::Direct);
            ASSERT_TRUE(stitcher.initRenderer(0, nullptr));
            stitcher.setLensGains(gains);
            stitcher.setLensFallOff(c.fallOff);
            stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
            stitcher.render(expected.pixels.data());
            stitcher.deInitRenderer();
        }
        GstHarness* harness =
            gst_harness_new_parse(stitchLaunch(std::string("exposure=") + c.property).c_str());
        gst_harness_set_src_caps_str(harness, frameCaps(640, 320).c_str());
        ASSERT_EQ(gst_harness_push(harness, frameBuffer(frame, alignedStride(640), 0)),
                  GST_FLOW_OK);
        GstBuffer* panorama = gst_harness_pull(harness);
        ASSERT_NE(panorama, nullptr);
        EXPECT_EQ(mismatchedBytes(panorama, expected), 0) << c.property;
        gst_buffer_unref(panorama);
        gst_harness_teardown(harness);
        drawn.push_back(expected);
    }
    EXPECT_NE(drawn[0].pixels, drawn[1].pixels);
}

}  // namespace
}  // namespace vantorix::gst::test
