/*
 * Scales 8-bit interleaved images of 1 to 4 channels by separable bilinear interpolation, or by
 * nearest neighbour when sample() is asked for Filter::Nearest. resize() and sample() turn their
 * arguments into a Geometry; prepare() turns that into per-column byte offsets and weights and
 * per-row source indices, and keeps them until a call brings a different Geometry. run()
 * interpolates each needed source row horizontally into one of two float row slots, then blends
 * the two slots vertically into each destination row, so a source row shared by neighbouring
 * destination rows is processed once. The kernels (AVX2, SSE4.1 or portable) are chosen once, in
 * the constructor, from what the processor supports.
 */
#include "BilinearResizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Set only for GCC-compatible compilers on x86; it gates every SIMD kernel and the processor
// check, so other builds compile only the portable path.
#define SORVIK_RESIZE_X86 1
#include <immintrin.h>
#endif

namespace {

// Sixteen elements are what one 16-byte load and one byte shuffle can gather; prepare() builds a
// shuffle mask for each such block.
constexpr int kBlock = 16;   // destination elements per shuffled block

// Horizontal interpolation of one element, the formula's own order.
inline float lerpElement(const unsigned char *pRow, int offA, int offB, float w)
{
    // The difference is taken in int so a falling pair works: p0 = 200, p1 = 100, w = 0.25 gives
    // 200 + (-100) * 0.25 = 175.
    const int p0 = pRow[offA];
    const int p1 = pRow[offB];
    return static_cast<float>(p0) + static_cast<float>(p1 - p0) * w;
}

inline unsigned char toByte(float v)
{
    if (v < 0.0f)
        v = 0.0f;
    if (v > 255.0f)
        v = 255.0f;
    return static_cast<unsigned char>(static_cast<int>(v));
}

// The reference kernel; the SIMD kernels use lerpElement for their fallback blocks and tails, so
// those elements match it exactly.
void horizontalPortable(const unsigned char *pRow, const int *offA, const int *offB,
                        const float *w, float *pOut, int n)
{
    for (int j = 0; j < n; ++j)
        pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
}

// `bias` is 0 for truncation (resize) and 0.5 for rounding (sample); adding
// 0 leaves every value as the formula has it.
void verticalPortable(const float *pTop, const float *pBottom, float ay, float bias,
                      unsigned char *pOut, int n)
{
    // The same blend as the SIMD kernels: top + (bottom - top) * ay + bias.
    for (int j = 0; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * ay + bias);
    }
}

#ifdef SORVIK_RESIZE_X86

__attribute__((target("avx2")))
void horizontalAvx2(const unsigned char *pRow, const int *offA, const int *offB,
                    const float *w, const int *blockBase, const unsigned char *shufA,
                    const unsigned char *shufB, float *pOut, int n)
{
    // Whole blocks only; n = 40 gives 2 blocks and 8 tail elements.
    const int blocks = n / kBlock;
    for (int b = 0; b < blocks; ++b) {
        const int j0 = b * kBlock;
        const int base = blockBase[b];
        // prepare() left -1 where the block's source bytes do not fit one 16-byte window or the
        // row is shorter than 16 bytes; such blocks go element by element.
        if (base < 0) {
            for (int j = j0; j < j0 + kBlock; ++j)
                pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
            continue;
        }
        // One unaligned load covers every byte the block reads; shufA and shufB hold each
        // element's offset minus base, so the shuffles gather the left and right taps.
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pRow + base));
        const __m128i a = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufA + j0)));
        const __m128i c = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufB + j0)));
        // The 16 gathered bytes are widened to two groups of eight floats: the low eight bytes,
        // then the upper eight after a shift by 8.
        const __m256 a0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(a));
        const __m256 a1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)));
        const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(c));
        const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(c, 8)));
        const __m256 w0 = _mm256_loadu_ps(w + j0);
        const __m256 w1 = _mm256_loadu_ps(w + j0 + 8);
        // Same operation order as lerpElement, a + (c - a) * w.
        _mm256_storeu_ps(pOut + j0, _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(c0, a0), w0)));
        _mm256_storeu_ps(pOut + j0 + 8,
                         _mm256_add_ps(a1, _mm256_mul_ps(_mm256_sub_ps(c1, a1), w1)));
    }
    // The fewer than 16 elements after the last whole block.
    for (int j = blocks * kBlock; j < n; ++j)
        pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
}

__attribute__((target("avx2")))
inline __m256i blendToInt(const float *pTop, const float *pBottom, __m256 ay, __m256 bias, int j)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 max = _mm256_set1_ps(255.0f);
    const __m256 t = _mm256_loadu_ps(pTop + j);
    const __m256 b = _mm256_loadu_ps(pBottom + j);
    // Clamping before the truncating conversion gives the same byte as toByte.
    __m256 v = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(b, t), ay)), bias);
    v = _mm256_min_ps(_mm256_max_ps(v, zero), max);
    return _mm256_cvttps_epi32(v);
}

__attribute__((target("avx2")))
void verticalAvx2(const float *pTop, const float *pBottom, float fy, float fbias, unsigned char *pOut,
                  int n)
{
    const __m256 ay = _mm256_set1_ps(fy);
    const __m256 bias = _mm256_set1_ps(fbias);
    // packs/packus work per 128-bit lane; this puts the dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int j = 0;
    // Four groups of eight floats become 32 bytes per pass; the values already lie in 0 ... 255,
    // so the saturating packs change none of them.
    for (; j + 32 <= n; j += 32) {
        const __m256i i0 = blendToInt(pTop, pBottom, ay, bias, j);
        const __m256i i1 = blendToInt(pTop, pBottom, ay, bias, j + 8);
        const __m256i i2 = blendToInt(pTop, pBottom, ay, bias, j + 16);
        const __m256i i3 = blendToInt(pTop, pBottom, ay, bias, j + 24);
        // After both packs the dwords hold i0[0..3], i1[0..3], i2[0..3], i3[0..3], i0[4..7],
        // i1[4..7] and so on; taking dwords 0, 4, 1, 5, 2, 6, 3, 7 restores i0[0..7], i1[0..7] and
        // onward.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(i0, i1),
                                                  _mm256_packs_epi32(i2, i3));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pOut + j),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    for (; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * fy + fbias);
    }
}

// The same kernels four lanes wide, for processors without AVX2.
__attribute__((target("sse4.1")))
void horizontalSse41(const unsigned char *pRow, const int *offA, const int *offB,
                     const float *w, const int *blockBase, const unsigned char *shufA,
                     const unsigned char *shufB, float *pOut, int n)
{
    const int blocks = n / kBlock;
    for (int b = 0; b < blocks; ++b) {
        const int j0 = b * kBlock;
        const int base = blockBase[b];
        if (base < 0) {
            for (int j = j0; j < j0 + kBlock; ++j)
                pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
            continue;
        }
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pRow + base));
        __m128i a = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufA + j0)));
        __m128i c = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufB + j0)));
        // Four passes of four elements; shifting a and c by four bytes each time brings the next
        // group into the low bytes that _mm_cvtepu8_epi32 reads.
        for (int k = 0; k < 4; ++k) {
            const __m128 af = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(a));
            const __m128 cf = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(c));
            const __m128 wk = _mm_loadu_ps(w + j0 + 4 * k);
            _mm_storeu_ps(pOut + j0 + 4 * k, _mm_add_ps(af, _mm_mul_ps(_mm_sub_ps(cf, af), wk)));
            a = _mm_srli_si128(a, 4);
            c = _mm_srli_si128(c, 4);
        }
    }
    for (int j = blocks * kBlock; j < n; ++j)
        pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
}

__attribute__((target("sse4.1")))
inline __m128i blendToInt4(const float *pTop, const float *pBottom, __m128 ay, __m128 bias, int j)
{
    const __m128 t = _mm_loadu_ps(pTop + j);
    const __m128 b = _mm_loadu_ps(pBottom + j);
    __m128 v = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(b, t), ay)), bias);
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(v);
}

__attribute__((target("sse4.1")))
void verticalSse41(const float *pTop, const float *pBottom, float fy, float fbias, unsigned char *pOut,
                   int n)
{
    const __m128 ay = _mm_set1_ps(fy);
    const __m128 bias = _mm_set1_ps(fbias);
    int j = 0;
    // Sixteen elements per pass; without 256-bit lanes the packs keep element order, so no permute
    // is needed.
    for (; j + 16 <= n; j += 16) {
        const __m128i lo = _mm_packs_epi32(blendToInt4(pTop, pBottom, ay, bias, j),
                                           blendToInt4(pTop, pBottom, ay, bias, j + 4));
        const __m128i hi = _mm_packs_epi32(blendToInt4(pTop, pBottom, ay, bias, j + 8),
                                           blendToInt4(pTop, pBottom, ay, bias, j + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + j), _mm_packus_epi16(lo, hi));
    }
    for (; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * fy + fbias);
    }
}

BilinearResizer::Path bestPath(BilinearResizer::Path wanted)
{
    using Path = BilinearResizer::Path;
    // __builtin_cpu_init must run before __builtin_cpu_supports is asked.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    // SSSE3 is required too because _mm_shuffle_epi8 belongs to it.
    const bool sse41 = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    switch (wanted) {
    // An explicit request the processor cannot serve falls back to Portable, never to the other
    // SIMD path.
    case Path::Auto: return avx2 ? Path::Avx2 : sse41 ? Path::Sse41 : Path::Portable;
    case Path::Avx2: return avx2 ? Path::Avx2 : Path::Portable;
    case Path::Sse41: return sse41 ? Path::Sse41 : Path::Portable;
    case Path::Portable: break;
    }
    return Path::Portable;
}

#endif

}   // namespace

BilinearResizer::BilinearResizer(Path path)
{
#ifdef SORVIK_RESIZE_X86
    m_path = bestPath(path);
#else
    (void)path;
    m_path = Path::Portable;
#endif
}

const char *BilinearResizer::pathName() const
{
    // Names the path actually chosen, which may differ from the one asked for.
    switch (m_path) {
    case Path::Avx2: return "AVX2";
    case Path::Sse41: return "SSE4.1";
    default: return "portable";
    }
}

std::size_t BilinearResizer::bufferSize(int width, int height, int channels)
{
    // Non-positive sizes give 0; the product is taken in size_t so large pictures do not overflow
    // int.
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
           * static_cast<std::size_t>(channels);
}

bool BilinearResizer::Geometry::operator==(const Geometry &o) const
{
    // Every field that shapes the taps takes part, so prepare() reruns exactly when one of them
    // changed.
    return sw == o.sw && sh == o.sh && channels == o.channels && legacy == o.legacy
           && ax.first == o.ax.first && ax.step == o.ax.step && ax.count == o.ax.count
           && ay.first == o.ay.first && ay.step == o.ay.step && ay.count == o.ay.count
           && filter == o.filter;
}

namespace {

// resize()'s positions, the formula's own float arithmetic.
template <typename Tap>
std::vector<Tap> legacyTaps(int srcSize, int dstSize)
{
    std::vector<Tap> taps(static_cast<std::size_t>(dstSize));
    for (int i = 0; i < dstSize; ++i) {
        // Destination index to source position, minus half a pixel: for 4 source and 8 destination
        // pixels, i = 3 gives 1.0 (taps 1 and 2, weight 0) and i = 6 gives 2.5 (taps 2 and 3,
        // weight 0.5).
        float f = static_cast<float>(i) / static_cast<float>(dstSize) * static_cast<float>(srcSize) - 0.5f;
        // Written as a negated comparison so NaN is caught as well; i = 7 in the example gives
        // 3.0, clamped to 3, with both taps 3.
        if (!(f < static_cast<float>(srcSize - 1)))
            f = static_cast<float>(srcSize - 1);
        const int i0 = static_cast<int>(f);
        taps[static_cast<std::size_t>(i)] = {i0, std::min(i0 + 1, srcSize - 1), f - static_cast<float>(i0)};
    }
    return taps;
}

// sample()'s positions: clamped to the edge pixels as a texture clamps.
template <typename Tap>
std::vector<Tap> sampledTaps(int srcSize, const BilinearResizer::Axis &axis, BilinearResizer::Filter filter)
{
    std::vector<Tap> taps(static_cast<std::size_t>(axis.count));
    const double last = srcSize - 1;
    for (int i = 0; i < axis.count; ++i) {
        // Positions outside the picture repeat the edge pixels, as a clamped texture does.
        const double f = std::clamp(axis.first + i * axis.step, 0.0, last);
        if (filter == BilinearResizer::Filter::Nearest) {
            // Nearest rounds half up (2.5 gives 3) and gives both taps weight 0, so the
            // interpolating kernels reproduce the source value.
            const int n = std::min(static_cast<int>(std::floor(f + 0.5)), srcSize - 1);
            taps[static_cast<std::size_t>(i)] = {n, n, 0.0f};
        } else {
            const int i0 = static_cast<int>(std::floor(f));
            taps[static_cast<std::size_t>(i)] = {i0, std::min(i0 + 1, srcSize - 1),
                                                 static_cast<float>(f - i0)};
        }
    }
    return taps;
}

}   // namespace

void BilinearResizer::prepare(const Geometry &g, const std::vector<Tap> &columns, const std::vector<Tap> &rows)
{
    m_geometry = g;
    m_prepared = true;
    // The destination size comes from the tap counts, not from the Geometry.
    m_dw = static_cast<int>(columns.size());
    m_dh = static_cast<int>(rows.size());
    m_channels = g.channels;
    const int channels = g.channels;

    // Each channel is interpolated separately with its column's weight; with 3 channels, taps 5
    // and 6 give offsets 15 + c and 18 + c.
    const int n = m_dw * channels;
    const int srcRowBytes = g.sw * channels;
    m_col.resize(static_cast<std::size_t>(m_dw));
    m_offA.resize(n);
    m_offB.resize(n);
    m_wx.resize(n);
    for (int x = 0; x < m_dw; ++x) {
        const Tap &t = columns[static_cast<std::size_t>(x)];
        m_col[static_cast<std::size_t>(x)] = t.i0;
        for (int c = 0; c < channels; ++c) {
            const int j = x * channels + c;
            m_offA[j] = t.i0 * channels + c;
            m_offB[j] = t.i1 * channels + c;
            m_wx[j] = t.w;
        }
    }

    const int blocks = n / kBlock;
    m_blockBase.assign(blocks, -1);
    m_shufA.assign(static_cast<std::size_t>(blocks) * kBlock, 0);
    m_shufB.assign(static_cast<std::size_t>(blocks) * kBlock, 0);
    // Rows shorter than 16 bytes leave every block at -1, the element-by-element fallback.
    if (srcRowBytes >= kBlock) {
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * kBlock;
            // lo and hi are the lowest and highest byte offsets any element of this block reads.
            int lo = m_offA[j0], hi = m_offB[j0];
            for (int j = j0; j < j0 + kBlock; ++j) {
                lo = std::min({lo, m_offA[j], m_offB[j]});
                hi = std::max({hi, m_offA[j], m_offB[j]});
            }
            // The 16-byte load must stay inside the row.
            const int base = std::min(lo, srcRowBytes - kBlock);
            // The load starts at base, which is at most lo; a block whose bytes reach 16 or more
            // past base cannot be gathered by one load.
            if (hi - base >= kBlock)
                continue;
            m_blockBase[b] = base;
            for (int j = j0; j < j0 + kBlock; ++j) {
                m_shufA[j] = static_cast<unsigned char>(m_offA[j] - base);
                m_shufB[j] = static_cast<unsigned char>(m_offB[j] - base);
            }
        }
    }

    m_row0.resize(m_dh);
    m_row1.resize(m_dh);
    m_wy.resize(m_dh);
    for (int y = 0; y < m_dh; ++y) {
        const Tap &t = rows[static_cast<std::size_t>(y)];
        m_row0[y] = t.i0;
        m_row1[y] = t.i1;
        m_wy[y] = t.w;
    }

    // Two row slots of n floats that run() reuses between destination rows.
    m_rows.assign(static_cast<std::size_t>(2) * n, 0.0f);
}

const float *BilinearResizer::horizontalRow(const unsigned char *pSrcRow, int slot)
{
    const int n = m_dw * m_channels;
    float *pOut = m_rows.data() + static_cast<std::size_t>(slot) * n;
#ifdef SORVIK_RESIZE_X86
    if (m_path == Path::Avx2) {
        horizontalAvx2(pSrcRow, m_offA.data(), m_offB.data(), m_wx.data(), m_blockBase.data(),
                       m_shufA.data(), m_shufB.data(), pOut, n);
        return pOut;
    }
    if (m_path == Path::Sse41) {
        horizontalSse41(pSrcRow, m_offA.data(), m_offB.data(), m_wx.data(), m_blockBase.data(),
                        m_shufA.data(), m_shufB.data(), pOut, n);
        return pOut;
    }
#endif
    horizontalPortable(pSrcRow, m_offA.data(), m_offB.data(), m_wx.data(), pOut, n);
    return pOut;
}

void BilinearResizer::run(const unsigned char *pSrc, std::size_t srcStride, unsigned char *pDst,
                          std::size_t dstStride, float bias)
{
    const int n = m_dw * m_channels;
    // The slots are cleared for every call because the source pixels may change while the geometry
    // stays.
    m_cachedRow[0] = m_cachedRow[1] = -1;   // a new picture: nothing cached is valid

    for (int y = 0; y < m_dh; ++y) {
        const int r0 = m_row0[y];
        const int r1 = m_row1[y];
        // Slot of r0: where it already is, else the slot not holding r1.
        int s0 = (m_cachedRow[0] == r0) ? 0 : (m_cachedRow[1] == r0) ? 1 : -1;
        if (s0 < 0) {
            s0 = (m_cachedRow[0] == r1) ? 1 : 0;
            horizontalRow(pSrc + static_cast<std::size_t>(r0) * srcStride, s0);
            m_cachedRow[s0] = r0;
        }
        int s1 = s0;
        // An edge clamp or a nearest tap makes r1 equal r0; both pointers then use one slot.
        if (r1 != r0) {
            s1 = 1 - s0;
            if (m_cachedRow[s1] != r1) {
                horizontalRow(pSrc + static_cast<std::size_t>(r1) * srcStride, s1);
                m_cachedRow[s1] = r1;
            }
        }
        const float *pTop = m_rows.data() + static_cast<std::size_t>(s0) * n;
        const float *pBottom = m_rows.data() + static_cast<std::size_t>(s1) * n;
        unsigned char *pOut = pDst + static_cast<std::size_t>(y) * dstStride;
#ifdef SORVIK_RESIZE_X86
        if (m_path == Path::Avx2) {
            verticalAvx2(pTop, pBottom, m_wy[y], bias, pOut, n);
            continue;
        }
        if (m_path == Path::Sse41) {
            verticalSse41(pTop, pBottom, m_wy[y], bias, pOut, n);
            continue;
        }
#endif
        verticalPortable(pTop, pBottom, m_wy[y], bias, pOut, n);
    }
}

void BilinearResizer::runNearest4(const unsigned char *pSrc, std::size_t srcStride, unsigned char *pDst,
                                  std::size_t dstStride)
{
    // Whole pixels are copied: no arithmetic, and a row repeated by the zoom
    // is copied from the row just written.
    const std::size_t rowBytes = static_cast<std::size_t>(m_dw) * 4;
    for (int y = 0; y < m_dh; ++y) {
        unsigned char *pOut = pDst + static_cast<std::size_t>(y) * dstStride;
        // When the zoom repeats a source row, the row just written is copied instead of gathered
        // again.
        if (y > 0 && m_row0[y] == m_row0[y - 1]) {
            std::memcpy(pOut, pOut - dstStride, rowBytes);
            continue;
        }
        const unsigned char *pRow = pSrc + static_cast<std::size_t>(m_row0[y]) * srcStride;
        // m_col holds each column's left tap, which for nearest taps is the chosen pixel.
        for (int x = 0; x < m_dw; ++x)
            std::memcpy(pOut + static_cast<std::size_t>(x) * 4,
                        pRow + static_cast<std::size_t>(m_col[static_cast<std::size_t>(x)]) * 4, 4);
    }
}

bool BilinearResizer::resize(const unsigned char *pSrc, int sw, int sh, unsigned char *pDst,
                             std::size_t dstCapacity, int dw, int dh, int channels)
{
    if (!pSrc || !pDst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || channels < 1
        || channels > 4)
        return false;
    // Offsets inside one row are ints.
    constexpr std::int64_t kMaxRow = INT32_MAX / 4;
    if (static_cast<std::int64_t>(sw) * channels > kMaxRow
        || static_cast<std::int64_t>(dw) * channels > kMaxRow)
        return false;
    const std::size_t needed = bufferSize(dw, dh, channels);
    if (needed > dstCapacity)
        return false;

    Geometry g;
    g.sw = sw;
    g.sh = sh;
    g.channels = channels;
    g.legacy = true;
    g.ax.count = dw;
    g.ay.count = dh;
    if (!m_prepared || !(g == m_geometry))
        prepare(g, legacyTaps<Tap>(sw, dw), legacyTaps<Tap>(sh, dh));
    // Rows are packed here (strides sw * channels and dw * channels); a bias of 0 truncates.
    run(pSrc, static_cast<std::size_t>(sw) * channels, pDst, static_cast<std::size_t>(dw) * channels, 0.0f);
    return true;
}

bool BilinearResizer::sample(const unsigned char *pSrc, int sw, int sh, std::size_t srcStride,
                             unsigned char *pDst, std::size_t dstStride, const Axis &ax, const Axis &ay,
                             int channels, Filter filter)
{
    if (!pSrc || !pDst || sw <= 0 || sh <= 0 || ax.count <= 0 || ay.count <= 0 || channels < 1
        || channels > 4)
        return false;
    constexpr std::int64_t kMaxRow = INT32_MAX / 4;
    if (static_cast<std::int64_t>(sw) * channels > kMaxRow
        || static_cast<std::int64_t>(ax.count) * channels > kMaxRow)
        return false;
    // sample() accepts padded rows but not strides shorter than a row.
    if (srcStride < static_cast<std::size_t>(sw) * channels
        || dstStride < static_cast<std::size_t>(ax.count) * channels)
        return false;
    // Non-finite positions are refused before any tap is built from them.
    for (double v : {ax.first, ax.step, ay.first, ay.step})
        if (!std::isfinite(v))
            return false;

    Geometry g;
    g.sw = sw;
    g.sh = sh;
    g.channels = channels;
    g.legacy = false;
    g.ax = ax;
    g.ay = ay;
    g.filter = filter;
    if (!m_prepared || !(g == m_geometry))
        prepare(g, sampledTaps<Tap>(sw, ax, filter), sampledTaps<Tap>(sh, ay, filter));
    // Four-channel nearest takes the copy path; other nearest cases run the blend with weight 0
    // and bias 0.5, which returns each source byte unchanged.
    if (filter == Filter::Nearest && channels == 4)
        runNearest4(pSrc, srcStride, pDst, dstStride);
    else
        run(pSrc, srcStride, pDst, dstStride, 0.5f);
    return true;
}
