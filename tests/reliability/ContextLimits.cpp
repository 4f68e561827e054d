// A throw-away handle started on the road the test stands on, opened only to read the limits
// of its context, and ended again before any handle of the test starts.
#include "ContextLimits.h"

#include <GL/glew.h>

#include "CapturedOutput.h"
#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {

ContextLimits queryContextLimits() {
    ContextLimits limits;
    Vantorix probe(kCalibration, 8, kFrameWidth, kFrameHeight, Vantorix::Blended);
    CapturedOutput log;
    if (probe.initRenderer(0, nullptr)) {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.textureSide);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits.renderbufferSide);
    }
    probe.deInitRenderer();
    log.finish();
    return limits;
}

}  // namespace reliability
