// What render draws between the camera texture and the readback: the pipeline of a frame,
// chosen once per initRenderer. TwoPass draws the lens meshes into the panorama texture and
// turns it under the view rotation (TwoPassPipeline.cpp); Direct draws the output in one pass
// straight from the camera frame through a lookup of the layout (DirectPipeline.cpp); Cpu
// draws what Direct does with no OpenGL at all (CpuPipeline.h). The
// engine owns the camera texture, its upload and the readback, and asks the pipeline only for
// the framebuffer that holds the finished frame.
#ifndef VANTORIX_FRAMEPIPELINE_H
#define VANTORIX_FRAMEPIPELINE_H

#include <GL/glew.h>

#include <memory>

class DualVantorixNew;

namespace vantorix {

class FramePipeline {
public:
    virtual ~FramePipeline() = default;
    // initRenderer, before any object is made: the pipeline's programs, in the engine's
    // current context. False (with the failure logged) when one does not build.
    virtual bool buildPrograms(DualVantorixNew& engine) = 0;
    // initRenderer, once the camera texture exists: the pipeline's geometry, lookups and
    // targets.
    virtual void create(DualVantorixNew& engine) = 0;
    // render: draws the frame in the camera texture under engine.rotation and returns the
    // framebuffer to read the output from.
    virtual GLuint draw(DualVantorixNew& engine) = 0;
    // Whether draw filters the camera frame trilinearly, so that every new frame must rebuild
    // its mipmaps; otherwise it is read from its full-size level alone.
    virtual bool readsFrameMipmaps() const = 0;
};

// The values of Vantorix::Pipeline as the engine stores them.
constexpr int kTwoPassPipeline = 0;
constexpr int kDirectPipeline = 1;
// The Cpu pipeline draws with no context and is no FramePipeline: the engine runs its
// renderer (CpuPipeline.h) instead of all of the OpenGL steps.
constexpr int kCpuPipeline = 2;

// The OpenGL pipeline a handle chose (Vantorix::Pipeline): 1 is Direct, anything else
// TwoPass.
std::unique_ptr<FramePipeline> makeFramePipeline(int pipeline);

std::unique_ptr<FramePipeline> makeTwoPassPipeline();
std::unique_ptr<FramePipeline> makeDirectPipeline();

}  // namespace vantorix

#endif
