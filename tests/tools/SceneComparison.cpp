// The test scene is a function of azimuth and elevation only, so it can be drawn at any size.
#include "SceneComparison.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace {
// Draws a synthetic panorama, shifts or resamples it into an expected picture, scores a picture
// against another in dB, and manages a temporary folder. Pixels are three bytes in blue, green,
// red order. Panorama columns close into a ring, so column arithmetic wraps, while the sampler
// holds rows at the first and last row.
constexpr double kPi = 3.14159265358979323846;

// Clamping comes before the cast, since a narrowing cast wraps: 260 would become 4 instead of 255.
uint8_t toByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}
}  // namespace

Image makeTestScene(int width, int height, double phase) {
    Image scene = makeImage(width, height);
    constexpr double toRadians = kPi / 180.0;
    for (int y = 0; y < height; ++y) {
        // Measured at the row's centre, from the top down: with 288 rows the first is at 89.6875
        // degrees and the last at -89.6875.
        const double elevation = 90.0 - 180.0 * (y + 0.5) / height;
        // The waves across azimuth fade out towards the poles, where their period on the
        // sphere would shrink below anything a lens resolves.
        const double fade = std::pow(std::cos(elevation * toRadians), 2.0);
        for (int x = 0; x < width; ++x) {
            const double azimuth = (360.0 * (x + 0.5) / width + phase) * toRadians;
            // The waves make 15, 9 and 1 whole turns around the azimuth, so the first and last
            // columns meet without a seam. Red stays within 28 to 228, and the other channels stay
            // inside the byte range too, so nothing is clipped flat.
            const double red = 128.0 + 100.0 * fade * std::sin(15.0 * azimuth) *
                                           std::cos(elevation * toRadians * 180.0 / 27.0);
            const double green = 128.0 + 90.0 * fade * std::sin(9.0 * azimuth + 1.0) *
                                             std::sin(elevation * toRadians * 180.0 / 18.0 + 0.5);
            // The single wave per turn tells one side from the other, and the slope of 0.6 per
            // degree tells top from bottom.
            const double blue = 128.0 + 60.0 * std::cos(elevation * toRadians) * std::sin(azimuth) +
                                0.6 * elevation;
            uint8_t* pixel = scene.pixel(x, y);
            pixel[0] = toByte(blue);
            pixel[1] = toByte(green);
            pixel[2] = toByte(red);
        }
    }
    return scene;
}

// All three channels of the included pixels share one mean square error. An empty include function
// means every pixel. A difference of 1 in every channel gives about 48.1 dB.
double psnr(const Image& actual, const Image& expected,
            const std::function<bool(int x, int y)>& include) {
    if (actual.width != expected.width || actual.height != expected.height) {
        throw std::invalid_argument("pictures of different sizes");
    }
    double squares = 0.0;
    long long count = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (include && !include(x, y)) {
                continue;
            }
            for (int channel = 0; channel < 3; ++channel) {
                const double difference =
                    actual.pixel(x, y)[channel] - expected.pixel(x, y)[channel];
                squares += difference * difference;
                ++count;
            }
        }
    }
    // A mask that excludes everything would otherwise divide zero by zero.
    if (count == 0) {
        throw std::invalid_argument("no pixel to compare");
    }
    const double meanSquare = squares / static_cast<double>(count);
    // Identical pictures have no finite ratio, so 99 dB is returned for them and thresholds can
    // still be compared.
    return meanSquare == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

// Returns its argument, so a measurement can be recorded within the assertion that checks it.
double recorded(const std::string& key, double psnrDb) {
    ::testing::Test::RecordProperty(key, std::to_string(psnrDb));
    return psnrDb;
}

void sampleBilinear(const Image& picture, double column, double row, uint8_t bgr[3]) {
    // Pixel centres lie at +0.5, so column 10.5 reads column 10 unmixed. Column 0 gives x = -0.5
    // and mixes the last and first columns half and half.
    const double x = column - 0.5;
    const double y = std::clamp(row - 0.5, 0.0, picture.height - 1.0);
    const int left = static_cast<int>(std::floor(x));
    const int top = static_cast<int>(std::floor(y));
    const double fx = x - left;
    const double fy = y - top;
    // The remainder of a negative number is negative in C++, so the width is added before the
    // second remainder.
    const int x0 = ((left % picture.width) + picture.width) % picture.width;
    const int x1 = (x0 + 1) % picture.width;
    // On the last row top + 1 would lie outside the picture.
    const int y1 = std::min(top + 1, picture.height - 1);
    for (int channel = 0; channel < 3; ++channel) {
        const double value = (1 - fx) * (1 - fy) * picture.pixel(x0, top)[channel] +
                             fx * (1 - fy) * picture.pixel(x1, top)[channel] +
                             (1 - fx) * fy * picture.pixel(x0, y1)[channel] +
                             fx * fy * picture.pixel(x1, y1)[channel];
        bgr[channel] = toByte(value);
    }
}

// A positive shift moves the content left. With 576 columns, a shift of 24 puts column 24 at
// column 0, and a shift of -264 puts column 312 there.
Image shiftedColumns(const Image& source, int shift) {
    Image result = makeImage(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const int from = (((x + shift) % source.width) + source.width) % source.width;
            std::copy_n(source.pixel(from, y), 3, result.pixel(x, y));
        }
    }
    return result;
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantorix-tools-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in place, so pattern holds the real
    // path only after this call succeeds.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    folder = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, as an exception leaving a
    // destructor would end the program. Symbolic links are removed themselves, not followed.
    std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::listing() const {
    // Directory iteration has no fixed order. The set sorts the names, so two listings of an
    // unchanged folder compare equal.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}
