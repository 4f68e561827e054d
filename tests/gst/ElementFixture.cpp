/*
 * Builds camera frames and launch lines, runs pipelines and compares what comes out with what the
 * library draws itself. simulatedFrame gives an Image that frameBuffer packs for the element and
 * libraryPanoramas feeds straight to the library; mismatchedBytes then sets the element's buffer
 * against the library's panorama. Both sides use the same calibration, so a difference points at
 * the element's handling and not at the input. The other path goes from stitchLaunch and frameCaps
 * into runPipeline, which gathers bus messages into a PipelineEnd. Helpers report trouble of their
 * own as a test failure and still return a value.
 */
#include "ElementFixture.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "CameraSimulator.h"
#include "SampleScene.h"

namespace vantorix::gst::test {

const char* const kCalibration = kSampleCalibration;

namespace {

// Differs from the 0 that mismatchedBytes demands in a panorama's filler, so input filler that is
// read as pixels or copied through can show in the result.
constexpr uint8_t kFrameFiller = 0xA5;
constexpr int kSceneHeight = 256;

}  // namespace

// Turn must not be negative: % would then give a negative column. With the 512-column scene and a
// turn of 3, column 0 takes scene column 3 and column 511 wraps to column 2.
Image simulatedFrame(int frameWidth, int frameHeight, int turn) {
    const Image scene = renderSampleScene(2 * kSceneHeight, kSceneHeight);
    Image turned = makeImage(scene.width, scene.height);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            std::memcpy(turned.pixel(x, y), scene.pixel((x + turn) % scene.width, y), 3);
        }
    }
    vantorix::Calibration calibration;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns an Image.
    EXPECT_TRUE(vantorix::readCalibration(kCalibration, calibration));
    return simulateCameraFrame(turned, calibration, frameWidth, frameHeight);
}

// The stride must be at least three bytes per pixel of width, or rows would overlap and the last
// would run past the buffer. The caller owns the returned buffer.
GstBuffer* frameBuffer(const Image& frame, size_t stride, GstClockTime pts) {
    const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stride * frame.height, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, kFrameFiller, map.size);
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(map.data + y * stride, frame.row(y), rowBytes);
    }
    gst_buffer_unmap(buffer, &map);
    // Caps carry width and height but no stride, so an unusual row distance has to travel with the
    // buffer. Frames at the library's stride go without a meta, which exercises the element's path
    // for plain buffers too.
    if (stride != alignedStride(frame.width)) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
        gint strides[GST_VIDEO_MAX_PLANES] = {static_cast<gint>(stride)};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGR,
                                       frame.width, frame.height, 1, offsets, strides);
    }
    GST_BUFFER_PTS(buffer) = pts;
    // One frame at the 30/1 rate that frameCaps gives by default, about 33.3 ms.
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    return buffer;
}

std::vector<Image> libraryPanoramas(const std::vector<Image>& frames, int panoramaHeight,
                                    Vantorix::RenderType type, const float (&rotation)[4][4],
                                    Vantorix::Pipeline pipeline) {
    std::vector<Image> panoramas;
    // The handle takes its frame size from the first frame, so there must be one, and the others
    // must have the same size: setData is handed a bare pointer with no dimensions.
    if (frames.empty()) {
        return panoramas;
    }
    Vantorix stitcher(kCalibration, panoramaHeight, frames[0].width, frames[0].height, type);
    stitcher.setPipeline(pipeline);
    if (!stitcher.initRenderer(0, nullptr)) {
        ADD_FAILURE() << "the library's renderer does not start";
        return panoramas;
    }
    float matrix[4][4];
    std::memcpy(matrix, rotation, sizeof matrix);
    // Separate mode doubles the rows: a panorama height of 240 gives 480 x 480, the other types
    // 480 x 240.
    const int rows = type == Vantorix::Separate ? 2 * panoramaHeight : panoramaHeight;
    for (const Image& frame : frames) {
        Image panorama = makeImage(2 * panoramaHeight, rows);
        stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
        stitcher.updateRotation(matrix);
        stitcher.render(panorama.pixels.data());
        panoramas.push_back(std::move(panorama));
    }
    stitcher.deInitRenderer();
    return panoramas;
}

long mismatchedBytes(GstBuffer* buffer, const Image& panorama) {
    // Checked before mapping, since the loops below walk the panorama's full stride and height and
    // would read past a shorter buffer.
    if (gst_buffer_get_size(buffer) != panorama.stride * panorama.height) {
        ADD_FAILURE() << "buffer of " << gst_buffer_get_size(buffer) << " bytes, expected "
                      << panorama.stride * panorama.height;
        return -1;
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const size_t rowBytes = static_cast<size_t>(panorama.width) * 3;
    long mismatched = 0;
    bool fillerClear = true;
    for (int y = 0; y < panorama.height; ++y) {
        const uint8_t* row = map.data + y * panorama.stride;
        for (size_t byte = 0; byte < rowBytes; ++byte) {
            // Counts bytes, so one pixel wrong in all three channels adds 3;
            // mismatchedShiftedPixels counts such a pixel once.
            mismatched += row[byte] != panorama.row(y)[byte] ? 1 : 0;
        }
        for (size_t byte = rowBytes; byte < panorama.stride; ++byte) {
            fillerClear = fillerClear && row[byte] == 0;
        }
    }
    gst_buffer_unmap(buffer, &map);
    if (!fillerClear) {
        ADD_FAILURE() << "a filler byte of the panorama is not 0";
        return -1;
    }
    return mismatched;
}

long mismatchedShiftedPixels(const Image& turned, const Image& straight, int shift) {
    long mismatched = 0;
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            // Wraps around the panorama's seam: at width 480 and shift 120, column 400 is compared
            // with column 40. The shift must not be negative, and both images need the same size.
            const int source = (x + shift) % turned.width;
            mismatched += std::memcmp(turned.pixel(x, y), straight.pixel(source, y), 3) != 0;
        }
    }
    return mismatched;
}

Image imageOf(GstBuffer* buffer, int width, int height) {
    Image image = makeImage(width, height);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    // A shorter buffer leaves the end of the image as makeImage made it, and a longer one is cut
    // off; neither is reported.
    std::memcpy(image.pixels.data(), map.data, std::min(map.size, image.pixels.size()));
    gst_buffer_unmap(buffer, &map);
    return image;
}

std::string stitchLaunch(const std::string& properties) {
    // Searches the whole text, so "mode=separate" gets pipeline=direct put before it, while any
    // text containing "pipeline=" is passed on as it is.
    const bool named = properties.find("pipeline=") != std::string::npos;
    return std::string("vantorixstitch calibration=") + kCalibration + " " +
           (named ? "" : "pipeline=direct ") + properties;
}

std::string frameCaps(int width, int height, const char* framerate) {
    return "video/x-raw, format=BGR, width=" + std::to_string(width) +
           ", height=" + std::to_string(height) + ", framerate=" + framerate;
}

namespace {

// An error or a warning as "message | details".
std::string said(GstMessage* message, bool error) {
    // The parse calls hand out copies that belong to the caller, hence the frees below; the
    // details may be null.
    GError* posted = nullptr;
    gchar* debug = nullptr;
    if (error) {
        gst_message_parse_error(message, &posted, &debug);
    } else {
        gst_message_parse_warning(message, &posted, &debug);
    }
    std::string text = std::string(posted->message != nullptr ? posted->message : "") + " | " +
                       (debug != nullptr ? debug : "");
    g_clear_error(&posted);
    g_free(debug);
    return text;
}

// Keeps every error and warning; the first error, or the end of stream, ends the run.
bool noteMessage(GstMessage* message, PipelineEnd& end) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        end.warnings.push_back(said(message, false));
        return false;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        end.reachedEos = true;
        return true;
    }
    end.errors.push_back(said(message, true));
    // Later errors go into the list but leave these fields alone, so they keep describing the
    // first failure, even when more arrive while runPipeline settles.
    if (!end.errorPosted) {
        GError* posted = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &posted, &debug);
        end.errorPosted = true;
        end.errorDomain = posted->domain;
        end.errorCode = posted->code;
        end.errorMessage = posted->message != nullptr ? posted->message : "";
        end.errorDebug = debug != nullptr ? debug : "";
        g_clear_error(&posted);
        g_free(debug);
    }
    return true;
}

}  // namespace

PipelineEnd runPipeline(const std::string& launch, int seconds, int settleMilliseconds) {
    PipelineEnd end;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
    if (pipeline == nullptr) {
        ADD_FAILURE() << "\"" << launch << "\" does not parse: "
                      << (error != nullptr ? error->message : "no reason given");
        g_clear_error(&error);
        return end;
    }
    // The parser can return a pipeline together with an error, so both must be released. Here
    // errorDebug and the errors list stay empty, as no bus message was posted.
    if (error != nullptr) {
        // Elements that do not link (caps that cannot meet) end the pipeline before it starts.
        end.errorPosted = true;
        end.errorDomain = error->domain;
        end.errorCode = error->code;
        end.errorMessage = error->message;
        g_clear_error(&error);
        gst_object_unref(pipeline);
        return end;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto kinds =
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
    // One deadline for the whole run: each wait gets what is left, so a steady flow of warnings
    // cannot prolong it.
    const GstClockTime deadline = gst_util_get_timestamp() + seconds * GST_SECOND;
    bool ended = false;
    while (!ended) {
        const GstClockTime now = gst_util_get_timestamp();
        // The comparison comes first because the times are unsigned, and a passed deadline would
        // turn the difference into an enormous wait.
        GstMessage* message =
            now < deadline ? gst_bus_timed_pop_filtered(bus, deadline - now, kinds) : nullptr;
        if (message == nullptr) {
            ADD_FAILURE() << "\"" << launch << "\" neither ended nor failed in " << seconds << " s";
            break;
        }
        ended = noteMessage(message, end);
        gst_message_unref(message);
    }
    if (settleMilliseconds > 0) {
        const auto kindsAfter =
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
        // Each message starts the wait afresh, so with 500 this ends after 500 ms of quiet, not
        // 500 ms in total. The pipeline is still up meanwhile, and an error after end of stream
        // sets errorPosted beside reachedEos.
        while (GstMessage* message = gst_bus_timed_pop_filtered(
                   bus, static_cast<GstClockTime>(settleMilliseconds) * GST_MSECOND, kindsAfter)) {
            noteMessage(message, end);
            gst_message_unref(message);
        }
    }
    // Elements must be in NULL before their last reference goes, so this precedes the unrefs.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return end;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorix-gst-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // characters.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "no scratch folder";
    }
    folder = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code reports failure without throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace vantorix::gst::test
