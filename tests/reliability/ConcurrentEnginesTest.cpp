// Several engines drawing at once in one process, as the stitch tool runs them and as two
// elements of one pipeline do, at 1920 x 960 with both pipelines. The suite runs this program
// with freed memory filled (MALLOC_PERTURB_): on a renderer whose contexts read each other's
// freed blocks that turns a stale read into a crash, which kills the test. Each engine must
// also draw, frame for frame, the bytes one engine draws alone. The element's renderer, ended
// from a thread other than the one that drew with it, must give its context back.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ElementFixture.h"
#include "ProcessResources.h"
#include "StitchRenderer.h"
#include "Vantorix.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 960;
constexpr int kPanoramaHeight = 960;
constexpr int kEngines = 4;
constexpr int kFrames = 6;
constexpr int kRounds = 2;
// A 1920 x 960 camera with two circles side by side, each its half's height across.
constexpr const char* kCalibration = "2_470_480_480_0_0_0_470_1440_480_0_0_0_1920_960_4";

size_t strideOf(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

// A frame of bytes from a linear congruential sequence: every seed gives a frame of its own,
// with detail everywhere, so that a draw from the wrong frame or context cannot pass.
std::vector<uint8_t> patternFrame(int seed) {
    std::vector<uint8_t> frame(strideOf(kFrameWidth) * kFrameHeight);
    uint32_t state = 2654435761u * static_cast<uint32_t>(seed + 1);
    for (uint8_t& byte : frame) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return frame;
}

std::vector<uint8_t> stitched(Vantorix& handle, std::vector<uint8_t>& frame) {
    std::vector<uint8_t> panorama(strideOf(2 * kPanoramaHeight) * kPanoramaHeight);
    handle.setData(frame.data());
    handle.render(panorama.data());
    return panorama;
}

const char* nameOf(Vantorix::Pipeline pipeline) {
    return pipeline == Vantorix::Direct ? "direct" : "two-pass";
}

class ConcurrentEnginesEglRoad : public ::testing::TestWithParam<Vantorix::Pipeline> {};

TEST_P(ConcurrentEnginesEglRoad, FourEnginesOnFourThreadsDrawWhatOneDrawsAlone) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> alone;
    {
        Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight,
                        Vantorix::Blended);
        handle.setPipeline(GetParam());
        ASSERT_TRUE(handle.initRenderer(0, nullptr));
        for (int seed = 0; seed < kFrames; ++seed) {
            frames.push_back(patternFrame(seed));
            alone.push_back(stitched(handle, frames.back()));
        }
        handle.deInitRenderer();
    }
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> waiting{kEngines};
        std::vector<std::string> failures(kEngines);
        std::vector<std::thread> threads;
        for (int engine = 0; engine < kEngines; ++engine) {
            threads.emplace_back([&, engine] {
                Vantorix handle(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight,
                                Vantorix::Blended);
                handle.setPipeline(GetParam());
                std::vector<std::vector<uint8_t>> ownFrames = frames;
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                if (!handle.initRenderer(0, nullptr)) {
                    failures[engine] = "initRenderer failed";
                    return;
                }
                for (int frame = 0; frame < kFrames; ++frame) {
                    const int seed = (frame + engine) % kFrames;
                    if (stitched(handle, ownFrames[seed]) != alone[seed]) {
                        failures[engine] = "frame " + std::to_string(seed) + " differs";
                        break;
                    }
                }
                handle.deInitRenderer();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int engine = 0; engine < kEngines; ++engine) {
            EXPECT_EQ(failures[engine], "") << "round " << round << ", engine " << engine;
        }
    }
}

// Two elements on the two branches of a tee, each with its own streaming thread and context.
TEST_P(ConcurrentEnginesEglRoad, TwoElementsOfOnePipelineRunToTheEnd) {
    const std::string stitch = "vantorixstitch calibration=" + std::string(kCalibration) +
                               " pipeline=" + nameOf(GetParam());
    const std::string launch = "videotestsrc num-buffers=8 pattern=ball ! " +
                               vantorix::gst::test::frameCaps(kFrameWidth, kFrameHeight) +
                               " ! tee name=split split. ! queue ! " + stitch +
                               " ! fakesink split. ! queue ! " + stitch + " ! fakesink";
    for (int round = 0; round < kRounds; ++round) {
        const vantorix::gst::test::PipelineEnd end = vantorix::gst::test::runPipeline(launch);
        EXPECT_TRUE(end.reachedEos)
            << "round " << round << ": " << end.errorMessage << " " << end.errorDebug;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPipelines, ConcurrentEnginesEglRoad,
                         ::testing::Values(Vantorix::TwoPass, Vantorix::Direct),
                         [](const ::testing::TestParamInfo<Vantorix::Pipeline>& info) {
                             return std::string(info.param == Vantorix::Direct ? "Direct"
                                                                               : "TwoPass");
                         });

bool eglContextCurrentHere() {
    eglBindAPI(EGL_OPENGL_API);
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

// An element stopped from the application's thread ends its renderer there, after the
// streaming thread that drew with it has gone. The renderer lets go of its context on its own
// thread after the start and after every frame, so the context is current nowhere and goes at
// once; one still current on the thread that ended would never be freed, and every cycle would
// keep a context's worth of memory.
TEST(ElementRendererEglRoad, EndedFromAnotherThreadGivesItsContextBack) {
    constexpr int kCycles = 8;
    constexpr int kWarmUpCycles = 2;
    // A 1024 x 512 context holds some 40 MB; six kept contexts would be 240 MB.
    constexpr long kAllowanceKilobytes = 60 * 1024;
    vantorix::gst::StitchSettings settings;
    settings.calibration = "2_250_256_256_0_0_0_250_768_256_0_0_0_1024_512_4";
    settings.frameWidth = 1024;
    settings.frameHeight = 512;
    settings.panoramaHeight = 512;
    std::vector<uint8_t> frame(strideOf(1024) * 512, 128);
    std::vector<uint8_t> panorama(strideOf(1024) * 512);
    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    long heldAfterWarmUp = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        std::unique_ptr<vantorix::gst::StitchRenderer> renderer;
        std::string failure;
        std::thread streaming([&] {
            renderer = std::make_unique<vantorix::gst::StitchRenderer>(settings);
            if (renderer->start() != vantorix::gst::StartResult::Started) {
                failure = "the renderer did not start";
                return;
            }
            if (eglContextCurrentHere()) {
                failure = "a context is still current after the start";
                return;
            }
            renderer->stitch(frame.data(), strideOf(1024), panorama.data(), strideOf(1024),
                             identity);
            if (eglContextCurrentHere()) {
                failure = "a context is still current after a frame";
            }
        });
        streaming.join();
        ASSERT_EQ(failure, "") << "cycle " << cycle;
        renderer.reset();
        if (cycle + 1 == kWarmUpCycles) {
            heldAfterWarmUp = reliability::heldKilobytes();
        }
    }
    ASSERT_GT(heldAfterWarmUp, 0);
    EXPECT_LE(reliability::heldKilobytes(), heldAfterWarmUp + kAllowanceKilobytes);
}

}  // namespace
