// The handle's panorama is never drawn, so it is made as small as the library takes: the
// measurement reads the camera frame alone, at sample points of a layout of its own, and does
// not depend on the panorama's size. setData copies the frame and measures it on the handle's
// threads; the gains in force after it are the ones that frame is drawn with.
#include "ExposureLead.h"

#include <stdexcept>

namespace {

constexpr int kPanoramaHeight = 8;

}  // namespace

ExposureLead::ExposureLead(const std::string& calibration, int frameWidth, int frameHeight,
                           Vantorix::RenderType renderType)
    : handle(std::make_unique<Vantorix>(calibration.c_str(), kPanoramaHeight, frameWidth,
                                        frameHeight, renderType)) {
    handle->setPipeline(Vantorix::Cpu);
    handle->setThreads(kThreads);
    handle->setExposureMatching(true);
    isStarted = handle->initRenderer(0, nullptr);
}

ExposureLead::~ExposureLead() { handle->deInitRenderer(); }

FrameExposure ExposureLead::follow(const Image& frame) {
    if (!isStarted) {
        throw std::logic_error("the exposure follower did not start");
    }
    // setData only reads the frame; the library's interface takes it as a plain pointer.
    handle->setData(const_cast<uint8_t*>(frame.pixels.data()));
    FrameExposure exposure;
    handle->getLensGains(exposure.gains.data());
    handle->getLensFallOff(exposure.fallOff.data());
    return exposure;
}
