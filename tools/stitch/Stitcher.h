// The library behind the stitch tool: one or more Vantorix handles started for a frame size, a
// panorama height and a render type, with the view rotation applied, and a frame-to-panorama
// call over buffers in the library's row layout. Starting them captures the library's log, so
// that a failed start can say which stage failed. With several engines and exposure matching,
// one follower measures every frame for all of them (ExposureLead), and each engine draws the
// frame with the gains it was given.
#ifndef VANTORIX_STITCH_STITCHER_H
#define VANTORIX_STITCH_STITCHER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ExposureChoice.h"
#include "ExposureLead.h"
#include "Image.h"
#include "LibraryOutput.h"
#include "StitchEngines.h"
#include "Vantorix.h"
#include "ViewRotation.h"

struct StitchSettings {
    std::string calibration;
    int frameWidth = 0;
    int frameHeight = 0;
    int panoramaHeight = 0;
    Vantorix::RenderType renderType = Vantorix::Blended;
    Vantorix::Pipeline pipeline = Vantorix::TwoPass;  // the library's default
    ViewAngles view;
    ExposureChoice exposure;  // off: the library's default
    LogDestination log = LogDestination::StandardOutput;
};

// The panorama buffer's size for these settings: 2a x a, or 2a x 2a for Separate.
int panoramaWidthFor(const StitchSettings& settings);
int panoramaHeightFor(const StitchSettings& settings);

class Stitcher : public StitchEngines {
public:
    // Starts engineCount renderers; throws a ToolFailure (kExitNoRenderer) naming the failed
    // stage. On the GLFW road they start one after another on the calling thread, which must be
    // the main thread (GLFW makes its windows there), and the last one started is current on
    // it. On the EGL road each starts on a worker thread of its own, all at once, and none is
    // current anywhere afterwards. With startFirstOnly only the first one starts here, and
    // finishStarting starts the others (on the same thread) while the first one stitches.
    Stitcher(const StitchSettings& settings, LibraryOutput& libraryOutput, int engineCount = 1,
             bool startFirstOnly = false);
    // Ends every renderer (on GLFW at once: the library ends GLFW as a whole). Runs on the
    // thread that made the Stitcher, once no other thread holds a renderer.
    ~Stitcher() override;
    Stitcher(const Stitcher&) = delete;
    Stitcher& operator=(const Stitcher&) = delete;

    int engineCount() const override { return wantedEngines; }

    Image makeFrame() const override;
    Image makePanorama() const override;

    // Uploads the frame and renders the panorama into `panorama` with renderer `engine`: its
    // first row is polar angle 0, the picture's top row. The first stitch of an engine on a
    // thread takes its context up there. A frame's exposure is set on the engine first.
    void stitch(int engine, const Image& frame, Image& panorama,
                const FrameExposure* exposure) override;
    void stitch(const Image& frame, Image& panorama) { stitch(0, frame, panorama, nullptr); }

    // With exposure matching and more than one engine: the follower shared by the engines,
    // whose matching is off. With one engine the engine follows on its own.
    bool followsExposure() const override { return exposureLead != nullptr; }
    FrameExposure followExposure(const Image& frame) override;

    // Releases the OpenGL context that is current on the calling thread.
    void releaseThread() override;

    // Starts the engines the constructor left (GLFW: one after another, each let go of at
    // once; EGL: all at once, a thread each). Their log goes out as it comes, mixed with the
    // running engines' lines; an engine that fails is left out with a warning.
    void finishStarting() override;
    bool waitUntilStarted(int engine) override;

    int panoramaWidth() const { return panoramaWidthFor(settings); }
    int panoramaHeight() const { return panoramaHeightFor(settings); }

private:
    // A renderer for the settings, initialised and turned to the view; `started` tells
    // whether initRenderer succeeded.
    std::unique_ptr<Vantorix> makeRenderer(bool& started) const;
    void startRenderer();
    void startRenderersOnThreads(int engineCount);
    void startExposureLead();
    void checkFrame(const Image& frame) const;

    StitchSettings settings;
    LibraryOutput& libraryOutput;
    int wantedEngines = 1;
    // What the engines are started with: the settings' choice, or off when they follow the
    // lead.
    ExposureChoice engineExposure;
    std::unique_ptr<ExposureLead> exposureLead;
    // One per engine, null until it has started; guarded by startMutex until every engine is
    // started or given up (startsSettled).
    std::vector<std::unique_ptr<Vantorix>> renderers;
    std::mutex startMutex;
    std::condition_variable startChanged;
    std::vector<int> startState;  // 0 not yet, 1 started, -1 failed
    bool startsSettled = true;
    // Whether the renderers stand on the EGL road, where each owns its context, or need none
    // (the cpu pipeline), which starts and ends them alike.
    bool onEgl = false;
    bool withoutContext = false;
};

#endif
