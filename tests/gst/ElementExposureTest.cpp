// The element's exposure property: off by default, the texts of the stitch tool's --exposure
// (a bad one refused with a warning that names it, the choice kept), and gains set on it
// drawing what the library draws with the same gains.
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
    const char* bad[][2] = {{"1,1,1,1,1", "has 5 numbers"},
                            {"1,nan,1,1,1,1", "\"nan\""},
                            {"1,1,-2,1,1,1", "\"-2\""},
                            {"1,1,1,1,1,1e6", "\"1e6\""},
                            {"bright", "\"bright\""}};
    for (const auto& [text, named] : bad) {
        warnings.clear();
        const GLogFunc before = g_log_set_default_handler(keepWarning, nullptr);
        g_object_set(element, "exposure", text, nullptr);
        g_log_set_default_handler(before, nullptr);
        EXPECT_NE(warnings.find(named), std::string::npos) << text << ": " << warnings;
        EXPECT_EQ(exposureOf(element), "1.1000,1.0000,1.0000,0.9000,1.0000,1.2500") << text;
    }
    gst_object_unref(element);
}

TEST(ElementExposure, GainsDrawWhatTheLibraryDrawsWithThem) {
    const Image frame = simulatedFrame(640, 320, 3);
    const float gains[6] = {1.2f, 1.0f, 0.9f, 0.8f, 1.1f, 1.0f};
    Image expected = makeImage(640, 320);
    {
        Vantorix stitcher(kCalibration, 320, frame.width, frame.height, Vantorix::Blended);
        stitcher.setPipeline(Vantorix::Direct);
        ASSERT_TRUE(stitcher.initRenderer(0, nullptr));
        stitcher.setLensGains(gains);
        stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
        stitcher.render(expected.pixels.data());
        stitcher.deInitRenderer();
    }
    GstHarness* harness =
        gst_harness_new_parse(stitchLaunch("exposure=1.2,1,0.9,0.8,1.1,1").c_str());
    gst_harness_set_src_caps_str(harness, frameCaps(640, 320).c_str());
    ASSERT_EQ(gst_harness_push(harness, frameBuffer(frame, alignedStride(640), 0)), GST_FLOW_OK);
    GstBuffer* panorama = gst_harness_pull(harness);
    ASSERT_NE(panorama, nullptr);
    EXPECT_EQ(mismatchedBytes(panorama, expected), 0);
    gst_buffer_unref(panorama);
    gst_harness_teardown(harness);
}

}  // namespace
}  // namespace vantorix::gst::test
