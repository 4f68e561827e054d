// Both kernels do the same arithmetic in the same order: single-precision adds and
// multiplies that are never fused (this file is built without contraction), one division
// and square root (correctly rounded in both), floor and truncation; then integers only. So
// the AVX2 kernel draws the same bytes as the portable one, which also draws the last
// columns of a row that do not fill a group of eight.
//
// Fixed point: frame positions have 8 bits below the pixel, of which the bilinear read uses
// 7; a sample is kept with 7 bits below the level, weights and fades with 14, and the output
// is rounded once.
#include "CpuRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTORIX_CPU_AVX2 1
#endif

namespace vantorix {

namespace {

constexpr int kFractionBits = 7;
constexpr int kFractionOne = 1 << kFractionBits;
constexpr int kFractionMask = kFractionOne - 1;
constexpr int kDropBits = kPositionBits - kFractionBits;
constexpr int kWeightBits = 14;
// A sample (7 bits below the level) times a weight (14 bits) is 21 bits below the level.
constexpr int kOutputShift = kFractionBits + kWeightBits;
constexpr int32_t kOutputRounding = 1 << (kOutputShift - 1);
constexpr float kTinySum = 1e-30f;
// Rows are drawn in segments of this many columns, each over all rows of a band before the
// next: the frame pixels a segment reads stay in the processor's nearest caches from one row
// to the next, where whole rows of a large panorama read more than they hold.
constexpr int32_t kSegmentColumns = 256;

// The constants of one output row.
struct Row {
    // turned[i] = (a[i] cos(azimuth) + b[i] sin(azimuth)) + c[i]
    float a[3];
    float b[3];
    float c[3];
    // The grid interpolated to this row: four positions per node column (lens 0's x and y,
    // lens 1's x and y), and each pixel's four positions interpolated from them across, as far
    // as fillPositions has filled them in.
    const int32_t* nodes;
    int32_t* position[4];
    int32_t gridShift;
    // Blended: the lens each grid cell of the row shows alone (CpuView::cellLens), or null.
    const uint8_t* cellLens;
    int32_t lastX;  // the last pixel's position, x and y
    int32_t lastY;
    // Blended: the range of the weight table's texel coordinate.
    float quarterTexels;
    float lowestTexel;
    float highestTexel;
};

size_t paddedWidth(const CpuView& view) {
    return (static_cast<size_t>(view.outputWidth) + 7) / 8 * 8;
}

// The grid at one row, node columns [fromNode, toNode]: between the node rows above and
// below, in the fixed point of the grid, rounded.
void interpolateNodes(const CpuView& view, int32_t row, int32_t fromNode, int32_t toNode,
                      int32_t* nodes) {
    const int32_t shift = view.gridShift;
    const int32_t spacing = 1 << shift;
    const int32_t j = row >> shift;
    const int32_t f = row & (spacing - 1);
    const size_t count = static_cast<size_t>(view.gridColumns) * 4;
    const int32_t* above = &view.grid[static_cast<size_t>(j) * count];
    const int32_t* below = above + count;
    for (size_t i = 4 * static_cast<size_t>(fromNode); i < 4 * static_cast<size_t>(toNode) + 4;
         ++i) {
        nodes[i] = (above[i] * spacing + (below[i] - above[i]) * f + spacing / 2) >> shift;
    }
}

// Each pixel's positions of columns [from, to) between the row's nodes of its cell.
void fillPositions(const Row& row, int32_t from, int32_t to) {
    const int32_t shift = row.gridShift;
    const int32_t spacing = 1 << shift;
    for (int32_t c = from; c < to; ++c) {
        const int32_t k = c >> shift;
        const int32_t f = c & (spacing - 1);
        for (int i = 0; i < 4; ++i) {
            const int32_t left = row.nodes[4 * k + i];
            const int32_t step = row.nodes[4 * k + 4 + i] - left;
            row.position[i][c] = (left * spacing + step * f + spacing / 2) >> shift;
        }
    }
}

// The row's constants, and its nodes under columns [from, to).
Row rowConstants(const CpuView& view, int32_t row, int32_t from, int32_t to, int32_t* scratch) {
    Row r{};
    const float sinPolar = view.rowSin[static_cast<size_t>(row)];
    const float cosPolar = view.rowCos[static_cast<size_t>(row)];
    const Mat4& m = view.rotation;
    for (int i = 0; i < 3; ++i) {
        r.a[i] = m[0][i] * sinPolar;
        r.b[i] = m[1][i] * sinPolar;
        r.c[i] = m[2][i] * cosPolar + m[3][i];
    }
    r.gridShift = view.gridShift;
    r.cellLens = view.cellLens.empty() ? nullptr
                                       : &view.cellLens[static_cast<size_t>(row >> view.gridShift) *
                                                        static_cast<size_t>(view.gridColumns - 1)];
    int32_t* nodes = scratch + 4 * paddedWidth(view);
    interpolateNodes(view, row, from >> view.gridShift, ((to - 1) >> view.gridShift) + 1, nodes);
    r.nodes = nodes;
    for (int i = 0; i < 4; ++i) {
        r.position[i] = scratch + static_cast<size_t>(i) * paddedWidth(view);
    }
    r.lastX = (view.frameWidth - 1) << kPositionBits;
    r.lastY = (view.frameHeight - 1) << kPositionBits;
    r.quarterTexels = 0.25f * static_cast<float>(view.weightTexels);
    r.lowestTexel = -r.quarterTexels - 0.5f;
    r.highestTexel = 3.0f * r.quarterTexels - 0.5f;
    return r;
}

// ---- Portable kernel --------------------------------------------------------------------

int32_t clampPosition(int32_t value, int32_t last) {
    return value < 0 ? 0 : (value > last ? last : value);
}

// The frame at (x, y), bilinear, each channel with kFractionBits below the level.
void samplePortable(const CpuView& view, const uint8_t* frame, const Row& row, int32_t x, int32_t y,
                    int32_t sample[3]) {
    x = clampPosition(x, row.lastX);
    y = clampPosition(y, row.lastY);
    const int32_t fx = (x >> kDropBits) & kFractionMask;
    const int32_t fy = (y >> kDropBits) & kFractionMask;
    const uint8_t* top = frame + static_cast<size_t>(y >> kPositionBits) * view.frameStride +
                         3 * static_cast<size_t>(x >> kPositionBits);
    const uint8_t* bottom = top + view.frameStride;
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t upper = top[ch] * (kFractionOne - fx) + top[3 + ch] * fx;
        const int32_t lower = bottom[ch] * (kFractionOne - fx) + bottom[3 + ch] * fx;
        sample[ch] = (upper * (kFractionOne - fy) + lower * fy + kFractionOne / 2) >> kFractionBits;
    }
}

void blendedWeightsPortable(const CpuView& view, const Row& row, float tx, float ty,
                            int32_t weight[2]) {
    float sum = std::fabs(tx) + std::fabs(ty);
    sum = sum > kTinySum ? sum : kTinySum;
    const float share = ty / sum;
    const float around = tx >= 0.0f ? share : 2.0f - share;
    float s = around * row.quarterTexels - 0.5f;
    s = s > row.lowestTexel ? s : row.lowestTexel;
    s = s < row.highestTexel ? s : row.highestTexel;
    const float texel = std::floor(s);
    const int32_t i = static_cast<int32_t>(texel) + view.weightTexels;
    const int32_t f = static_cast<int32_t>((s - texel) * 256.0f);
    const uint32_t e0 = view.weights[static_cast<size_t>(i)];
    const uint32_t e1 = view.weights[static_cast<size_t>(i) + 1];
    weight[0] = (static_cast<int32_t>(e0 & 0xFFFF) * (256 - f) +
                 static_cast<int32_t>(e1 & 0xFFFF) * f + 128) >>
                8;
    weight[1] =
        (static_cast<int32_t>(e0 >> 16) * (256 - f) + static_cast<int32_t>(e1 >> 16) * f + 128) >>
        8;
}

// Separate: whether the pixel shows lens 0's half (the upper), and its fade.
int32_t separateFadePortable(const CpuView& view, float tx, float ty, float tz, bool& upper) {
    const float length = std::sqrt((tx * tx + ty * ty) + tz * tz);
    const float nx = tx / length;
    const float ny = ty / length;
    const float nz = tz / length;
    upper = nz < 0.0f;
    const float sign = upper ? -2.0f : 2.0f;
    const float hx = sign * (nz * nx);
    const float hy = sign * (nz * ny);
    const float hz = sign * (nz * nz - 0.5f);
    const float* axis = view.fadeAxis[upper ? 0 : 1];
    const float cosine = ((axis[0] * hx + axis[1] * hy) + axis[2] * hz) + axis[3];
    float s = (cosine - view.fadeLow) * view.fadeScale;
    s = s > 0.0f ? s : 0.0f;
    s = s < static_cast<float>(kFadeSteps) ? s : static_cast<float>(kFadeSteps);
    const float step = std::floor(s);
    const size_t i = static_cast<size_t>(step);
    const float low = view.fadeTable[i];
    const float alpha = low + (view.fadeTable[i + 1] - low) * (s - step);
    return static_cast<int32_t>(alpha * static_cast<float>(kWeightOne) + 0.5f);
}

uint8_t outputLevel(int32_t sample0, int32_t weight0, int32_t sample1, int32_t weight1) {
    const int32_t level = (sample0 * weight0 + sample1 * weight1 + kOutputRounding) >> kOutputShift;
    return static_cast<uint8_t>(level > 255 ? 255 : level);
}

void drawPortable(const CpuView& view, const uint8_t* frame, const Row& row, int32_t from,
                  int32_t to, uint8_t* out) {
    fillPositions(row, from, to);
    for (int32_t c = from; c < to; ++c) {
        const float ct = view.columnCos[static_cast<size_t>(c)];
        const float st = view.columnSin[static_cast<size_t>(c)];
        const float tx = (row.a[0] * ct + row.b[0] * st) + row.c[0];
        const float ty = (row.a[1] * ct + row.b[1] * st) + row.c[1];
        int32_t samples[2][3] = {};
        int32_t weight[2] = {0, 0};
        if (!view.separate) {
            blendedWeightsPortable(view, row, tx, ty, weight);
            for (int lens = 0; lens < 2; ++lens) {
                if (weight[lens] != 0) {
                    samplePortable(view, frame, row, row.position[2 * lens][c],
                                   row.position[2 * lens + 1][c], samples[lens]);
                }
            }
        } else {
            const float tz = (row.a[2] * ct + row.b[2] * st) + row.c[2];
            bool upper = false;
            weight[0] = separateFadePortable(view, tx, ty, tz, upper);
            const int lens = upper ? 0 : 1;
            if (weight[0] != 0) {
                samplePortable(view, frame, row, row.position[2 * lens][c],
                               row.position[2 * lens + 1][c], samples[0]);
            }
        }
        for (int ch = 0; ch < 3; ++ch) {
            out[3 * static_cast<size_t>(c) + ch] =
                outputLevel(samples[0][ch], weight[0], samples[1][ch], weight[1]);
        }
    }
}

// ---- AVX2 kernel ------------------------------------------------------------------------

#if VANTORIX_CPU_AVX2

#define VANTORIX_AVX2 __attribute__((target("avx2")))

// Eight pixels' positions i from column c on (c a multiple of 8): straight from the nodes
// when a grid cell holds half a group or more, else from those fillPositions filled in.
VANTORIX_AVX2 inline __m256i positions(const Row& row, int i, int32_t column) {
    const int32_t shift = row.gridShift;
    if (shift < 2) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.position[i] + column));
    }
    const int32_t spacing = 1 << shift;
    const int32_t k = column >> shift;
    __m256i left;
    __m256i step;
    __m256i f;
    if (shift == 2) {
        // Two cells of four pixels.
        const int32_t* nodes = row.nodes + 4 * k + i;
        left = _mm256_setr_m128i(_mm_set1_epi32(nodes[0]), _mm_set1_epi32(nodes[4]));
        step = _mm256_setr_m128i(_mm_set1_epi32(nodes[4] - nodes[0]),
                                 _mm_set1_epi32(nodes[8] - nodes[4]));
        f = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    } else {
        left = _mm256_set1_epi32(row.nodes[4 * k + i]);
        step = _mm256_set1_epi32(row.nodes[4 * k + 4 + i] - row.nodes[4 * k + i]);
        f = _mm256_add_epi32(_mm256_set1_epi32(column & (spacing - 1)),
                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(left, shift), _mm256_set1_epi32(spacing / 2)),
        _mm256_mullo_epi32(step, f));
    return _mm256_srai_epi32(sum, shift);
}

// The lens the eight pixels from column c on show alone (1 or 2), or 0 (CpuView::cellLens).
inline uint8_t groupLens(const Row& row, int32_t column) {
    if (row.cellLens == nullptr) {
        return 0;
    }
    const uint8_t first = row.cellLens[column >> row.gridShift];
    if (row.gridShift >= 3) {
        return first;
    }
    return row.cellLens[(column >> row.gridShift) + 1] == first ? first : uint8_t{0};
}
// Two 16-bit values in each 32-bit lane, low and high, from the low 16 bits of each.
VANTORIX_AVX2 inline __m256i pairs(__m256i low, __m256i high) {
    return _mm256_blend_epi16(low, _mm256_slli_epi32(high, 16), 0xAA);
}

// The eight bytes at each of eight byte offsets, by scalar reads (measured faster here than
// gathers of twice as many 4-byte elements), in two vectors of four: reads 0, 1, 4 and 5 in
// the first, 2, 3, 6 and 7 in the second, the order in which pickBytes puts them back.
struct EightReads {
    __m256i first;
    __m256i second;
};

VANTORIX_AVX2 inline EightReads readEight(const uint8_t* base, __m256i offset) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
    long long bytes[8];
    for (int i = 0; i < 8; ++i) {
        std::memcpy(&bytes[i], base + at[i], sizeof bytes[i]);
    }
    return {_mm256_setr_epi64x(bytes[0], bytes[1], bytes[4], bytes[5]),
            _mm256_setr_epi64x(bytes[2], bytes[3], bytes[6], bytes[7])};
}

// Lane i of the result: bytes b0, b1, b2 and b3 of read i (-1: zero).
VANTORIX_AVX2 inline __m256i pickBytes(const EightReads& reads, char b0, char b1, char b2,
                                       char b3) {
    const char z = -1;
    const __m256i fromFirst = _mm256_setr_epi8(
        b0, b1, b2, b3, b0 < 0 ? z : char(b0 + 8), b1 < 0 ? z : char(b1 + 8),
        b2 < 0 ? z : char(b2 + 8), b3 < 0 ? z : char(b3 + 8), z, z, z, z, z, z, z, z, b0, b1, b2,
        b3, b0 < 0 ? z : char(b0 + 8), b1 < 0 ? z : char(b1 + 8), b2 < 0 ? z : char(b2 + 8),
        b3 < 0 ? z : char(b3 + 8), z, z, z, z, z, z, z, z);
    // The second vector's reads go to lanes 2 and 3 of each half.
    const __m256i fromSecond = _mm256_alignr_epi8(fromFirst, _mm256_set1_epi8(z), 8);
    return _mm256_or_si256(_mm256_shuffle_epi8(reads.first, fromFirst),
                           _mm256_shuffle_epi8(reads.second, fromSecond));
}

VANTORIX_AVX2 inline void sampleAvx2(const CpuView& view, const uint8_t* frame, const Row& row,
                                     __m256i x, __m256i y, __m256i sample[3]) {
    const __m256i zero = _mm256_setzero_si256();
    x = _mm256_min_epi32(_mm256_max_epi32(x, zero), _mm256_set1_epi32(row.lastX));
    y = _mm256_min_epi32(_mm256_max_epi32(y, zero), _mm256_set1_epi32(row.lastY));
    const __m256i mask = _mm256_set1_epi32(kFractionMask);
    const __m256i one = _mm256_set1_epi32(kFractionOne);
    const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(x, kDropBits), mask);
    const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(y, kDropBits), mask);
    const __m256i wx = pairs(_mm256_sub_epi32(one, fx), fx);
    const __m256i wy = pairs(_mm256_sub_epi32(one, fy), fy);
    const __m256i x0 = _mm256_srai_epi32(x, kPositionBits);
    const __m256i y0 = _mm256_srai_epi32(y, kPositionBits);
    const __m256i offset = _mm256_add_epi32(
        _mm256_mullo_epi32(y0, _mm256_set1_epi32(static_cast<int32_t>(view.frameStride))),
        _mm256_add_epi32(x0, _mm256_add_epi32(x0, x0)));
    // Each read holds a pixel and its right neighbour: channel ch at bytes ch and 3 + ch.
    const EightReads top = readEight(frame, offset);
    const EightReads bottom = readEight(frame + view.frameStride, offset);
    const __m256i rounding = _mm256_set1_epi32(kFractionOne / 2);
    for (int ch = 0; ch < 3; ++ch) {
        const char first = static_cast<char>(ch);
        const char second = static_cast<char>(3 + ch);
        const __m256i upper = _mm256_madd_epi16(pickBytes(top, first, -1, second, -1), wx);
        const __m256i lower = _mm256_madd_epi16(pickBytes(bottom, first, -1, second, -1), wx);
        const __m256i both = _mm256_madd_epi16(pairs(upper, lower), wy);
        sample[ch] = _mm256_srai_epi32(_mm256_add_epi32(both, rounding), kFractionBits);
    }
}

VANTORIX_AVX2 inline void blendedWeightsAvx2(const CpuView& view, const Row& row, __m256 tx,
                                             __m256 ty, __m256i weight[2]) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 sum = _mm256_add_ps(_mm256_and_ps(tx, magnitude), _mm256_and_ps(ty, magnitude));
    sum = _mm256_max_ps(sum, _mm256_set1_ps(kTinySum));
    const __m256 share = _mm256_div_ps(ty, sum);
    const __m256 front = _mm256_cmp_ps(tx, _mm256_setzero_ps(), _CMP_GE_OQ);
    const __m256 around =
        _mm256_blendv_ps(_mm256_sub_ps(_mm256_set1_ps(2.0f), share), share, front);
    __m256 s = _mm256_sub_ps(_mm256_mul_ps(around, _mm256_set1_ps(row.quarterTexels)),
                             _mm256_set1_ps(0.5f));
    s = _mm256_max_ps(s, _mm256_set1_ps(row.lowestTexel));
    s = _mm256_min_ps(s, _mm256_set1_ps(row.highestTexel));
    const __m256 texel = _mm256_floor_ps(s);
    const __m256i i =
        _mm256_add_epi32(_mm256_cvttps_epi32(texel), _mm256_set1_epi32(view.weightTexels));
    const __m256i f =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(s, texel), _mm256_set1_ps(256.0f)));
    // Each read holds entries i and i + 1: lens 0's weights at bytes 0, 1 and 4, 5, lens 1's
    // at 2, 3 and 6, 7.
    const EightReads entries =
        readEight(reinterpret_cast<const uint8_t*>(view.weights.data()), _mm256_slli_epi32(i, 2));
    const __m256i wf = pairs(_mm256_sub_epi32(_mm256_set1_epi32(256), f), f);
    const __m256i rounding = _mm256_set1_epi32(128);
    const __m256i low = pickBytes(entries, 0, 1, 4, 5);
    const __m256i high = pickBytes(entries, 2, 3, 6, 7);
    weight[0] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, wf), rounding), 8);
    weight[1] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(high, wf), rounding), 8);
}

VANTORIX_AVX2 inline __m256i separateFadeAvx2(const CpuView& view, __m256 tx, __m256 ty, __m256 tz,
                                              __m256& upper) {
    const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(tx, tx), _mm256_mul_ps(ty, ty)), _mm256_mul_ps(tz, tz)));
    const __m256 nx = _mm256_div_ps(tx, length);
    const __m256 ny = _mm256_div_ps(ty, length);
    const __m256 nz = _mm256_div_ps(tz, length);
    upper = _mm256_cmp_ps(nz, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 sign = _mm256_blendv_ps(_mm256_set1_ps(2.0f), _mm256_set1_ps(-2.0f), upper);
    const __m256 hx = _mm256_mul_ps(sign, _mm256_mul_ps(nz, nx));
    const __m256 hy = _mm256_mul_ps(sign, _mm256_mul_ps(nz, ny));
    const __m256 hz =
        _mm256_mul_ps(sign, _mm256_sub_ps(_mm256_mul_ps(nz, nz), _mm256_set1_ps(0.5f)));
    __m256 axis[4];
    for (int i = 0; i < 4; ++i) {
        axis[i] = _mm256_blendv_ps(_mm256_set1_ps(view.fadeAxis[1][i]),
                                   _mm256_set1_ps(view.fadeAxis[0][i]), upper);
    }
    const __m256 cosine = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(axis[0], hx), _mm256_mul_ps(axis[1], hy)),
                      _mm256_mul_ps(axis[2], hz)),
        axis[3]);
    __m256 s = _mm256_mul_ps(_mm256_sub_ps(cosine, _mm256_set1_ps(view.fadeLow)),
                             _mm256_set1_ps(view.fadeScale));
    s = _mm256_max_ps(s, _mm256_setzero_ps());
    s = _mm256_min_ps(s, _mm256_set1_ps(static_cast<float>(kFadeSteps)));
    const __m256 step = _mm256_floor_ps(s);
    const __m256i i = _mm256_cvttps_epi32(step);
    const __m256 low = _mm256_i32gather_ps(view.fadeTable.data(), i, 4);
    const __m256 high = _mm256_i32gather_ps(view.fadeTable.data() + 1, i, 4);
    const __m256 alpha =
        _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), _mm256_sub_ps(s, step)));
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(alpha, _mm256_set1_ps(static_cast<float>(kWeightOne))),
                      _mm256_set1_ps(0.5f)));
}

// Eight pixels' levels of one channel into bytes 0, 4, 8, ... of a BGR0 lane each.
VANTORIX_AVX2 inline __m256i outputLevels(__m256i sample0, __m256i weight0, __m256i sample1,
                                          __m256i weight1) {
    const __m256i sum = _mm256_madd_epi16(pairs(sample0, sample1), pairs(weight0, weight1));
    const __m256i level =
        _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kOutputRounding)), kOutputShift);
    return _mm256_min_epi32(level, _mm256_set1_epi32(255));
}

// Draws the groups of eight columns of [from, to) (from a multiple of 8); returns where the
// portable kernel goes on.
VANTORIX_AVX2 int32_t drawAvx2(const CpuView& view, const uint8_t* frame, const Row& row,
                               int32_t from, int32_t to, uint8_t* out) {
    const __m256i packBytes =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256 a[3] = {_mm256_set1_ps(row.a[0]), _mm256_set1_ps(row.a[1]),
                         _mm256_set1_ps(row.a[2])};
    const __m256 b[3] = {_mm256_set1_ps(row.b[0]), _mm256_set1_ps(row.b[1]),
                         _mm256_set1_ps(row.b[2])};
    const __m256 c3[3] = {_mm256_set1_ps(row.c[0]), _mm256_set1_ps(row.c[1]),
                          _mm256_set1_ps(row.c[2])};
    const int32_t groups = from + (to - from) / 8 * 8;
    if (row.gridShift < 2) {
        fillPositions(row, from, groups);
    }
    for (int32_t c = from; c < groups; c += 8) {
        const __m256 ct = _mm256_loadu_ps(view.columnCos.data() + c);
        const __m256 st = _mm256_loadu_ps(view.columnSin.data() + c);
        const __m256 tx =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], ct), _mm256_mul_ps(b[0], st)), c3[0]);
        const __m256 ty =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[1], ct), _mm256_mul_ps(b[1], st)), c3[1]);
        __m256i samples[2][3];
        for (int lens = 0; lens < 2; ++lens) {
            for (int ch = 0; ch < 3; ++ch) {
                samples[lens][ch] = _mm256_setzero_si256();
            }
        }
        __m256i weight[2];
        if (!view.separate) {
            const uint8_t alone = groupLens(row, c);
            if (alone == 0) {
                blendedWeightsAvx2(view, row, tx, ty, weight);
            } else {
                weight[0] = _mm256_set1_epi32(alone == 1 ? kWeightOne : 0);
                weight[1] = _mm256_set1_epi32(alone == 2 ? kWeightOne : 0);
            }
            for (int lens = 0; lens < 2; ++lens) {
                if (!_mm256_testz_si256(weight[lens], weight[lens])) {
                    sampleAvx2(view, frame, row, positions(row, 2 * lens, c),
                               positions(row, 2 * lens + 1, c), samples[lens]);
                }
            }
        } else if (const uint8_t alone = groupLens(row, c); alone != 0) {
            // One lens at full strength, or (3) nothing.
            weight[0] = _mm256_set1_epi32(alone == 3 ? 0 : kWeightOne);
            weight[1] = _mm256_setzero_si256();
            if (alone != 3) {
                const int lens = alone - 1;
                sampleAvx2(view, frame, row, positions(row, 2 * lens, c),
                           positions(row, 2 * lens + 1, c), samples[0]);
            }
        } else {
            const __m256 tz = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(a[2], ct), _mm256_mul_ps(b[2], st)), c3[2]);
            __m256 upper;
            weight[0] = separateFadeAvx2(view, tx, ty, tz, upper);
            weight[1] = _mm256_setzero_si256();
            if (!_mm256_testz_si256(weight[0], weight[0])) {
                const __m256i lens0 = _mm256_castps_si256(upper);
                const __m256i x =
                    _mm256_blendv_epi8(positions(row, 2, c), positions(row, 0, c), lens0);
                const __m256i y =
                    _mm256_blendv_epi8(positions(row, 3, c), positions(row, 1, c), lens0);
                sampleAvx2(view, frame, row, x, y, samples[0]);
            }
        }
        const __m256i blue = outputLevels(samples[0][0], weight[0], samples[1][0], weight[1]);
        const __m256i green = outputLevels(samples[0][1], weight[0], samples[1][1], weight[1]);
        const __m256i red = outputLevels(samples[0][2], weight[0], samples[1][2], weight[1]);
        const __m256i pixels = _mm256_or_si256(
            blue, _mm256_or_si256(_mm256_slli_epi32(green, 8), _mm256_slli_epi32(red, 16)));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, packBytes), packLanes);
        uint8_t* target = out + 3 * static_cast<size_t>(c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + 16),
                         _mm256_extracti128_si256(packed, 1));
    }
    return groups;
}

#endif

}  // namespace

size_t cpuRowScratch(const CpuView& view) {
    return 4 * paddedWidth(view) + static_cast<size_t>(view.gridColumns) * 4;
}

CpuKernel fastestCpuKernel() {
#if VANTORIX_CPU_AVX2
    if (__builtin_cpu_supports("avx2")) {
        return CpuKernel::avx2;
    }
#endif
    return CpuKernel::portable;
}

void drawCpuRows(const CpuView& view, const uint8_t* frame, int32_t fromRow, int32_t toRow,
                 int32_t* scratch, uint8_t* output, size_t outputStride, CpuKernel kernel) {
    for (int32_t from = 0; from < view.outputWidth; from += kSegmentColumns) {
        const int32_t to = std::min(from + kSegmentColumns, view.outputWidth);
        for (int32_t row = fromRow; row < toRow; ++row) {
            const Row constants = rowConstants(view, row, from, to, scratch);
            uint8_t* out = output + static_cast<size_t>(row) * outputStride;
            int32_t done = from;
#if VANTORIX_CPU_AVX2
            if (kernel == CpuKernel::avx2) {
                done = drawAvx2(view, frame, constants, from, to, out);
            }
#else
            (void)kernel;
#endif
            drawPortable(view, frame, constants, done, to, out);
        }
    }
}

}  // namespace vantorix
