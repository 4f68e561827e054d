// The exposure stage of the OpenGL pipelines, between the upload of a camera frame and its
// mipmaps: while matching, a small pass reduces the overlap to a few texels per bin and reads
// them back a frame late; with gains other than 1, a pass writes the frame with each lens's
// gains into a second texture, which then takes the camera texture's place. Every pipeline and
// render type reads the camera texture, so each sees the gained frame. Nothing of it exists,
// and no call of it is made, while matching is off and the gains are 1.
#ifndef VANTORIX_EXPOSURESTAGE_H
#define VANTORIX_EXPOSURESTAGE_H

#include <GL/glew.h>

#include "ExposureGains.h"
#include "ExposureMatch.h"

class DualVantorixNew;

namespace vantorix {

// The sample points of an engine's overlap, from its calibration's Blended layout whatever its
// render type; shared with the CPU pipeline.
OverlapSamples engineOverlapSamples(const DualVantorixNew& engine);

class ExposureStage {
public:
    // The objects belong to the context that made them; a new context starts a new stage, and
    // the old one's names are given up with that context, never deleted here.
    ExposureStage() = default;
    ExposureStage(const ExposureStage&) = delete;
    ExposureStage& operator=(const ExposureStage&) = delete;

    // setData, the frame in engine.inputTexture, its mipmaps not yet made: measures (matching
    // on) and applies the gains. Leaves engine.inputTexture bound on texture unit 0.
    void prepareFrame(DualVantorixNew& engine);

private:
    void measure(DualVantorixNew& engine);
    void readMeasurement(DualVantorixNew& engine);
    void applyGains(DualVantorixNew& engine, const LensGains& gains);
    void buildMeasurement();
    void buildGainPass(DualVantorixNew& engine);
    void setCircles(const LensCircles& circles);

    // The overlap's sample points and the lenses' rims, made when first needed (matching, or a
    // fall-off).
    OverlapSamples samples;
    bool samplesMade = false;
    bool rimsSet = false;
    // Measurement: the sample table, a 2 x bins float target (x: lens) and the buffer that
    // takes its read.
    int bins = -1;
    GLuint measureProgram = 0;
    GLuint sampleTexture = 0;
    GLuint statisticsTexture = 0;
    GLuint statisticsFramebuffer = 0;
    GLuint statisticsBuffer = 0;
    bool readPending = false;
    // The gain pass: the tables as a 256 x 6 texture, the second frame texture and its target.
    GLuint gainProgram = 0;
    GLuint gainTableTexture = 0;
    GLuint gainedTexture = 0;
    GLuint gainedFramebuffer = 0;
    LensGains tablesOf;
    bool tablesLoaded = false;
};

}  // namespace vantorix

#endif
