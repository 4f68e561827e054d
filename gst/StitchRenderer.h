// The element's renderer: one Vantorix handle for one frame size, calibration, render type and
// pipeline, started on the thread that stitches with it, and the copies that bridge frames
// whose rows are not laid out as the library's (every GStreamer BGR frame with its default
// stride is, so those go to the library and come back without a copy). No GStreamer in here.
#ifndef VANTORIX_GST_STITCHRENDERER_H
#define VANTORIX_GST_STITCHRENDERER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExposureChoice.h"
#include "PanoramaSize.h"
#include "Vantorix.h"

namespace vantorix::gst {

struct StitchSettings {
    std::string calibration;
    int frameWidth = 0;
    int frameHeight = 0;
    int panoramaHeight = 0;
    Vantorix::RenderType renderType = Vantorix::Blended;
    Vantorix::Pipeline pipeline = Vantorix::Direct;
    ExposureChoice exposure;  // the exposure property: off unless set
};

bool operator==(const StitchSettings& a, const StitchSettings& b);

enum class StartResult {
    Started,
    // The renderer starts for a small frame, but not for these sizes.
    SizeUnsupported,
    // No renderer starts at all: no OpenGL 3.3 context could be made.
    RendererUnavailable
};

class StitchRenderer {
public:
    explicit StitchRenderer(const StitchSettings& settings);
    // Ends the handle's renderer when it was started, from any thread: its EGL context at
    // once, a GLFW window with the last renderer of the process (see StitchRenderer.cpp).
    ~StitchRenderer();
    StitchRenderer(const StitchRenderer&) = delete;
    StitchRenderer& operator=(const StitchRenderer&) = delete;

    // Starts the renderer on the calling thread, which from then on is the renderer's thread,
    // and leaves its context current nowhere. On failure a second, tiny renderer tells a size
    // the context cannot hold from a context that cannot be made at all.
    StartResult start();

    // Stitches one frame (rows frameStride bytes apart) into panorama (rows panoramaStride
    // bytes apart) under the view rotation; matrix[i][j] is column i, row j. The filler bytes
    // at the end of each panorama row are set to 0.
    void stitch(const uint8_t* frame, size_t frameStride, uint8_t* panorama, size_t panoramaStride,
                float matrix[4][4]);

    const StitchSettings& settings() const { return wanted; }
    PanoramaSize panorama() const { return output; }
    // Whether the calling thread is the one that started the renderer, which on the GLFW road
    // is the only one that may stitch with it.
    bool onItsThread() const { return started && owner == std::this_thread::get_id(); }

private:
    StitchSettings wanted;
    PanoramaSize output;
    Vantorix handle;
    bool started = false;
    bool onGlfw = false;  // the road the handle took at start
    std::thread::id owner;
    // Frames and panoramas in the library's layout, for rows laid out otherwise.
    std::vector<uint8_t> frameCopy;
    std::vector<uint8_t> panoramaCopy;
};

}  // namespace vantorix::gst

#endif
