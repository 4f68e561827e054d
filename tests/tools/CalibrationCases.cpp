// Noise is a fixed-seed Gaussian, so every run of a case sees the same frame.
#include "CalibrationCases.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <stdexcept>

#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "SampleScene.h"
#include "SceneComparison.h"

namespace {

// Builds the frames that simulated cameras deliver and prepares the inputs they need. cameraFrame
// drives the work: it parses the camera's calibration string, renders its scene as an
// equirectangular picture, has the simulator project that into the two lens circles, then applies
// exposure, vignetting, surround and noise to each pixel and, if asked, passes the result through
// JPEG. Levels stay doubles until toByte, and pixels are stored blue first.
constexpr double kPi = 3.14159265358979323846;

// Rounds before clamping, so 254.6 gives 255, and 260 stays at 255 where a bare cast would wrap to
// 4.
uint8_t toByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Sky, ground and a handful of soft blobs: the overlap sees a few features and little else.
Image lowTextureScene(int width, int height) {
    struct Blob {
        double azimuth, elevation, radius, level;
    };
    constexpr Blob kBlobs[] = {{10, 5, 6, -70},   {95, -12, 8, 60},  {170, 20, 5, -60},
                               {185, -30, 7, 50}, {265, 8, 9, -55},  {275, 40, 6, 65},
                               {350, -20, 7, 55}, {80, 45, 10, -50}, {0, -50, 8, 45}};
    Image scene = makeImage(width, height);
    for (int y = 0; y < height; ++y) {
        const double elevation = 90.0 - 180.0 * (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double azimuth = 360.0 * (x + 0.5) / width;
            double level = elevation > 0.0 ? 150.0 + 0.6 * elevation : 90.0 + 0.3 * elevation;
            for (const Blob& blob : kBlobs) {
                // The remainder takes the short way round the seam: azimuth 5 against a blob at
                // 350 gives 15, not -345. The cosine narrows azimuth steps towards the poles, so
                // 10 degrees count as 5 at elevation 60 and blobs stay roughly round on the
                // sphere.
                const double da = std::remainder(azimuth - blob.azimuth, 360.0) *
                                  std::cos(elevation * kPi / 180.0);
                const double de = elevation - blob.elevation;
                level += blob.level * std::exp(-(da * da + de * de) / (blob.radius * blob.radius));
            }
            uint8_t* pixel = scene.pixel(x, y);
            pixel[0] = toByte(level * (elevation > 0.0 ? 1.15 : 0.8));
            pixel[1] = toByte(level);
            pixel[2] = toByte(level * (elevation > 0.0 ? 0.8 : 1.1));
        }
    }
    return scene;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const SimulatedCamera& camera) {
    return stream << camera.name;
}

// Turns a rejected string into an exception, so a mistyped test camera stops its test instead of
// running on a half-filled calibration.
vantorix::Calibration parsedCalibration(const std::string& text) {
    vantorix::Calibration calibration;
    CapturedOutput echo;  // the parser echoes the string
    const bool accepted = vantorix::parseCalibration(text.c_str(), calibration);
    echo.finish();
    if (!accepted) {
        throw std::invalid_argument("calibration rejected: " + text);
    }
    return calibration;
}

// Flat leaves the switch and is filled below with one grey level in all channels.
Image renderScene(SceneKind kind, int width, int height) {
    switch (kind) {
        case SceneKind::Sample:
            return renderSampleScene(width, height);
        case SceneKind::Waves:
            return makeTestScene(width, height);
        case SceneKind::LowTexture:
            return lowTextureScene(width, height);
        case SceneKind::Flat:
            break;
    }
    Image flat = makeImage(width, height);
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{140});
    return flat;
}

Image cameraFrame(const SimulatedCamera& camera) {
    const vantorix::Calibration calibration = parsedCalibration(camera.calibration);
    // Small frames still get a scene of at least 512 rows: a 480-row frame samples 1024 x 512, a
    // 960-row one 1920 x 960.
    const int sceneHeight = std::max(512, camera.frameHeight);
    const Image scene = renderScene(camera.scene, 2 * sceneHeight, sceneHeight);
    Image frame = simulateCameraFrame(scene, calibration, camera.frameWidth, camera.frameHeight);
    const vantorix::LensParams* lenses[2] = {&calibration.lens0, &calibration.lens1};
    // The generator restarts on each call and is drawn from once per channel, even outside the
    // circles, so the noise pattern depends on the frame's size and not on the camera's other
    // settings.
    std::mt19937 random(20261223);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            int lens = -1;
            double distance = 0.0;
            for (int k = 0; k < 2; ++k) {
                const double d =
                    std::hypot(x + 0.5 - lenses[k]->centerX, y + 0.5 - lenses[k]->centerY) /
                    lenses[k]->radius;
                // Distances are in radii, so 1 is the rim. Where the circles overlap, the pixel
                // goes to the lens whose centre is relatively nearer, and a tie stays with lens 0.
                if (d <= 1.0 && (lens < 0 || d < distance)) {
                    lens = k;
                    distance = d;
                }
            }
            // With brightness 1, lens 1 gain 1.3 and vignetting 0.2, lens 1 has gain 1.3 at its
            // centre and 1.3 * 0.8 = 1.04 at the rim.
            const double gain = lens < 0
                                    ? 0.0
                                    : camera.brightness * (lens == 1 ? camera.lens1Gain : 1.0) *
                                          (1.0 - camera.vignetting * distance * distance);
            uint8_t* pixel = frame.pixel(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                const double value = lens < 0 ? camera.surround : pixel[channel] * gain;
                // Noise comes after the gain, so a darker scene keeps the same noise and loses
                // contrast against it.
                pixel[channel] = toByte(value + camera.noise * noise(random));
            }
        }
    }
    return camera.jpegQuality > 0 ? jpegRoundTrip(frame, camera.jpegQuality) : frame;
}

Image jpegRoundTrip(const Image& picture, int quality) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // Starting from a null buffer, libjpeg allocates the memory itself and may replace it as
        // it grows; the pointer and size are final only after jpeg_finish_compress.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(picture.width);
        info.image_height = static_cast<JDIMENSION>(picture.height);
        info.input_components = 3;
        // Must be set before jpeg_set_defaults, which derives the file's colour space from it.
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        for (int y = 0; y < picture.height; ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.row(y));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
    }
    Image decoded = makeImage(picture.width, picture.height);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, buffer, size);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header sets a default output colour space, so this choice has to follow it and
    // precede jpeg_start_decompress.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = decoded.row(y);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The decoder reads straight from this buffer, so it is released only once decoding is over.
    std::free(buffer);
    return decoded;
}
