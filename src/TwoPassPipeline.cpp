// The two-pass pipeline: pass 1 draws the lens meshes into the panorama texture, pass 2 turns
// the panorama under the view rotation into the output renderbuffer. Both passes are steps of
// the engine (DualVantorixNew.cpp), whose record keeps their programs and targets; this file
// is the order they run in, and the one shortcut that keeps the bytes: at the identity the
// panorama already is the output.
#include "DualVantorixNew.h"
#include "FramePipeline.h"

namespace vantorix {

namespace {

class TwoPassPipeline : public FramePipeline {
public:
    bool buildPrograms(DualVantorixNew& engine) override { return engine.buildPrograms(); }
    void create(DualVantorixNew& engine) override { engine.createLensResources(); }

    GLuint draw(DualVantorixNew& engine) override {
        engine.drawLensPass();
        engine.stageClock.close(&StageSeconds::lensPass);
        GLuint finished = engine.panoramaFramebuffer;
        if (!engine.rotationIsIdentity()) {
            engine.drawRotationPass();
            finished = engine.outputFramebuffer;
        }
        engine.stageClock.close(&StageSeconds::rotationPass);
        return finished;
    }

    bool readsFrameMipmaps() const override { return true; }
};

}  // namespace

std::unique_ptr<FramePipeline> makeTwoPassPipeline() { return std::make_unique<TwoPassPipeline>(); }

std::unique_ptr<FramePipeline> makeFramePipeline(int pipeline) {
    return pipeline == 1 ? makeDirectPipeline() : makeTwoPassPipeline();
}

}  // namespace vantorix
