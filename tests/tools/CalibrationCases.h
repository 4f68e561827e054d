// Simulated cameras for the calibration tests: a scene (textured, smooth waves or nearly
// featureless, in daylight or dark) seen through a known calibration by the simulator, then
// spoilt the way real frames are: an exposure difference between the lenses, vignetting,
// a grey surround, sensor noise and JPEG compression. The known calibration is the truth the
// fitted one is compared with.
#ifndef VANTORIX_TESTS_TOOLS_CALIBRATIONCASES_H
#define VANTORIX_TESTS_TOOLS_CALIBRATIONCASES_H

#include <string>

#include "Calibration.h"
#include "Image.h"

enum class SceneKind { Sample, Waves, LowTexture, Flat };

struct SimulatedCamera {
    const char* name;
    const char* calibration;  // the truth, in the frame's own pixels
    int frameWidth;
    int frameHeight;
    SceneKind scene;
    double brightness;  // 1 daylight, lower for a dark scene
    double lens1Gain;   // exposure of lens 1 against lens 0
    double vignetting;  // fall of the level at the rim, 0 none, 0.4 = 40 %
    double surround;    // grey level outside the circles
    double noise;       // standard deviation of the sensor noise, grey levels
    int jpegQuality;    // 0: no compression
};

std::ostream& operator<<(std::ostream& stream, const SimulatedCamera& camera);

vantorix::Calibration parsedCalibration(const std::string& text);

// The scene of a camera, an equirectangular picture of width x height.
Image renderScene(SceneKind kind, int width, int height);

// The camera's frame, as the camera would deliver it.
Image cameraFrame(const SimulatedCamera& camera);

// A picture through JPEG compression at the given quality and back.
Image jpegRoundTrip(const Image& picture, int quality);

#endif
