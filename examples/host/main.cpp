// A minimal Vantorix host: stitches one dual-fisheye camera frame (PNG or JPEG) into an
// equirectangular panorama, turned right by a yaw angle, and writes it as PNG.
//     vantorix-host-example FRAME PANORAMA.png CALIBRATION [PANORAMA_HEIGHT [YAW_DEGREES]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Vantorix.h>

#include "FrameFile.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s FRAME PANORAMA.png CALIBRATION [PANORAMA_HEIGHT [YAW]]\n",
                 program);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "vantorix-host-example: %s\n", message.c_str());
    return 1;
}

// A turn of the view about the panorama's vertical axis, written column by column as
// updateRotation expects (rotation[i][j] is column i, row j). +z points at the top row and each
// output direction d shows the panorama in direction R d, so a positive yaw turns the view right.
void yawRotation(double degrees, float rotation[4][4]) {
    constexpr double kPi = 3.14159265358979323846;
    const double radians = degrees * kPi / 180.0;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    const float columns[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            rotation[i][j] = columns[i][j];
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        return usage(argv[0]);
    }
    BgrFrame frame;
    std::string error;
    if (!readFrame(argv[1], frame, error)) {
        return fail(error);
    }
    const int panoramaHeight = argc > 4 ? std::atoi(argv[4]) : frame.width / 2;
    const double yawDegrees = argc > 5 ? std::atof(argv[5]) : 0.0;

    Vantorix stitcher(argv[3], panoramaHeight, frame.width, frame.height, Vantorix::Blended);
    if (!stitcher.initRenderer(0, nullptr)) {
        return fail("the renderer could not start; its log on standard output says why");
    }
    stitcher.setData(frame.pixels.data());
    float rotation[4][4];
    yawRotation(yawDegrees, rotation);
    stitcher.updateRotation(rotation);

    BgrFrame panorama;  // Blended: (2a) x a pixels
    panorama.width = 2 * panoramaHeight;
    panorama.height = panoramaHeight;
    panorama.pixels.assign(vantorixStride(panorama.width) * panorama.height, 0);
    stitcher.render(panorama.pixels.data());
    stitcher.deInitRenderer();

    // The buffer's first row holds polar angle 0, so it becomes the picture's top row.
    if (!writePng(argv[2], panorama, error)) {
        return fail(error);
    }
    std::printf("\nwrote %s (%d x %d)\n", argv[2], panorama.width, panorama.height);
    return 0;
}
