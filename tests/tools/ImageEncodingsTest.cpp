// One camera frame stored in the encodings that cameras and converters write: 8-bit PNG, 16-bit
// PNG without a colour chunk (as ffmpeg writes it), 16-bit with a gAMA or an sRGB chunk, with an
// alpha channel, with an ICC profile (and a gAMA beside it), grey 16-bit, and CMYK or YCCK JPEG,
// Adobe's inverted ink included. Each must decode to the frame's own levels and stitch to the
// frame's own panorama within a level (a PNG) or within the loss of the colour conversion
// (CMYK). The files are made by other writers (ffmpeg, libpng, libjpeg) from samples computed
// here.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ToolFixture.h"

namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 96;
constexpr const char* kCalibration = "2_47_48_48_0_0_90_47_144_48_0_0_90_192_96_4";

// How a picture's samples are stored: each level (0-255, the display's encoding) becomes one
// stored sample.
enum class Storage {
    Levels8,       // the level itself
    Levels16,      // the level scaled to 16 bits, same encoding
    LinearLight16  // the light a display of gamma 2.2 makes of the level, 16 bits
};

struct Encoding {
    const char* name;
    const char* pixelFormat;  // of the samples handed to ffmpeg; "" for the CMYK JPEGs
    std::vector<std::string> colourFlags;
    Storage storage;
    bool grey;
    J_COLOR_SPACE ink;  // JCS_CMYK or JCS_YCCK for a four-colour JPEG
    bool adobeMarker;   // ink is then stored inverted, as Adobe's applications write it
    int tolerance;      // levels, for the decoded frame and for the panorama
    // Written by libpng itself, 16-bit RGB with an iCCP profile, and a gAMA chunk of 1.0 beside
    // it when the samples are linear.
    bool iccProfile = false;
};

long storedSample(int level, Storage storage) {
    switch (storage) {
        case Storage::Levels8:
            return level;
        case Storage::Levels16:
            return level * 257L;
        case Storage::LinearLight16:
            return std::lround(65535.0 * std::pow(level / 255.0, 2.2));
    }
    return 0;
}

// Red, green, blue of a pixel; a grey picture is the green channel.
int levelOf(const Image& frame, int x, int y, int channel, bool grey) {
    return frame.pixel(x, y)[grey ? 1 : 2 - channel];
}

void appendSample(std::string& bytes, long value, bool wide) {
    if (wide) {
        bytes.push_back(static_cast<char>(value >> 8));
    }
    bytes.push_back(static_cast<char>(value & 0xFF));
}

void writePng(const Image& frame, const Encoding& encoding, const ScratchFolder& folder,
              const std::string& path) {
    const std::string format = encoding.pixelFormat;
    const bool wide = format.find("48") != std::string::npos ||
                      format.find("64") != std::string::npos ||
                      format.find("16") != std::string::npos;
    const bool alpha = format.find("rgba") != std::string::npos;
    std::string samples;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int channel = 0; channel < (encoding.grey ? 1 : 3); ++channel) {
                const int level = levelOf(frame, x, y, channel, encoding.grey);
                appendSample(samples, storedSample(level, encoding.storage), wide);
            }
            if (alpha) {
                appendSample(samples, 65535, wide);
            }
        }
    }
    writeFile(folder.file("samples.raw"), samples);
    // The colour flags go on the input and the output alike: the PNG writer takes the
    // transfer curve from the frames it is handed.
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y"};
    command.insert(command.end(), encoding.colourFlags.begin(), encoding.colourFlags.end());
    command.insert(command.end(), {"-f", "rawvideo", "-pix_fmt", format, "-s",
                                   std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
                                   folder.file("samples.raw"), "-pix_fmt", format});
    command.insert(command.end(), encoding.colourFlags.begin(), encoding.colourFlags.end());
    command.push_back(path);
    const RunResult run = runProgram(command);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    std::remove(folder.file("samples.raw").c_str());
}

void appendBigEndian(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The smallest ICC profile libpng takes: a display (mntr) RGB profile with an XYZ connection
// space, the D50 illuminant and no tags.
std::string iccProfile() {
    std::string profile;
    appendBigEndian(profile, 132);         // size
    appendBigEndian(profile, 0);           // preferred CMM
    appendBigEndian(profile, 0x02100000);  // version 2.1
    profile += "mntrRGB XYZ ";
    profile += std::string(12, '\0');  // date
    profile += "acsp";
    profile += std::string(24, '\0');  // platform, flags, manufacturer, model, attributes
    appendBigEndian(profile, 0);       // rendering intent: perceptual
    for (const uint32_t component : {0x0000F6D6u, 0x00010000u, 0x0000D32Du}) {
        appendBigEndian(profile, component);  // D50
    }
    profile += std::string(48, '\0');  // creator, profile ID, reserved
    appendBigEndian(profile, 0);       // no tags
    return profile;
}

void writeProfilePng(const Image& frame, const Encoding& encoding, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Everything with a destructor is made before libpng may jump back here.
    const std::string profile = iccProfile();
    std::string row;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng could not write the picture";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(png, info, "display", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(profile.data()),
                 static_cast<png_uint_32>(profile.size()));
    if (encoding.storage == Storage::LinearLight16) {
        png_set_gAMA_fixed(png, info, PNG_FP_1);
    }
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        row.clear();
        for (int x = 0; x < kWidth; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                appendSample(row,
                             storedSample(levelOf(frame, x, y, channel, false), encoding.storage),
                             true);
            }
        }
        png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    const std::string written = fileContent(path);
    EXPECT_NE(written.find("iCCP"), std::string::npos) << "libpng left the profile out";
    EXPECT_EQ(written.find("gAMA") != std::string::npos,
              encoding.storage == Storage::LinearLight16);
}

// A four-colour JPEG at full quality, every component at full resolution: black ink for the
// darkness shared by the three colours, the rest from C, M, Y.
void writeInkJpeg(const Image& frame, const Encoding& encoding, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, encoding.ink);
    for (int component = 0; component < info.num_components; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    info.write_Adobe_marker = encoding.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(kWidth * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int colour[3];
            for (int channel = 0; channel < 3; ++channel) {
                colour[channel] = levelOf(frame, x, y, channel, false);
            }
            const int brightest = std::max({colour[0], colour[1], colour[2], 1});
            double ink[4];
            for (int channel = 0; channel < 3; ++channel) {
                ink[channel] = 255.0 - 255.0 * colour[channel] / brightest;
            }
            ink[3] = 255.0 - brightest;
            for (int i = 0; i < 4; ++i) {
                const long stored = std::lround(encoding.adobeMarker ? 255.0 - ink[i] : ink[i]);
                row[static_cast<size_t>(4 * x + i)] = static_cast<JSAMPLE>(stored);
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// The largest difference of any channel; grey pictures are compared with the green channel.
int worstDifference(const Image& actual, const Image& expected, bool grey) {
    if (actual.width != expected.width || actual.height != expected.height) {
        ADD_FAILURE() << actual.width << " x " << actual.height << " against " << expected.width
                      << " x " << expected.height;
        return 256;
    }
    int worst = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                const int want = expected.pixel(x, y)[grey ? 1 : channel];
                worst = std::max(worst, std::abs(actual.pixel(x, y)[channel] - want));
            }
        }
    }
    return worst;
}

using ImageEncodings = ToolTest;

TEST_F(ImageEncodings, EveryEncodingOfOneFrameStitchesToTheSamePanorama) {
    const Encoding encodings[] = {
        {"16-bit without a colour chunk",
         "rgb48be",
         {},
         Storage::Levels16,
         false,
         JCS_UNKNOWN,
         false,
         1},
        {"16-bit linear light, gAMA 1.0",
         "rgb48be",
         {"-color_trc", "linear"},
         Storage::LinearLight16,
         false,
         JCS_UNKNOWN,
         false,
         1},
        {"16-bit with an sRGB chunk",
         "rgb48be",
         {"-color_trc", "iec61966-2-1"},
         Storage::Levels16,
         false,
         JCS_UNKNOWN,
         false,
         1},
        {"16-bit with an opaque alpha channel",
         "rgba64be",
         {},
         Storage::Levels16,
         false,
         JCS_UNKNOWN,
         false,
         1},
        {"16-bit with an iCCP profile",
         "",
         {},
         Storage::Levels16,
         false,
         JCS_UNKNOWN,
         false,
         1,
         true},
        {"16-bit linear light with an iCCP profile and gAMA 1.0",
         "",
         {},
         Storage::LinearLight16,
         false,
         JCS_UNKNOWN,
         false,
         1,
         true},
        {"grey 16-bit", "gray16be", {}, Storage::Levels16, true, JCS_UNKNOWN, false, 1},
        {"grey 8-bit", "gray", {}, Storage::Levels8, true, JCS_UNKNOWN, false, 1},
        // Rounding the inks to whole levels and JPEG at full quality cost a few levels.
        {"CMYK JPEG, Adobe's inverted ink", "", {}, Storage::Levels8, false, JCS_CMYK, true, 4},
        {"YCCK JPEG, Adobe's inverted ink", "", {}, Storage::Levels8, false, JCS_YCCK, true, 4},
        {"CMYK JPEG, plain ink", "", {}, Storage::Levels8, false, JCS_CMYK, false, 4},
    };
    const std::string reference =
        writeCameraFrame("frame.png", 384, 192, 0.0, kCalibration, kWidth, kHeight);
    const Image frame = readImage(reference);
    const RunResult referenceRun =
        stitch({"-i", reference, "-o", folder.file("panorama.png"), "-c", kCalibration, "-q"});
    ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.standardError;
    const Image panorama = readImage(folder.file("panorama.png"));
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const bool ink = encoding.ink != JCS_UNKNOWN;
        const std::string path = folder.file(ink ? "encoded.jpg" : "encoded.png");
        if (ink) {
            writeInkJpeg(frame, encoding, path);
        } else if (encoding.iccProfile) {
            writeProfilePng(frame, encoding, path);
        } else {
            writePng(frame, encoding, folder, path);
        }
        EXPECT_LE(worstDifference(readImage(path), frame, encoding.grey), encoding.tolerance);
        const std::string output = folder.file("encoded-panorama.png");
        const RunResult run = stitch({"-i", path, "-o", output, "-c", kCalibration, "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_LE(worstDifference(readImage(output), panorama, encoding.grey), encoding.tolerance);
        std::remove(path.c_str());
        std::remove(output.c_str());
    }
    EXPECT_EQ(folder.listing(), "frame.png panorama.png");
}

// A JPEG whose colour space libjpeg cannot convert (here two components of no known space) is
// refused with a message that says so, not libjpeg's "Unsupported color conversion request".
TEST_F(ImageEncodings, JpegOfAnUnknownColourSpaceIsRefusedPlainly) {
    const std::string path = folder.file("two.jpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 2;
    info.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_UNKNOWN);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(8 * 2, 128);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    const RunResult run = stitch({"-i", path, "-o", folder.file("out.png"), "-c", kCalibration});
    EXPECT_EQ(run.exitCode, 3) << run.standardError;
    EXPECT_NE(run.standardError.find("cannot decode \"" + path +
                                     "\" as JPEG: its 2 colour components are in a colour space "
                                     "this reader does not know"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(folder.listing(), "two.jpg");
}

}  // namespace
