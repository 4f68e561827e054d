// BGR rows to RGBA and back. The SSSE3 loops turn four pixels per shuffle and never touch a
// byte past the last pixel of a row: each 16-byte load or store stays inside the row's pixel
// bytes, and the last few pixels of a row take the scalar loop. Processors without SSSE3 (and
// other architectures) take the scalar loop throughout; both give the same bytes.
#include "PixelRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTORIX_PIXELROWS_SSSE3 1
#endif

namespace vantorix {
namespace {

void bgrRowToRgbaScalar(const uint8_t* bgr, uint8_t* rgba, int from, int width) {
    for (int x = from; x < width; ++x) {
        rgba[4 * x + 0] = bgr[3 * x + 2];
        rgba[4 * x + 1] = bgr[3 * x + 1];
        rgba[4 * x + 2] = bgr[3 * x + 0];
        rgba[4 * x + 3] = 255;
    }
}

void rgbaRowToBgrScalar(const uint8_t* rgba, uint8_t* bgr, int from, int width) {
    for (int x = from; x < width; ++x) {
        bgr[3 * x + 0] = rgba[4 * x + 2];
        bgr[3 * x + 1] = rgba[4 * x + 1];
        bgr[3 * x + 2] = rgba[4 * x + 0];
    }
}

#if VANTORIX_PIXELROWS_SSSE3
// Four pixels per step: 12 BGR bytes from a 16-byte load become 16 RGBA bytes. A step at pixel
// x loads bytes 3x to 3x + 15, inside the row while x + 6 <= width.
__attribute__((target("ssse3"))) int bgrRowToRgbaSsse3(const uint8_t* bgr, uint8_t* rgba,
                                                       int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x));
        const __m128i turned = _mm_or_si128(_mm_shuffle_epi8(pixels, order), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), turned);
    }
    return x;
}

// Four pixels per step: 16 RGBA bytes become 12 BGR bytes in the low part of a 16-byte store
// at byte 3x, which stays inside the row's pixel bytes while x + 6 <= width; the 4 bytes above
// the 12 are rewritten by the next step or by the scalar tail.
__attribute__((target("ssse3"))) int rgbaRowToBgrSsse3(const uint8_t* rgba, uint8_t* bgr,
                                                       int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

bool haveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

void bgrRowsToRgba(const uint8_t* bgr, size_t bgrStride, uint8_t* rgba, int width, int rows) {
    const size_t rgbaStride = static_cast<size_t>(width) * 4;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = bgr + static_cast<size_t>(row) * bgrStride;
        uint8_t* out = rgba + static_cast<size_t>(row) * rgbaStride;
        int done = 0;
#if VANTORIX_PIXELROWS_SSSE3
        if (haveSsse3()) {
            done = bgrRowToRgbaSsse3(in, out, width);
        }
#endif
        bgrRowToRgbaScalar(in, out, done, width);
    }
}

void rgbaToBgrRows(const uint8_t* rgba, uint8_t* bgr, size_t bgrStride, int width, int rows) {
    const size_t rgbaStride = static_cast<size_t>(width) * 4;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = rgba + static_cast<size_t>(row) * rgbaStride;
        uint8_t* out = bgr + static_cast<size_t>(row) * bgrStride;
        int done = 0;
#if VANTORIX_PIXELROWS_SSSE3
        if (haveSsse3()) {
            done = rgbaRowToBgrSsse3(in, out, width);
        }
#endif
        rgbaRowToBgrScalar(in, out, done, width);
    }
}

}  // namespace vantorix
