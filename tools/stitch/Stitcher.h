// The library behind the stitch tool: one Vantorix handle started for a frame size, a panorama
// height and a render type, with the view rotation applied, and a frame-to-panorama call over
// buffers in the library's row layout. Starting it captures the library's log, so that a
// failed start can say which stage failed.
#ifndef VANTORIX_STITCH_STITCHER_H
#define VANTORIX_STITCH_STITCHER_H

#include <memory>
#include <string>

#include "Image.h"
#include "LibraryOutput.h"
#include "Vantorix.h"
#include "ViewRotation.h"

struct StitchSettings {
    std::string calibration;
    int frameWidth = 0;
    int frameHeight = 0;
    int panoramaHeight = 0;
    Vantorix::RenderType renderType = Vantorix::Blended;
    ViewAngles view;
    LogDestination log = LogDestination::StandardOutput;
};

class Stitcher {
public:
    // Starts the renderer; throws a ToolFailure (kExitNoRenderer) naming the failed stage.
    Stitcher(const StitchSettings& settings, LibraryOutput& libraryOutput);
    // Ends the renderer.
    ~Stitcher();
    Stitcher(const Stitcher&) = delete;
    Stitcher& operator=(const Stitcher&) = delete;

    // A camera frame and a panorama buffer of the right sizes, to be reused for every frame.
    Image makeFrame() const;
    Image makePanorama() const;

    // Uploads the frame and renders the panorama into `panorama`: its first row is polar
    // angle 0, the picture's top row.
    void stitch(const Image& frame, Image& panorama);

    int panoramaWidth() const { return 2 * settings.panoramaHeight; }
    int panoramaHeight() const;

private:
    StitchSettings settings;
    LibraryOutput& libraryOutput;
    std::unique_ptr<Vantorix> renderer;
};

#endif
