// PNG through libpng's simplified interface, JPEG through libjpeg(-turbo), both decoded straight
// into the padded BGR rows that Vantorix::setData reads.
#include "FrameFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

// libpng reads in two steps: the begin call yields the size, which sizes the buffer that the
// finish call fills.
bool readPng(const std::string& path, BgrFrame& frame, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return false;
    }
    // Set between the two calls, this makes libpng convert grey, palette or 16-bit files to three
    // 8-bit samples.
    image.format = PNG_FORMAT_BGR;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    // With no background given below, libpng blends transparent pixels onto what the buffer holds,
    // so the zeros make them black. A width of 5 takes 15 bytes, padded to 16.
    frame.pixels.assign(vantorixStride(frame.width) * image.height, 0);
    const auto rowStride = static_cast<png_int_32>(vantorixStride(frame.width));
    if (png_image_finish_read(&image, nullptr, frame.pixels.data(), rowStride, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

struct JpegErrorJump {
    // Must stay the first member: leaveOnJpegError casts the decoder's err pointer back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit never return, so the text is formatted first and control then
// jumps to readJpeg.
void leaveOnJpegError(j_common_ptr decoder) {
    auto* errorJump = reinterpret_cast<JpegErrorJump*>(decoder->err);
    decoder->err->format_message(decoder, errorJump->message);
    std::longjmp(errorJump->jump, 1);
}

// libjpeg reports errors by calling back; the jump brings them here, where no C++ object with
// a destructor was created after setjmp.
bool readJpeg(std::FILE* file, BgrFrame& frame, std::string& error) {
    jpeg_decompress_struct decoder;
    JpegErrorJump errorJump;
    decoder.err = jpeg_std_error(&errorJump.manager);
    errorJump.manager.error_exit = leaveOnJpegError;
    // Zero on the direct call; the longjmp returns here with 1. It comes before
    // jpeg_create_decompress because that call can already report an error.
    if (setjmp(errorJump.jump) != 0) {
        error = errorJump.message;
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    // Must follow jpeg_read_header, which resets the output colour space to its default, and
    // precede jpeg_start_decompress, which fixes it.
    decoder.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&decoder);
    frame.width = static_cast<int>(decoder.output_width);
    frame.height = static_cast<int>(decoder.output_height);
    frame.pixels.assign(vantorixStride(frame.width) * decoder.output_height, 0);
    while (decoder.output_scanline < decoder.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the pointer is worked out anew: at
        // width 5, scanline 2 starts at byte 32.
        JSAMPROW row = frame.pixels.data() + vantorixStride(frame.width) * decoder.output_scanline;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace

// On failure the frame may already hold a new size and partly decoded rows, so use it only after
// true.
bool readFrame(const std::string& path, BgrFrame& frame, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char signature[8] = {};
    const size_t signatureLength = std::fread(signature, 1, sizeof signature, file);
    bool decoded = false;
    if (signatureLength == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
        std::fclose(file);
        return readPng(path, frame, error);
    }
    if (signatureLength >= 2 && signature[0] == 0xFF && signature[1] == 0xD8) {
        // The signature check consumed up to 8 bytes, and libjpeg must start at the FF D8 marker.
        std::rewind(file);
        decoded = readJpeg(file, frame, error);
    } else {
        error = path + " is neither a PNG nor a JPEG file";
    }
    std::fclose(file);
    return decoded;
}

bool writePng(const std::string& path, const BgrFrame& frame, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_BGR;
    const auto rowStride = static_cast<png_int_32>(vantorixStride(frame.width));
    // The 0 asks for no conversion to 8 bits, as the samples already are; the stride lets libpng
    // skip the row padding.
    if (png_image_write_to_file(&image, path.c_str(), 0, frame.pixels.data(), rowStride, nullptr) ==
        0) {
        error = image.message;
        return false;
    }
    return true;
}
