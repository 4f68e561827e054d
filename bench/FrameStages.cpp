// Where the time of a frame goes. Built only with VANTORIX_STAGE_TIMING, in which the engine
// closes each stage of uploadFrame and renderFrame with glFinish and its stage clock keeps the
// seconds. Drives the engine record directly (through vantorix_static) so that it can
// read them; the glFinish calls make the total a little slower than the plain frame rate.
// Both pipelines, with the identity view and with a new view rotation before every frame.
// raster_ms is what the frame asks of the software rasteriser (mipmaps and the passes), which
// every context of a process shares: it bounds what any number of engines reach together.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "DualVantorixNew.h"
#include "RendererStart.h"
#include "StitchSetup.h"

#if !VANTORIX_STAGE_TIMING
#error "FrameStages needs the engine's stage clock: configure with -DVANTORIX_STAGE_TIMING=ON"
#endif

namespace {

using vantorix::bench::StitchSetup;

constexpr int kWarmUpFrames = 3;

// A small turn about the vertical that changes with the frame, as a stabiliser's would.
void turnForFrame(DualVantorixNew& engine, int64_t frame) {
    const float angle = 0.01f * static_cast<float>(frame % 100) + 0.001f;
    engine.rotation = vantorix::Mat4::identity();
    engine.rotation[0][0] = std::cos(angle);
    engine.rotation[0][1] = std::sin(angle);
    engine.rotation[1][0] = -std::sin(angle);
    engine.rotation[1][1] = std::cos(angle);
}

void frameStages(benchmark::State& state, Vantorix::RenderType renderType,
                 Vantorix::Pipeline pipeline, bool rotateEveryFrame) {
    const StitchSetup setup =
        vantorix::bench::stitchSetup(renderType, static_cast<int>(state.range(0)));
    // Freed at the end, after terminateGlfw has ended its context, as its last handle would.
    auto engine =
        std::make_unique<DualVantorixNew>(vantorix::bench::kCalibration, setup.panoramaHeight,
                                          setup.frameWidth, setup.frameHeight, setup.renderType);
    engine->requestedPipeline = pipeline == Vantorix::Direct ? 1 : 0;
    if (!vantorix::bench::startWithRetries([&] { return engine->initOpenGL() == kInitSuccess; })) {
        state.SkipWithError("initOpenGL failed (no display?)");
        terminateGlfw();
        return;
    }
    std::vector<uint8_t> frame = vantorix::bench::patternedCameraFrame(setup);
    std::vector<uint8_t> panorama(setup.outputBytes);
    for (int i = 0; i < kWarmUpFrames; ++i) {
        engine->uploadFrame(frame.data());
        engine->renderFrame(panorama.data());
    }

    vantorix::StageSeconds total;
    int64_t frameNumber = 0;
    for (auto _ : state) {
        if (rotateEveryFrame) {
            turnForFrame(*engine, frameNumber++);
        }
        engine->uploadFrame(frame.data());
        engine->renderFrame(panorama.data());
        benchmark::ClobberMemory();
        const vantorix::StageSeconds& stage = engine->stageClock.lastFrame();
        total.upload += stage.upload;
        total.mipmaps += stage.mipmaps;
        total.lensPass += stage.lensPass;
        total.rotationPass += stage.rotationPass;
        total.directPass += stage.directPass;
        total.readback += stage.readback;
    }

    // Milliseconds per frame, averaged over the timed frames.
    const auto perFrameMs = [](double seconds) {
        return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["upload_ms"] = perFrameMs(total.upload);
    state.counters["mipmap_ms"] = perFrameMs(total.mipmaps);
    state.counters["pass1_ms"] = perFrameMs(total.lensPass);
    state.counters["pass2_ms"] = perFrameMs(total.rotationPass);
    state.counters["direct_ms"] = perFrameMs(total.directPass);
    state.counters["readback_ms"] = perFrameMs(total.readback);
    state.counters["raster_ms"] =
        perFrameMs(total.mipmaps + total.lensPass + total.rotationPass + total.directPass);
    state.counters["stages_ms"] =
        perFrameMs(total.upload + total.mipmaps + total.lensPass + total.rotationPass +
                   total.directPass + total.readback);
    state.SetLabel(setup.label());
    terminateGlfw();
}

void frameSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("height")
        ->Arg(vantorix::bench::kSmallHeight)
        ->Arg(vantorix::bench::kMediumHeight)
        ->Arg(vantorix::bench::kLargeHeight)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.5)
        ->UseRealTime();
}

BENCHMARK_CAPTURE(frameStages, TwoPass / Blended, Vantorix::Blended, Vantorix::TwoPass, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, Direct / Blended, Vantorix::Blended, Vantorix::Direct, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, TwoPass / Blended / Rotating, Vantorix::Blended, Vantorix::TwoPass,
                  true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, Direct / Blended / Rotating, Vantorix::Blended, Vantorix::Direct,
                  true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, TwoPass / Separate, Vantorix::Separate, Vantorix::TwoPass, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, Direct / Separate, Vantorix::Separate, Vantorix::Direct, false)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, TwoPass / Separate / Rotating, Vantorix::Separate, Vantorix::TwoPass,
                  true)
    ->Apply(frameSizes);
BENCHMARK_CAPTURE(frameStages, Direct / Separate / Rotating, Vantorix::Separate, Vantorix::Direct,
                  true)
    ->Apply(frameSizes);

}  // namespace
