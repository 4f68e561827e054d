// The element in a GstHarness: simulated camera frames in, panoramas out, compared byte for
// byte with what the library makes of the same frames when driven directly; the caps it agrees
// on; the view turned by a property in the middle of a stream; a new frame size; end of stream
// and a flush followed by more frames; frames that arrive on threads other than the main one.
#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ElementFixture.h"
#include "PipelineChoice.h"
#include "RendererProbe.h"
#include "ViewRotation.h"

namespace vantorix::gst::test {
namespace {

constexpr GstClockTime kFrameTime = GST_SECOND / 30;

// The thread that runs the tests, taken when the program starts.
GThread* const mainThread = g_thread_self();

// A harness around one vantorixstitch named "stitch", with the frames' caps set.
class StitchHarness {
public:
    StitchHarness(const std::string& properties, const std::string& caps)
        : harness(gst_harness_new_parse(stitchLaunch("name=stitch " + properties).c_str())) {
        gst_harness_set_src_caps_str(harness, caps.c_str());
    }
    ~StitchHarness() { gst_harness_teardown(harness); }
    StitchHarness(const StitchHarness&) = delete;
    StitchHarness& operator=(const StitchHarness&) = delete;

    GstElement* element() const { return gst_bin_get_by_name(GST_BIN(harness->element), "stitch"); }

    // Pushes the frame and pulls the panorama it gives (the caller unrefs it).
    GstBuffer* stitch(const Image& frame, GstClockTime pts, size_t stride = 0) {
        const GstFlowReturn flow = gst_harness_push(
            harness, frameBuffer(frame, stride != 0 ? stride : alignedStride(frame.width), pts));
        EXPECT_EQ(flow, GST_FLOW_OK) << gst_flow_get_name(flow);
        return flow == GST_FLOW_OK ? gst_harness_pull(harness) : nullptr;
    }

    // Width, height and frame rate of the caps on the panorama side.
    void outputCaps(int& width, int& height, int& rateNumerator, int& rateDenominator) const {
        GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
        ASSERT_NE(caps, nullptr);
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        EXPECT_STREQ(gst_structure_get_string(structure, "format"), "BGR");
        EXPECT_TRUE(gst_structure_get_int(structure, "width", &width));
        EXPECT_TRUE(gst_structure_get_int(structure, "height", &height));
        EXPECT_TRUE(
            gst_structure_get_fraction(structure, "framerate", &rateNumerator, &rateDenominator));
        gst_caps_unref(caps);
    }

    GstHarness* harness;
};

void expectPanorama(GstBuffer* buffer, const Image& expected, const std::string& what) {
    ASSERT_NE(buffer, nullptr) << what;
    EXPECT_EQ(mismatchedBytes(buffer, expected), 0) << what;
    gst_buffer_unref(buffer);
}

std::vector<Image> framesAt(int width, int height, const std::vector<int>& turns) {
    std::vector<Image> frames;
    for (int turn : turns) {
        frames.push_back(simulatedFrame(width, height, turn));
    }
    return frames;
}

struct StitchCase {
    int frameWidth;
    int frameHeight;
    int heightProperty;
    Vantorix::RenderType type;
    int panoramaWidth;  // derived by hand: 2a, a = height or half the frame width
    int panoramaHeight;
};

// a = 241 gives rows of 1446 pixel bytes and 2 filler bytes.
const StitchCase kStitchCases[] = {
    {480, 240, 0, Vantorix::Blended, 480, 240},
    {482, 242, 241, Vantorix::Blended, 482, 241},
    {480, 240, 150, Vantorix::Separate, 300, 300},
    {642, 320, 0, Vantorix::Separate, 642, 642},
};

void PrintTo(const StitchCase& c, std::ostream* out) {
    *out << c.frameWidth << " x " << c.frameHeight << " frames, height " << c.heightProperty;
}

class ElementStitch : public ::testing::TestWithParam<StitchCase> {};

TEST_P(ElementStitch, GivesTheLibrarysPanoramasAndAgreedCaps) {
    const StitchCase& c = GetParam();
    const std::vector<Image> frames = framesAt(c.frameWidth, c.frameHeight, {0, 60, 200});
    const int a = c.panoramaWidth / 2;
    const std::vector<Image> expected = libraryPanoramas(frames, a, c.type);
    ASSERT_EQ(expected.size(), frames.size());

    StitchHarness stitch("height=" + std::to_string(c.heightProperty) +
                             (c.type == Vantorix::Separate ? " mode=separate" : " mode=blended"),
                         frameCaps(c.frameWidth, c.frameHeight, "30000/1001"));
    for (size_t i = 0; i < frames.size(); ++i) {
        expectPanorama(stitch.stitch(frames[i], i * kFrameTime), expected[i],
                       "frame " + std::to_string(i));
    }
    int width = 0;
    int height = 0;
    int rateNumerator = 0;
    int rateDenominator = 0;
    stitch.outputCaps(width, height, rateNumerator, rateDenominator);
    EXPECT_EQ(width, c.panoramaWidth);
    EXPECT_EQ(height, c.panoramaHeight);
    EXPECT_EQ(rateNumerator, 30000);
    EXPECT_EQ(rateDenominator, 1001);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ElementStitch, ::testing::ValuesIn(kStitchCases),
                         [](const ::testing::TestParamInfo<StitchCase>& info) {
                             const StitchCase& c = info.param;
                             return std::to_string(c.frameWidth) + "x" +
                                    std::to_string(c.frameHeight) + "_height" +
                                    std::to_string(c.heightProperty) +
                                    (c.type == Vantorix::Separate ? "_separate" : "_blended");
                         });

// The pipeline property chooses the library's pipeline; auto, the element's default, takes the
// one the stitch tool's automatic choice takes on this machine. Each case tells its pipeline's
// bytes apart from another pipeline's.
struct PipelineCase {
    const char* property;
    std::optional<Vantorix::Pipeline> pipeline;  // nullopt: the automatic choice
};

void PrintTo(const PipelineCase& c, std::ostream* out) { *out << c.property; }

class ElementPipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(ElementPipeline, GivesThatPipelinesPanoramas) {
    const PipelineCase& c = GetParam();
    const std::vector<Image> frames = framesAt(480, 240, {0, 140});
    const Vantorix::Pipeline pipeline =
        c.pipeline.value_or(choosePipeline(probeRenderer()).pipeline);
    const Vantorix::Pipeline other =
        pipeline == Vantorix::TwoPass ? Vantorix::Direct : Vantorix::TwoPass;
    const std::vector<Image> expected =
        libraryPanoramas(frames, 240, Vantorix::Blended, kIdentity, pipeline);
    const std::vector<Image> otherPipeline =
        libraryPanoramas(frames, 240, Vantorix::Blended, kIdentity, other);
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(otherPipeline.size(), 2u);
    ASSERT_NE(expected[0].pixels, otherPipeline[0].pixels) << "the pipelines must differ";

    StitchHarness stitch(c.property, frameCaps(480, 240));
    for (size_t i = 0; i < frames.size(); ++i) {
        expectPanorama(stitch.stitch(frames[i], i * kFrameTime), expected[i],
                       std::string(c.property) + ", frame " + std::to_string(i));
    }
}

const PipelineCase kPipelineCases[] = {
    {"pipeline=auto", std::nullopt},
    {"pipeline=cpu", Vantorix::Cpu},
    {"pipeline=direct", Vantorix::Direct},
    {"pipeline=two-pass", Vantorix::TwoPass},
};

INSTANTIATE_TEST_SUITE_P(Choices, ElementPipeline, ::testing::ValuesIn(kPipelineCases),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) {
                             const std::string name = info.param.property;
                             return name == "pipeline=auto"     ? std::string("Auto")
                                    : name == "pipeline=cpu"    ? std::string("Cpu")
                                    : name == "pipeline=direct" ? std::string("Direct")
                                                                : std::string("TwoPass");
                         });

// Frames whose rows lie further apart than the library's (a video meta says so) are copied
// row by row; the panorama is the same.
TEST(ElementStitch, FramesWithWiderRowsGiveTheSamePanoramas) {
    const std::vector<Image> frames = framesAt(482, 242, {0, 90});
    const std::vector<Image> expected = libraryPanoramas(frames, 241, Vantorix::Blended);
    ASSERT_EQ(expected.size(), frames.size());
    StitchHarness stitch("", frameCaps(482, 242));
    for (size_t i = 0; i < frames.size(); ++i) {
        expectPanorama(stitch.stitch(frames[i], i * kFrameTime, alignedStride(482) + 52),
                       expected[i], "frame " + std::to_string(i));
    }
}

// Pixels of `turned` that differ by more than `tolerance` in a channel from the pixel `shift`
// columns further right in `straight`.
long differingShiftedPixels(const Image& turned, const Image& straight, int shift, int tolerance) {
    long differing = 0;
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            const uint8_t* a = turned.pixel(x, y);
            const uint8_t* b = straight.pixel((x + shift) % straight.width, y);
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(a[channel] - b[channel]) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

// yaw set between two frames turns the frames after it and no other: with a controller, the
// value changes at the stream time of the third frame. A turn by 90 degrees about the vertical
// axis moves every column of the panorama by a quarter of its width.
TEST(ElementView, YawChangedMidStreamTurnsTheFollowingFramesOnly) {
    const Image frame = simulatedFrame(480, 240, 30);
    const std::vector<Image> frames = {frame, frame, frame, frame};
    float turned[4][4];
    ViewAngles angles;
    angles.yaw = 90.0;
    viewRotationMatrix(angles, turned);
    const std::vector<Image> straightPanoramas = libraryPanoramas({frame}, 240, Vantorix::Blended);
    const std::vector<Image> turnedPanoramas =
        libraryPanoramas({frame}, 240, Vantorix::Blended, turned);
    ASSERT_EQ(straightPanoramas.size(), 1u);
    ASSERT_EQ(turnedPanoramas.size(), 1u);
    const Image& straight = straightPanoramas[0];
    // The library's turned panorama is the straight one moved by 120 columns (an independent
    // check of what the matrix does; resampling may change a few pixels by a level or two).
    EXPECT_LT(differingShiftedPixels(turnedPanoramas[0], straight, 120, 2),
              turnedPanoramas[0].width * turnedPanoramas[0].height / 200);
    EXPECT_GT(differingShiftedPixels(straight, straight, 120, 2),
              straight.width * straight.height / 4);

    StitchHarness stitch("", frameCaps(480, 240));
    GstElement* element = stitch.element();
    ASSERT_NE(element, nullptr);
    GstControlSource* source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_NONE, nullptr);
    GstTimedValueControlSource* timed = GST_TIMED_VALUE_CONTROL_SOURCE(source);
    gst_timed_value_control_source_set(timed, 0, 0.0);
    gst_timed_value_control_source_set(timed, 2 * kFrameTime, 90.0);
    ASSERT_TRUE(gst_object_add_control_binding(
        GST_OBJECT(element),
        gst_direct_control_binding_new_absolute(GST_OBJECT(element), "yaw", source)));

    for (size_t i = 0; i < frames.size(); ++i) {
        expectPanorama(stitch.stitch(frames[i], i * kFrameTime),
                       i < 2 ? straight : turnedPanoramas[0], "frame " + std::to_string(i));
    }
    gst_object_unref(source);

    // Set directly (no controller), a value applies from the next frame on.
    gst_object_remove_control_binding(GST_OBJECT(element),
                                      gst_object_get_control_binding(GST_OBJECT(element), "yaw"));
    g_object_set(element, "yaw", 0.0, nullptr);
    expectPanorama(stitch.stitch(frame, 4 * kFrameTime), straight, "yaw set back to 0");
    g_object_set(element, "yaw", 90.0, nullptr);
    expectPanorama(stitch.stitch(frame, 5 * kFrameTime), turnedPanoramas[0], "yaw set to 90");
    gst_object_unref(element);
}

// New caps with another frame size start a renderer for it: the panoramas follow the new size
// and are still the library's.
TEST(ElementLifetime, NewFrameSizeStartsANewRenderer) {
    const std::vector<Image> small = framesAt(480, 240, {0, 100});
    const std::vector<Image> large = framesAt(640, 320, {0, 100});
    const std::vector<Image> smallPanoramas = libraryPanoramas(small, 240, Vantorix::Blended);
    const std::vector<Image> largePanoramas = libraryPanoramas(large, 320, Vantorix::Blended);
    ASSERT_EQ(smallPanoramas.size(), 2u);
    ASSERT_EQ(largePanoramas.size(), 2u);

    StitchHarness stitch("", frameCaps(480, 240));
    expectPanorama(stitch.stitch(small[0], 0), smallPanoramas[0], "480 x 240, first");
    gst_harness_set_src_caps_str(stitch.harness, frameCaps(640, 320).c_str());
    expectPanorama(stitch.stitch(large[0], kFrameTime), largePanoramas[0], "640 x 320, first");
    expectPanorama(stitch.stitch(large[1], 2 * kFrameTime), largePanoramas[1], "640 x 320");
    int width = 0;
    int height = 0;
    int rateNumerator = 0;
    int rateDenominator = 0;
    stitch.outputCaps(width, height, rateNumerator, rateDenominator);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 320);
    gst_harness_set_src_caps_str(stitch.harness, frameCaps(480, 240).c_str());
    expectPanorama(stitch.stitch(small[1], 3 * kFrameTime), smallPanoramas[1], "back to 480");
}

// End of stream ends the renderer; a flush and a new segment let frames flow again, and they
// are stitched as before.
TEST(ElementLifetime, FramesAfterEndOfStreamAndFlushAreStitched) {
    const std::vector<Image> frames = framesAt(480, 240, {0, 100, 200});
    const std::vector<Image> expected = libraryPanoramas(frames, 240, Vantorix::Blended);
    ASSERT_EQ(expected.size(), 3u);

    StitchHarness stitch("", frameCaps(480, 240));
    expectPanorama(stitch.stitch(frames[0], 0), expected[0], "before end of stream");
    ASSERT_TRUE(gst_harness_push_event(stitch.harness, gst_event_new_eos()));
    ASSERT_TRUE(gst_harness_push_event(stitch.harness, gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(stitch.harness, gst_event_new_flush_stop(TRUE)));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    ASSERT_TRUE(gst_harness_push_event(stitch.harness, gst_event_new_segment(&segment)));
    expectPanorama(stitch.stitch(frames[1], 0), expected[1], "after the flush");
    expectPanorama(stitch.stitch(frames[2], kFrameTime), expected[2], "after the flush, second");
}

// Two elements in one process: one ending its renderer (end of stream, a new frame size) leaves
// the other stitching correctly, though on the GLFW road ending a context ends them all.
TEST(ElementLifetime, OneElementEndingLeavesAnotherStitching) {
    const std::vector<Image> frames = framesAt(480, 240, {0, 100, 200, 300});
    const std::vector<Image> otherFrames = framesAt(640, 320, {50, 150});
    const std::vector<Image> expected = libraryPanoramas(frames, 240, Vantorix::Blended);
    const std::vector<Image> otherExpected = libraryPanoramas(otherFrames, 320, Vantorix::Blended);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(otherExpected.size(), 2u);

    StitchHarness stays("", frameCaps(480, 240));
    expectPanorama(stays.stitch(frames[0], 0), expected[0], "first element");
    {
        StitchHarness ends("", frameCaps(640, 320));
        expectPanorama(ends.stitch(otherFrames[0], 0), otherExpected[0], "second element");
        expectPanorama(stays.stitch(frames[1], kFrameTime), expected[1], "both running");
        ASSERT_TRUE(gst_harness_push_event(ends.harness, gst_event_new_eos()));
        expectPanorama(stays.stitch(frames[2], 2 * kFrameTime), expected[2],
                       "after the second's end of stream");
        ASSERT_TRUE(gst_harness_push_event(ends.harness, gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(ends.harness, gst_event_new_flush_stop(TRUE)));
        gst_harness_set_src_caps_str(ends.harness, frameCaps(480, 240).c_str());
        expectPanorama(ends.stitch(frames[0], 0), expected[0], "second element, new size");
    }
    expectPanorama(stays.stitch(frames[3], 3 * kFrameTime), expected[3],
                   "after the second element went");
}

// Stopped and started again (NULL and back to PLAYING), the element stitches as before.
TEST(ElementLifetime, RestartedElementStitchesAgain) {
    const std::vector<Image> frames = framesAt(480, 240, {0, 100});
    const std::vector<Image> expected = libraryPanoramas(frames, 240, Vantorix::Blended);
    ASSERT_EQ(expected.size(), 2u);

    StitchHarness stitch("", frameCaps(480, 240));
    expectPanorama(stitch.stitch(frames[0], 0), expected[0], "first run");
    ASSERT_EQ(gst_element_set_state(stitch.harness->element, GST_STATE_NULL),
              GST_STATE_CHANGE_SUCCESS);
    gst_harness_play(stitch.harness);
    gst_harness_set_src_caps_str(stitch.harness, frameCaps(480, 240).c_str());
    expectPanorama(stitch.stitch(frames[1], 0), expected[1], "second run");
}

// What a fakesink with signal-handoffs gets: a reference to every buffer, and the threads it
// came on. Filled on a streaming thread while the test thread waits for it.
struct Handoffs {
    std::mutex lock;
    std::vector<GstBuffer*> buffers;
    std::vector<GThread*> threads;
    ~Handoffs() {
        for (GstBuffer* buffer : buffers) {
            gst_buffer_unref(buffer);
        }
    }
    size_t count() {
        const std::lock_guard<std::mutex> hold(lock);
        return buffers.size();
    }
};

void keepHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    Handoffs& handoffs = *static_cast<Handoffs*>(data);
    const std::lock_guard<std::mutex> hold(handoffs.lock);
    handoffs.buffers.push_back(gst_buffer_ref(buffer));
    handoffs.threads.push_back(g_thread_self());
}

// A live-like pipeline: a moving test picture split in two by a tee, each branch on a queue's
// streaming thread, one through the element, the other straight to a sink.
class TeePipeline {
public:
    explicit TeePipeline(const std::string& source) {
        const std::string launch = source + " pattern=ball ! " + frameCaps(480, 240) +
                                   " ! tee name=split ! queue ! " + stitchLaunch() +
                                   " ! fakesink name=panoramas signal-handoffs=true sync=false "
                                   "split. ! queue ! fakesink name=frames signal-handoffs=true "
                                   "sync=false";
        GError* error = nullptr;
        pipeline = gst_parse_launch(launch.c_str(), &error);
        EXPECT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        for (auto [name, handoffs] : {std::pair{"panoramas", &panoramas}, {"frames", &frames}}) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
            g_signal_connect(sink, "handoff", G_CALLBACK(keepHandoff), handoffs);
            gst_object_unref(sink);
        }
    }
    ~TeePipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    TeePipeline(const TeePipeline&) = delete;
    TeePipeline& operator=(const TeePipeline&) = delete;

    // Plays to the end of stream.
    void playToTheEnd() {
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_NE(message, nullptr);
        if (message != nullptr) {
            EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }

    // Plays until both sinks hold at least `count` buffers in all, then stops (to NULL) with
    // frames still flowing: no end of stream reaches the element.
    void playUntilAndStop(size_t count) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        for (int wait = 0; wait < 600 && (panoramas.count() < count || frames.count() < count);
             ++wait) {
            g_usleep(100000);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        EXPECT_GE(panoramas.count(), count);
    }

    // Every panorama is the library's of the frame with its time stamp that the other branch
    // saw (the test picture starts over with each run, time stamps and all), stitched on a
    // thread other than the main one.
    void expectTheLibrarysPanoramas() {
        std::map<GstClockTime, size_t> frameAt;
        std::vector<Image> frameImages;
        for (GstBuffer* buffer : frames.buffers) {
            if (frameAt.emplace(GST_BUFFER_PTS(buffer), frameImages.size()).second) {
                frameImages.push_back(imageOf(buffer, 480, 240));
            }
        }
        ASSERT_GE(frameImages.size(), 2u);
        EXPECT_NE(mismatchedBytes(frames.buffers[0], frameImages[1]), 0) << "the picture must move";
        const std::vector<Image> expected = libraryPanoramas(frameImages, 240, Vantorix::Blended);
        ASSERT_EQ(expected.size(), frameImages.size());
        size_t compared = 0;
        for (size_t i = 0; i < panoramas.buffers.size(); ++i) {
            EXPECT_NE(panoramas.threads[i], mainThread) << "panorama " << i;
            const auto frame = frameAt.find(GST_BUFFER_PTS(panoramas.buffers[i]));
            if (frame != frameAt.end()) {
                EXPECT_EQ(mismatchedBytes(panoramas.buffers[i], expected[frame->second]), 0)
                    << "panorama " << i;
                ++compared;
            }
        }
        EXPECT_GE(compared + 1, panoramas.buffers.size());
    }

    GstElement* pipeline = nullptr;
    Handoffs panoramas;
    Handoffs frames;
};

// The element stitches on its streaming thread, which is not the main one.
TEST(ElementThreads, StitchesOnAPipelinesStreamingThread) {
    TeePipeline tee("videotestsrc num-buffers=4");
    tee.playToTheEnd();
    EXPECT_EQ(tee.frames.count(), 4u);
    EXPECT_EQ(tee.panoramas.count(), 4u);
    tee.expectTheLibrarysPanoramas();
}

// A pipeline stopped while frames flow, with no end of stream, ends the renderer from the
// application's thread; played again, it stitches as before (and the sanitizer suite sees
// that nothing of the first run is lost).
TEST(ElementThreads, PipelineStoppedMidStreamPlaysAgain) {
    TeePipeline tee("videotestsrc");
    tee.playUntilAndStop(3);
    const size_t firstRun = tee.panoramas.count();
    tee.playUntilAndStop(firstRun + 3);
    tee.expectTheLibrarysPanoramas();
}

// Two elements fed at once from two threads of their own stitch the library's panoramas, and
// so does one of them when its frames later come from a third thread.
TEST(ElementThreads, ElementsFedFromOtherThreadsStitch) {
    const std::vector<Image> frames = framesAt(480, 240, {0, 100, 200, 300});
    const std::vector<Image> otherFrames = framesAt(640, 320, {50, 150, 250});
    const std::vector<Image> expected = libraryPanoramas(frames, 240, Vantorix::Blended);
    const std::vector<Image> otherExpected = libraryPanoramas(otherFrames, 320, Vantorix::Separate);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(otherExpected.size(), 3u);

    StitchHarness first("", frameCaps(480, 240));
    StitchHarness second("mode=separate", frameCaps(640, 320));
    const auto feed = [](StitchHarness& stitch, const std::vector<Image>& in,
                         const std::vector<Image>& out, size_t from, size_t to,
                         const std::string& what) {
        for (size_t i = from; i < to; ++i) {
            expectPanorama(stitch.stitch(in[i], i * kFrameTime), out[i],
                           what + ", frame " + std::to_string(i));
        }
    };
    std::thread firstStream(feed, std::ref(first), std::cref(frames), std::cref(expected), 0, 3,
                            "first element");
    std::thread secondStream(feed, std::ref(second), std::cref(otherFrames),
                             std::cref(otherExpected), 0, 3, "second element");
    firstStream.join();
    secondStream.join();
    std::thread laterStream(feed, std::ref(first), std::cref(frames), std::cref(expected), 3, 4,
                            "first element, another thread");
    laterStream.join();
}

}  // namespace
}  // namespace vantorix::gst::test
