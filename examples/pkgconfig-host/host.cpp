// A one-file Vantorix host that needs nothing but the library: it reads a raw BGR camera frame
// (packed rows, top row first, as `ffmpeg -pix_fmt bgr24 -f rawvideo` writes them), stitches it
// and writes the panorama the same way. Build it with
//     c++ -std=c++17 host.cpp $(pkg-config --cflags --libs vantorix) -o host
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Vantorix.h>

namespace {

// Vantorix rows start at multiples of 4 bytes; raw files have no padding between rows.
size_t paddedStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s FRAME.bgr WIDTH HEIGHT CALIBRATION PANORAMA_HEIGHT blended|separate "
                 "PANORAMA.bgr\n",
                 program);
    return 2;
}

int fail(const char* message, const char* detail) {
    std::fprintf(stderr, "vantorix-pkgconfig-host: %s %s\n", message, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        return usage(argv[0]);
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int panoramaHeight = std::atoi(argv[5]);
    const bool separate = std::strcmp(argv[6], "separate") == 0;
    if (width < 1 || height < 1 || (!separate && std::strcmp(argv[6], "blended") != 0)) {
        return usage(argv[0]);
    }

    std::vector<unsigned char> frame(paddedStride(width) * height);
    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        return fail("cannot open", argv[1]);
    }
    bool complete = true;
    for (int row = 0; row < height && complete; ++row) {
        complete = std::fread(&frame[paddedStride(width) * row], 3, width, input) ==
                   static_cast<size_t>(width);
    }
    std::fclose(input);
    if (!complete) {
        return fail("frame too short:", argv[1]);
    }

    Vantorix stitcher(argv[4], panoramaHeight, width, height,
                      separate ? Vantorix::Separate : Vantorix::Blended);
    if (!stitcher.initRenderer(0, nullptr)) {
        return fail("the renderer could not start;", "see its log on standard output");
    }
    stitcher.setData(frame.data());
    const int outputWidth = 2 * panoramaHeight;
    const int outputHeight = separate ? 2 * panoramaHeight : panoramaHeight;
    std::vector<unsigned char> panorama(paddedStride(outputWidth) * outputHeight);
    stitcher.render(panorama.data());
    stitcher.deInitRenderer();

    // The first buffer row (polar angle 0) goes first, so the file reads upright.
    std::FILE* output = std::fopen(argv[7], "wb");
    if (output == nullptr) {
        return fail("cannot create", argv[7]);
    }
    for (int row = 0; row < outputHeight && complete; ++row) {
        complete = std::fwrite(&panorama[paddedStride(outputWidth) * row], 3, outputWidth,
                               output) == static_cast<size_t>(outputWidth);
    }
    if (std::fclose(output) != 0 || !complete) {
        return fail("cannot write", argv[7]);
    }
    return 0;
}
