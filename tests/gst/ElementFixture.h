// What the element's tests share: GStreamer started once per test program with the plugin
// loaded from the build tree and no registry written outside the test's scratch folder,
// simulated camera frames, GStreamer buffers made from them, and the panoramas that the library
// itself, driven directly, makes of the same frames.
#ifndef VANTORIX_TESTS_GST_ELEMENTFIXTURE_H
#define VANTORIX_TESTS_GST_ELEMENTFIXTURE_H

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "Vantorix.h"

namespace vantorix::gst::test {

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The sample camera: two circles side by side on a 2:1 frame, each turned upright.
extern const char* const kCalibration;

// The camera frame of the sample scene turned by `turn` columns of the scene, so that every
// turn gives a frame of its own; frameWidth x frameHeight pixels in the library's layout.
Image simulatedFrame(int frameWidth, int frameHeight, int turn);

// A GStreamer buffer holding the frame with rows `stride` bytes apart; a stride other than the
// library's is described by a video meta. Filler bytes are set to 0xA5.
GstBuffer* frameBuffer(const Image& frame, size_t stride, GstClockTime pts);

// The library's own panoramas of the frames: one handle started on the calling thread, each
// frame through setData, updateRotation and render, then deInitRenderer. The pipeline is the
// element's default unless given. Fails the test when the renderer does not start.
std::vector<Image> libraryPanoramas(const std::vector<Image>& frames, int panoramaHeight,
                                    Vantorix::RenderType type,
                                    const float (&rotation)[4][4] = kIdentity,
                                    Vantorix::Pipeline pipeline = Vantorix::Direct);

// Pixel bytes of the buffer (rows of the library's stride, width x height) that differ from
// the panorama; -1 when the buffer has the wrong size or a filler byte is not 0.
long mismatchedBytes(GstBuffer* buffer, const Image& panorama);

// Pixels of `turned` that are not the pixel `shift` columns further right in `straight`.
long mismatchedShiftedPixels(const Image& turned, const Image& straight, int shift);

// Image of a panorama buffer in the library's layout.
Image imageOf(GstBuffer* buffer, int width, int height);

// Launch line of the element with the sample calibration and extra properties; the direct
// pipeline unless they name one, so that each context road is exercised whatever the
// automatic choice would take on this machine (the pipeline cases test that choice).
std::string stitchLaunch(const std::string& properties = "");

// Caps of a BGR frame.
std::string frameCaps(int width, int height, const char* framerate = "30/1");

// How a pipeline ended: at end of stream, with the first error posted on its bus, or before it
// started, with the parser's error when two of its elements do not link.
struct PipelineEnd {
    bool reachedEos = false;
    bool errorPosted = false;
    GQuark errorDomain = 0;
    int errorCode = 0;
    std::string errorMessage;  // the message for users
    std::string errorDebug;    // the details
    // Every error and warning posted, the message for users and its details after " | ".
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Runs a gst-launch style pipeline from PLAYING to its end (or for at most `seconds`), then
// down to NULL. A pipeline that cannot be parsed or never starts fails the test. With
// `settleMilliseconds`, messages posted that long after the end are collected too.
PipelineEnd runPipeline(const std::string& launch, int seconds = 120, int settleMilliseconds = 0);

// A new empty folder under the system's temporary folder, removed with everything in it when
// the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return folder; }
    std::string file(const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

}  // namespace vantorix::gst::test

#endif
