// initRenderer resets the view rotation, so the rotation is handed over after it. The library
// ends none of its log messages with a line break; after each frame the tool ends the line, so
// that a visible log shows one line per frame.
#include "Stitcher.h"

#include <cstdlib>
#include <stdexcept>

#include "RendererFailure.h"
#include "ToolFailure.h"

Stitcher::Stitcher(const StitchSettings& settingsIn, LibraryOutput& libraryOutputIn)
    : settings(settingsIn), libraryOutput(libraryOutputIn) {
    libraryOutput.route(settings.log);
    libraryOutput.beginCapture();
    renderer =
        std::make_unique<Vantorix>(settings.calibration.c_str(), settings.panoramaHeight,
                                   settings.frameWidth, settings.frameHeight, settings.renderType);
    const bool started = renderer->initRenderer(0, nullptr);
    const std::string startLog = libraryOutput.endCapture();
    libraryOutput.write(startLog);
    if (!started) {
        libraryOutput.endLine();
        throw ToolFailure(kExitNoRenderer, describeRendererFailure(startLog, std::getenv("DISPLAY"),
                                                                   std::getenv("WAYLAND_DISPLAY")));
    }
    float rotation[4][4];
    viewRotationMatrix(settings.view, rotation);
    renderer->updateRotation(rotation);
}

Stitcher::~Stitcher() {
    renderer->deInitRenderer();
    libraryOutput.endLine();
}

int Stitcher::panoramaHeight() const {
    return settings.renderType == Vantorix::Separate ? 2 * settings.panoramaHeight
                                                     : settings.panoramaHeight;
}

Image Stitcher::makeFrame() const { return makeImage(settings.frameWidth, settings.frameHeight); }

Image Stitcher::makePanorama() const { return makeImage(panoramaWidth(), panoramaHeight()); }

void Stitcher::stitch(const Image& frame, Image& panorama) {
    if (frame.width != settings.frameWidth || frame.height != settings.frameHeight ||
        frame.stride != alignedStride(frame.width) || panorama.width != panoramaWidth() ||
        panorama.height != panoramaHeight() || panorama.stride != alignedStride(panorama.width)) {
        throw std::logic_error("stitch buffers do not match the renderer's sizes");
    }
    // setData only reads the frame; the library's interface takes it as a plain pointer.
    renderer->setData(const_cast<uint8_t*>(frame.pixels.data()));
    renderer->render(panorama.pixels.data());
    libraryOutput.endLine();
}
