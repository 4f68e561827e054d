// Frames per second of the vantorixstitch element in a pipeline that does nothing else,
//     appsrc (one camera frame, pushed over and over) ! vantorixstitch ! fakesink sync=false
// against the library's own loop of setData and render on the same frame, for camera frames of
// 1920x960 and 3840x1920 (panoramas of the same size, Blended), in both of the library's
// pipelines (argument "direct": 1 Direct, 0 TwoPass). The element's rate is taken
// between the panoramas reaching the sink, after a few frames of warm-up, so that neither the
// renderer's start nor the pipeline's are counted; its difference to the loop is what the
// element adds: mapping, caps, the pipeline's threads and the output buffers. The plugin is
// loaded from the build tree with a registry in a scratch folder of the program's own.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RendererStart.h"
#include "StitchSetup.h"
#include "Vantorix.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantorix::bench::StitchSetup;

constexpr int kWarmUpFrames = 3;
// Frames timed in one pipeline run: about a second of work at either size on llvmpipe.
int timedFrames(const StitchSetup& setup) { return setup.frameWidth <= 1920 ? 40 : 12; }

// GStreamer, started once with the plugin of the build tree; its registry lives in a scratch
// folder that goes when the program ends.
class GstreamerWithPlugin {
public:
    GstreamerWithPlugin() {
        char folderTemplate[] = "/tmp/vantorix-bench-gst.XXXXXX";
        const char* made = mkdtemp(folderTemplate);
        if (made != nullptr) {
            folder = made;
            setenv("GST_REGISTRY", (folder + "/registry.bin").c_str(), 1);
        }
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(VANTORIX_GST_PLUGIN, &error);
        if (plugin == nullptr) {
            problem = std::string("cannot load ") + VANTORIX_GST_PLUGIN + ": " +
                      (error != nullptr ? error->message : "no reason given");
            g_clear_error(&error);
        } else {
            gst_object_unref(plugin);
        }
    }
    ~GstreamerWithPlugin() {
        if (!folder.empty()) {
            std::remove((folder + "/registry.bin").c_str());
            std::remove(folder.c_str());
        }
    }
    GstreamerWithPlugin(const GstreamerWithPlugin&) = delete;
    GstreamerWithPlugin& operator=(const GstreamerWithPlugin&) = delete;

    std::string problem;  // empty when the plugin is loaded

private:
    std::string folder;
};

const GstreamerWithPlugin& gstreamer() {
    static const GstreamerWithPlugin started;
    return started;
}

void noteArrival(GstElement*, GstBuffer*, GstPad*, gpointer data) {
    static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
}

// One pipeline run of warm-up and timed frames; the seconds between the last warm-up
// panorama and the last one, or a negative value when the run failed (message says why).
double timedPipelineRun(const StitchSetup& setup, Vantorix::Pipeline pipelineChoice,
                        const std::vector<uint8_t>& frame, int frames, std::string& message) {
    const std::string launch =
        "appsrc name=frames format=time max-bytes=0 ! vantorixstitch calibration=" +
        std::string(vantorix::bench::kCalibration) +
        (pipelineChoice == Vantorix::Direct ? " pipeline=direct" : " pipeline=two-pass") +
        " ! fakesink name=panoramas sync=false signal-handoffs=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
    if (pipeline == nullptr || error != nullptr) {
        message = error != nullptr ? error->message : "the pipeline does not parse";
        g_clear_error(&error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return -1.0;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "panoramas");
    std::vector<Clock::time_point> arrivals;
    arrivals.reserve(static_cast<size_t>(kWarmUpFrames + frames));
    g_signal_connect(sink, "handoff", G_CALLBACK(noteArrival), &arrivals);
    GstCaps* caps = gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, setup.frameWidth,
        "height", G_TYPE_INT, setup.frameHeight, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(source), caps);
    gst_caps_unref(caps);

    // Every buffer shares the one frame's memory; only the time stamps differ.
    GstBuffer* original =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame.data()),
                                    frame.size(), 0, frame.size(), nullptr, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < kWarmUpFrames + frames; ++i) {
        GstBuffer* buffer = gst_buffer_copy(original);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(i) * GST_SECOND / 30;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    gst_buffer_unref(original);

    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 600 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    double seconds = -1.0;
    if (end == nullptr) {
        message = "the pipeline did not end";
    } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        GError* posted = nullptr;
        gst_message_parse_error(end, &posted, nullptr);
        message = posted != nullptr ? posted->message : "error";
        g_clear_error(&posted);
    } else if (arrivals.size() != static_cast<size_t>(kWarmUpFrames + frames)) {
        message = "the sink got " + std::to_string(arrivals.size()) + " panoramas";
    } else {
        seconds =
            std::chrono::duration<double>(arrivals.back() - arrivals[kWarmUpFrames - 1]).count();
    }
    if (end != nullptr) {
        gst_message_unref(end);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return seconds;
}

void elementInPipeline(benchmark::State& state) {
    if (!gstreamer().problem.empty()) {
        state.SkipWithError(gstreamer().problem.c_str());
        return;
    }
    const StitchSetup setup =
        vantorix::bench::stitchSetup(Vantorix::Blended, static_cast<int>(state.range(0)) / 2);
    const std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    const int frames = timedFrames(setup);
    double totalSeconds = 0.0;
    int64_t totalFrames = 0;
    for (auto _ : state) {
        std::string message;
        const double seconds = timedPipelineRun(
            setup, static_cast<Vantorix::Pipeline>(state.range(1)), frame, frames, message);
        if (seconds < 0.0) {
            state.SkipWithError(message.c_str());
            return;
        }
        state.SetIterationTime(seconds / frames);
        totalSeconds += seconds;
        totalFrames += frames;
    }
    state.counters["fps"] = static_cast<double>(totalFrames) / totalSeconds;
    state.counters["frames"] = static_cast<double>(totalFrames);
    state.SetLabel(setup.label() +
                   (state.range(1) == Vantorix::Direct ? ", direct" : ", two-pass"));
}

void libraryLoop(benchmark::State& state) {
    const StitchSetup setup =
        vantorix::bench::stitchSetup(Vantorix::Blended, static_cast<int>(state.range(0)) / 2);
    Vantorix stitcher(vantorix::bench::kCalibration, setup.panoramaHeight, setup.frameWidth,
                      setup.frameHeight, setup.renderType);
    stitcher.setPipeline(static_cast<Vantorix::Pipeline>(state.range(1)));
    if (!vantorix::bench::startWithRetries([&] { return stitcher.initRenderer(0, nullptr); })) {
        state.SkipWithError("initRenderer failed (no display?)");
        return;
    }
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    vantorix::bench::warmUp(stitcher, frame, panorama);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        stitcher.setData(frame.data());
        stitcher.render(panorama.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;
    state.counters["frames"] = static_cast<double>(state.iterations());
    state.SetLabel(setup.label() +
                   (state.range(1) == Vantorix::Direct ? ", direct" : ", two-pass"));
    stitcher.deInitRenderer();
}

// Camera frame widths 1920x960 and 3840x1920, each in both pipelines.
BENCHMARK(libraryLoop)
    ->ArgNames({"width", "direct"})
    ->ArgsProduct({{1920, 3840}, {Vantorix::TwoPass, Vantorix::Direct}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(elementInPipeline)
    ->ArgNames({"width", "direct"})
    ->ArgsProduct({{1920, 3840}, {Vantorix::TwoPass, Vantorix::Direct}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
