// GL_MAX_TEXTURE_SIZE and GL_MAX_RENDERBUFFER_SIZE are OpenGL 1.x queries, which libGL
// dispatches to the context current on the calling thread on either road.
#include "ContextLimits.h"

#include <GL/gl.h>

#include <algorithm>

#include "RendererFailure.h"
#include "ToolFailure.h"

void checkSizesFit(const ContextLimits& limits, int frameWidth, int frameHeight, int panoramaWidth,
                   int panoramaHeight) {
    if (std::max(panoramaWidth, panoramaHeight) > limits.largestTarget ||
        std::max(frameWidth, frameHeight) > limits.largestTexture) {
        throw ToolFailure(
            kExitNoRenderer,
            describeSizeRefusal(panoramaWidth, panoramaHeight, frameWidth, frameHeight,
                                limits.largestTarget, limits.largestTexture));
    }
}

void checkAgainstContextLimits(const StitchSettings& settings, LibraryOutput& libraryOutput) {
    const int panoramaWidth = panoramaWidthFor(settings);
    const int panoramaHeight = panoramaHeightFor(settings);
    // The cpu pipeline has no context, and no limits of one.
    if (settings.pipeline == Vantorix::Cpu ||
        std::max({settings.frameWidth, settings.frameHeight, panoramaWidth, panoramaHeight}) <=
            kSidesThatAlwaysFit) {
        return;
    }
    StitchSettings smallest = settings;
    smallest.frameWidth = 2;
    smallest.frameHeight = 1;
    smallest.panoramaHeight = 1;
    smallest.renderType = Vantorix::Blended;
    smallest.log = LogDestination::Nowhere;
    ContextLimits limits;
    {
        Stitcher probe(smallest, libraryOutput);
        // On the EGL road no engine's context is current after the start; a stitch takes it
        // up on this thread (on either road), at the cost of two pixels.
        Image frame = probe.makeFrame();
        Image panorama = probe.makePanorama();
        probe.stitch(frame, panorama);
        GLint largestTexture = 0;
        GLint largestRenderbuffer = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largestRenderbuffer);
        limits.largestTexture = largestTexture;
        limits.largestTarget = std::min(largestTexture, largestRenderbuffer);
    }
    libraryOutput.route(settings.log);
    checkSizesFit(limits, settings.frameWidth, settings.frameHeight, panoramaWidth, panoramaHeight);
}
