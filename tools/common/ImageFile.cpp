// PNG is read through libpng's simplified API, which converts every PNG flavour (palette,
// grey, 16-bit, alpha) to 8-bit BGR itself, and written through its full one, which can add
// the XMP chunk. JPEG goes through libjpeg(-turbo) with its BGR
// extension. libjpeg reports errors by longjmp; the decode and encode functions keep only C
// structures alive across it. A libjpeg warning (corrupt data, premature end) counts as a
// failure: the decoder would otherwise fill the missing part with grey and carry on.
#include "ImageFile.h"

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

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
};

[[noreturn]] void jumpOnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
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
}

// Decodes into image; on failure returns false with the reason in message.
bool decodeJpeg(std::FILE* file, Image& image, std::string& message) {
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
    info.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&info);
    if (!sizeIsAcceptable(info.output_width, info.output_height)) {
        message = "unsupported size " + describeSize(info.output_width, info.output_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    image = makeImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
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
        message = errors.message;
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

bool decodePng(std::FILE* file, Image& image, std::string& message) {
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

void ignorePngWarning(png_structp, png_const_charp) {}

// libpng's full interface, for the iTXt chunk that its simplified one cannot write. The
// settings are the simplified interface's: 8-bit colour, no interlace, default compression.
bool encodePng(const Image& image, std::FILE* file, const std::string& xmp, std::string& message) {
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
        return false;
    }
    png_init_io(png, file);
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

Image readImage(const std::string& path) {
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
    const bool decoded =
        isPng ? decodePng(file.get(), image, message) : decodeJpeg(file.get(), image, message);
    if (!decoded) {
        throw ToolFailure(kExitBadInput, "cannot decode \"" + path + "\" as " +
                                             (isPng ? "PNG" : "JPEG") + ": " + message);
    }
    return image;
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
