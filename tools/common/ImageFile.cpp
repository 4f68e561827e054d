// PNG is read through libpng's simplified API, which converts every 8-bit-or-less PNG flavour
// (palette, grey, alpha) to 8-bit BGR itself; 16-bit PNGs take the full interface, which lets
// the decoder choose how samples without a colour chunk are encoded. PNG is written through
// the full interface, which can add the XMP chunk. JPEG goes through libjpeg(-turbo) with its
// BGR extension. libjpeg reports errors by longjmp; the decode and encode functions keep only C
// structures alive across it. Both writers report a failed write by errno's reason, as libpng's
// "Write Error" and libjpeg's "out of disk space?" do not. A libjpeg warning (corrupt data,
// premature end) counts as a failure: the decoder would otherwise fill the missing part with grey
// and carry on.
#include "ImageFile.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes, for telling a failed write apart.
#include <jerror.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PanoramaMetadata.h"
#include "PendingOutput.h"
#include "ToolFailure.h"

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo with its colour-space extensions (JCS_EXT_BGR) is required"
#endif

namespace {

// Pictures beyond this are refused before any memory is taken for them; OpenGL textures on
// this class of hardware end at 16384 pixels anyway.
constexpr int kLargestSide = 32768;
constexpr long long kLargestPixelCount = 1LL << 28;
constexpr int kJpegQuality = 92;

bool sizeIsAcceptable(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           width * height <= kLargestPixelCount;
}

std::string describeSize(long long width, long long height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string lowercaseExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int systemError;  // errno when the error was raised: a failed write's reason
};

[[noreturn]] void jumpOnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    errors->systemError = errno;
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jumpOnJpegWarning(j_common_ptr info, int level) {
    if (level < 0) {
        jumpOnJpegError(info);
    }
}

void installJpegErrors(JpegErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnJpegError;
    errors.base.emit_message = jumpOnJpegWarning;
    errors.message[0] = '\0';
    errors.systemError = 0;
}

// One row of CMYK to BGR: each colour is what its ink and the black ink leave of the light,
// (1 - C)(1 - K) for red. With inverted ink the stored values already are 1 - C and 1 - K.
void convertInkRow(const uint8_t* ink, uint8_t* bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, ink += 4, bgr += 3) {
        const int flip = inverted ? 0 : 255;
        const int light = flip ^ ink[3];
        for (int channel = 0; channel < 3; ++channel) {
            const int product = (flip ^ ink[channel]) * light;
            bgr[2 - channel] = static_cast<uint8_t>((product + 127) / 255);
        }
    }
}

// Decodes into image, or with sizeOnly reads no more than the size into it; on failure returns
// false with the reason in message.
bool decodeJpeg(std::FILE* file, Image& image, ImageSize* sizeOnly, std::string& message) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = &errors.base;
    installJpegErrors(errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        message = errors.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Grey, YCbCr and RGB become BGR in libjpeg; anything else (a colour space it does not
    // know, so many components) it cannot convert, and would say only "Unsupported color
    // conversion request".
    const J_COLOR_SPACE stored = info.jpeg_color_space;
    if (stored != JCS_GRAYSCALE && stored != JCS_YCbCr && stored != JCS_RGB && stored != JCS_CMYK &&
        stored != JCS_YCCK) {
        message = "its " + std::to_string(info.num_components) +
                  " colour components are in a colour space this reader does not know (it "
                  "takes grey, YCbCr, RGB, CMYK and YCCK)";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg turns CMYK and YCCK into nothing but CMYK; the step to RGB is done here.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Adobe's applications write CMYK inverted (0 is full ink) and mark the file as theirs.
    const bool invertedInk = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&info);
    if (!sizeIsAcceptable(info.output_width, info.output_height)) {
        message = "unsupported size " + describeSize(info.output_width, info.output_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (sizeOnly != nullptr) {
        *sizeOnly = {static_cast<int>(info.output_width), static_cast<int>(info.output_height)};
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    image = makeImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    // A CMYK row is 4 bytes a pixel, wider than the picture's row: it is read into its own
    // buffer, kept in a C array because of the longjmp.
    JSAMPARRAY inkRow = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info),
                                                         JPOOL_IMAGE, info.output_width * 4, 1)
                             : nullptr;
    while (info.output_scanline < info.output_height) {
        uint8_t* row = image.row(static_cast<int>(info.output_scanline));
        if (!cmyk) {
            JSAMPROW target = row;
            jpeg_read_scanlines(&info, &target, 1);
            continue;
        }
        jpeg_read_scanlines(&info, inkRow, 1);
        convertInkRow(inkRow[0], row, static_cast<int>(info.output_width), invertedInk);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool encodeJpeg(const Image& image, std::FILE* file, const std::string& xmp, std::string& message) {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = &errors.base;
    installJpegErrors(errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        // libjpeg's stdio destination raises this right after a short fwrite or a failed
        // fflush; its text ("out of disk space?") only guesses at the reason errno holds.
        message = errors.base.msg_code == JERR_FILE_WRITE
                      ? systemErrorText(errors.systemError != 0 ? errors.systemError : EIO)
                      : errors.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!xmp.empty()) {
        // APP1: the namespace name with its terminating zero, then the packet.
        std::string segment(kJpegXmpNamespace, sizeof kJpegXmpNamespace);
        segment += xmp;
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                          static_cast<unsigned>(segment.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// What a 16-bit decode holds across libpng's longjmp: the message and the C buffers, which
// both ways out free.
struct Png16Read {
    std::jmp_buf jump;
    char message[256];
    png_bytep samples = nullptr;
    png_bytepp rows = nullptr;
};

[[noreturn]] void jumpOnPngReadError(png_structp png, png_const_charp text) {
    auto* read = static_cast<Png16Read*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", text);
    std::longjmp(read->jump, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// The bit depth of the PNG at the file's start, which is left there; 0 when the header cannot
// be read (the full decoder then says why).
int pngBitDepth(std::FILE* file) {
    unsigned char header[25] = {};
    const size_t length = std::fread(header, 1, sizeof header, file);
    std::rewind(file);
    // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4), bit depth (1).
    return length == sizeof header && std::memcmp(header + 12, "IHDR", 4) == 0 ? header[24] : 0;
}

// The display the pictures are made for: sRGB, taken as a gamma of 2.2 as libpng does.
constexpr double kDisplayGamma = 2.2;

// The power from a stored 16-bit sample to the display's encoding, for a file that says its
// samples are encoded with the power fileGamma (a gAMA of 1.0 is linear light).
double encodingPower(double fileGamma) { return 1.0 / (fileGamma * kDisplayGamma); }

// One 8-bit level from a sample with its coverage, both 16-bit: the colour in the display's
// encoding, laid over black in linear light when it is not opaque.
uint8_t displayLevel(unsigned sample, unsigned coverage, double power) {
    if (coverage == 0) {
        return 0;
    }
    if (coverage == 65535 && power == 1.0) {
        return static_cast<uint8_t>((sample * 255 + 32767) / 65535);
    }
    double level = std::pow(sample / 65535.0, power);
    if (coverage != 65535) {
        level *= std::pow(coverage / 65535.0, 1.0 / kDisplayGamma);
    }
    return static_cast<uint8_t>(std::lround(255.0 * level));
}

// 16-bit PNGs through libpng's full interface, converted here. The simplified interface takes
// 16-bit samples for linear light when the file does not say otherwise, but ffmpeg and most
// tools write them sRGB-encoded without a colour chunk, so they came out washed out; and
// libpng's own 16-to-8-bit gamma tables keep 11 bits of the sample, which loses the darkest
// levels. Samples are taken as encoded like an 8-bit picture unless gAMA says how. An sRGB
// chunk says the display's own encoding. An iCCP profile is not applied (there is no colour
// management here): its curve counts as sRGB-like, or as the gAMA that writers add beside it
// for readers without colour management. Transparent parts are laid over black in linear
// light, as for 8-bit pictures.
bool decodePng16(std::FILE* file, Image& image, std::string& message) {
    Png16Read read;
    read.message[0] = '\0';
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, jumpOnPngReadError, ignorePngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        message = "out of memory";
        return false;
    }
    if (setjmp(read.jump) != 0) {
        png_free(png, read.rows);
        png_free(png, read.samples);
        png_destroy_read_struct(&png, &info, nullptr);
        message = read.message;
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!sizeIsAcceptable(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        message = "unsupported size " + describeSize(width, height);
        return false;
    }
    double power = 1.0;
    png_fixed_point fileGamma = 0;
    if (png_get_valid(png, info, PNG_INFO_sRGB) == 0 &&
        png_get_gAMA_fixed(png, info, &fileGamma) != 0 && fileGamma > 0) {
        power = encodingPower(fileGamma / 100000.0);
        // The usual 1/2.2 (45455) is the display's own encoding.
        if (std::fabs(power - 1.0) < 0.01) {
            power = 1.0;
        }
    }
    const png_byte colourType = png_get_color_type(png, info);
    png_set_expand(png);  // a tRNS colour becomes an alpha channel
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 16 || (channels != 3 && channels != 4) ||
        rowBytes != static_cast<size_t>(width) * channels * 2) {
        png_error(png, "unexpected row layout after conversion");
    }
    read.samples = static_cast<png_bytep>(png_malloc(png, rowBytes * height));
    read.rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y) {
        read.rows[y] = read.samples + rowBytes * y;
    }
    png_read_image(png, read.rows);
    png_read_end(png, nullptr);
    // libpng is done: nothing after this jumps. Opaque samples go through a table.
    std::vector<uint8_t> opaque(65536);
    for (unsigned sample = 0; sample < opaque.size(); ++sample) {
        opaque[sample] = displayLevel(sample, 65535, power);
    }
    image = makeImage(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        const png_bytep source = read.rows[y];
        uint8_t* target = image.row(static_cast<int>(y));
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_bytep pixel = source + x * channels * 2;
            const unsigned coverage = channels == 4 ? (pixel[6] << 8 | pixel[7]) : 65535;
            for (int channel = 0; channel < 3; ++channel) {
                const unsigned sample = pixel[2 * channel] << 8 | pixel[2 * channel + 1];
                target[3 * x + 2 - channel] =
                    coverage == 65535 ? opaque[sample] : displayLevel(sample, coverage, power);
            }
        }
    }
    png_free(png, read.rows);
    png_free(png, read.samples);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool decodePng(std::FILE* file, Image& image, ImageSize* sizeOnly, std::string& message) {
    if (sizeOnly == nullptr && pngBitDepth(file) == 16) {
        return decodePng16(file, image, message);
    }
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_stdio(&info, file) == 0) {
        message = info.message;
        return false;
    }
    if (!sizeIsAcceptable(info.width, info.height)) {
        message = "unsupported size " + describeSize(info.width, info.height);
        png_image_free(&info);
        return false;
    }
    if (sizeOnly != nullptr) {
        *sizeOnly = {static_cast<int>(info.width), static_cast<int>(info.height)};
        png_image_free(&info);
        return true;
    }
    info.format = PNG_FORMAT_BGR;
    image = makeImage(static_cast<int>(info.width), static_cast<int>(info.height));
    // Transparent parts are laid over black, like the outside of the lens circles.
    png_color black{0, 0, 0};
    if (png_image_finish_read(&info, &black, image.pixels.data(),
                              static_cast<png_int_32>(image.stride), nullptr) == 0) {
        message = info.message;
        return false;
    }
    return true;
}

[[noreturn]] void jumpOnPngError(png_structp png, png_const_charp text) {
    auto* message = static_cast<std::string*>(png_get_error_ptr(png));
    *message = text;
    png_longjmp(png, 1);
}

// Where libpng writes: the file, and the errno of a write that failed, which libpng's own
// writer reduces to "Write Error".
struct PngTarget {
    std::FILE* file;
    int error;
};

void writePngBytes(png_structp png, png_bytep bytes, png_size_t length) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (std::fwrite(bytes, 1, length, target->file) != length) {
        target->error = errno != 0 ? errno : EIO;
        png_error(png, "Write Error");
    }
}

void flushPng(png_structp png) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (std::fflush(target->file) != 0 && target->error == 0) {
        target->error = errno;
        png_error(png, "Write Error");
    }
}

// libpng's full interface, for the iTXt chunk that its simplified one cannot write. The
// settings are the simplified interface's: 8-bit colour, no interlace, default compression.
bool encodePng(const Image& image, std::FILE* file, const std::string& xmp, std::string& message) {
    PngTarget target{file, 0};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, jumpOnPngError, ignorePngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        if (target.error != 0) {
            message = systemErrorText(target.error);
        }
        return false;
    }
    png_set_write_fn(png, &target, writePngBytes, flushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text;
    std::memset(&text, 0, sizeof text);
    if (!xmp.empty()) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(kPngXmpKeyword);
        text.text = const_cast<png_charp>(xmp.c_str());
        text.itxt_length = xmp.size();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.row(y)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

class OpenFile {
public:
    explicit OpenFile(std::FILE* file) : file(file) {}
    ~OpenFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* get() const { return file; }
    // Closes now and reports whether everything buffered reached the file.
    bool close() {
        const int result = std::fclose(file);
        file = nullptr;
        return result == 0;
    }

private:
    std::FILE* file;
};

}  // namespace

ImageFormat imageFormatForName(const std::string& path) {
    const std::string extension = lowercaseExtension(path);
    if (extension == "png") {
        return ImageFormat::Png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return ImageFormat::Jpeg;
    }
    throw ToolFailure(kExitUsage, "output \"" + path +
                                      "\" must end in .png, .jpg or .jpeg (the format "
                                      "follows the extension)");
}

bool isPictureName(const std::string& path) {
    try {
        imageFormatForName(path);
        return true;
    } catch (const ToolFailure&) {
        return false;
    }
}

namespace {

// The picture, or with sizeOnly no more than its size.
Image readPicture(const std::string& path, ImageSize* sizeOnly) {
    OpenFile file(std::fopen(path.c_str(), "rb"));
    if (file.get() == nullptr) {
        const int error = errno;
        throw ToolFailure(kExitBadInput, "cannot read \"" + path + "\": " + systemErrorText(error));
    }
    unsigned char signature[8] = {};
    const size_t signatureLength = std::fread(signature, 1, sizeof signature, file.get());
    if (std::ferror(file.get()) != 0) {
        const int error = errno;
        throw ToolFailure(kExitBadInput, "cannot read \"" + path + "\": " + systemErrorText(error));
    }
    std::rewind(file.get());
    const bool isPng = signatureLength == 8 && png_sig_cmp(signature, 0, 8) == 0;
    const bool isJpeg = signatureLength >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 &&
                        signature[2] == 0xFF;
    if (!isPng && !isJpeg) {
        throw ToolFailure(kExitBadInput, "\"" + path + "\" is neither a PNG nor a JPEG picture" +
                                             (signatureLength == 0 ? " (the file is empty)" : ""));
    }
    Image image;
    std::string message;
    const bool decoded = isPng ? decodePng(file.get(), image, sizeOnly, message)
                               : decodeJpeg(file.get(), image, sizeOnly, message);
    if (!decoded) {
        throw ToolFailure(kExitBadInput, "cannot decode \"" + path + "\" as " +
                                             (isPng ? "PNG" : "JPEG") + ": " + message);
    }
    return image;
}

}  // namespace

Image readImage(const std::string& path) { return readPicture(path, nullptr); }

ImageSize readImageSize(const std::string& path) {
    ImageSize size;
    readPicture(path, &size);
    return size;
}

void writeImageInto(const Image& image, PendingOutput& output,
                    const std::optional<PhotoSphere>& sphere) {
    const std::string& path = output.path();
    const ImageFormat format = imageFormatForName(path);
    const int descriptor = dup(output.descriptor());
    OpenFile file(descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr);
    if (file.get() == nullptr) {
        const int error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        throw ToolFailure(kExitCannotWrite,
                          "cannot write \"" + path + "\": " + systemErrorText(error));
    }
    const std::string xmp = sphere.has_value() ? photoSphereXmp(*sphere) : std::string();
    std::string message;
    const bool encoded = format == ImageFormat::Png ? encodePng(image, file.get(), xmp, message)
                                                    : encodeJpeg(image, file.get(), xmp, message);
    const int writeError = std::ferror(file.get()) != 0 ? errno : 0;
    const bool closed = file.close();
    if (!encoded || writeError != 0 || !closed) {
        const std::string reason =
            !encoded ? message : systemErrorText(writeError != 0 ? writeError : errno);
        throw ToolFailure(kExitCannotWrite, "cannot write \"" + path + "\": " + reason);
    }
}

void writeImage(const Image& image, const std::string& path,
                const std::optional<PhotoSphere>& sphere) {
    imageFormatForName(path);
    PendingOutput output(path);
    writeImageInto(image, output, sphere);
    output.commit();
}
