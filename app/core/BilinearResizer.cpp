/*
 * Resizes a tightly packed 8-bit image of 1 to 4 interleaved channels by bilinear interpolation,
 * split into a horizontal pass per source row into float rows and a vertical blend of two such
 * rows per destination row. prepare builds, once per size combination, each destination element's
 * two source byte offsets and weight, each destination row's two source rows and weight, and
 * 16-element shuffle tables for the SIMD kernels. resize keeps two interpolated rows in m_rows,
 * with their source row numbers in m_cachedRow, so a source row shared by consecutive destination
 * rows is interpolated once. The constructor picks the AVX2, SSE4.1 or portable kernels from what
 * the processor supports; each computes the same formula in the same order.
 */
#include "BilinearResizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Only GCC-compatible x86 builds get the intrinsics and per-function target attributes; elsewhere
// only the portable kernels are compiled.
#define SORVIK_RESIZE_X86 1
#include <immintrin.h>
#endif

namespace {

// One 16-byte source load plus a byte shuffle feeds 16 destination elements when their sources fit
// in that window.
constexpr int kBlock = 16;   // destination elements per shuffled block

// Horizontal interpolation of one element, the formula's own order.
inline float lerpElement(const unsigned char *pRow, int offA, int offB, float w)
{
    // Subtracting as ints keeps a falling edge negative: p0 200, p1 100, w 0.25 gives 200 + (-100)
    // * 0.25 = 175.
    const int p0 = pRow[offA];
    const int p1 = pRow[offB];
    return static_cast<float>(p0) + static_cast<float>(p1 - p0) * w;
}

inline unsigned char toByte(float v)
{
    // Clamps to 0..255, then truncates toward zero, so 127.9 becomes 127 and 300 becomes 255; the
    // SIMD kernels clamp and truncate the same way.
    if (v < 0.0f)
        v = 0.0f;
    if (v > 255.0f)
        v = 255.0f;
    return static_cast<unsigned char>(static_cast<int>(v));
}

void horizontalPortable(const unsigned char *pRow, const int *offA, const int *offB,
                        const float *w, float *pOut, int n)
{
    // n is destination width times channels: one float per output byte.
    for (int j = 0; j < n; ++j)
        pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
}

void verticalPortable(const float *pTop, const float *pBottom, float ay,
                      unsigned char *pOut, int n)
{
    for (int j = 0; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * ay);
    }
}

#ifdef SORVIK_RESIZE_X86

// Compiled for AVX2 whatever the build's baseline; it is only called when bestPath found AVX2 at
// run time.
__attribute__((target("avx2")))
void horizontalAvx2(const unsigned char *pRow, const int *offA, const int *offB,
                    const float *w, const int *blockBase, const unsigned char *shufA,
                    const unsigned char *shufB, float *pOut, int n)
{
    const int blocks = n / kBlock;
    for (int b = 0; b < blocks; ++b) {
        const int j0 = b * kBlock;
        const int base = blockBase[b];
        // A negative base marks a block whose sources span 16 bytes or more (or a row shorter than
        // 16 bytes), so it is interpolated element by element.
        if (base < 0) {
            for (int j = j0; j < j0 + kBlock; ++j)
                pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
            continue;
        }
        // shufA and shufB hold each element's offset relative to base, so one byte shuffle gathers
        // all 16 left samples and another all 16 right samples.
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pRow + base));
        const __m128i a = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufA + j0)));
        const __m128i c = _mm_shuffle_epi8(
            src, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shufB + j0)));
        // The low 8 gathered bytes are widened to floats here, the high 8 after shifting them
        // down.
        const __m256 a0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(a));
        const __m256 a1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)));
        const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(c));
        const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(c, 8)));
        const __m256 w0 = _mm256_loadu_ps(w + j0);
        const __m256 w1 = _mm256_loadu_ps(w + j0 + 8);
        // Same operation order as lerpElement, so the result matches the portable path.
        _mm256_storeu_ps(pOut + j0, _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(c0, a0), w0)));
        _mm256_storeu_ps(pOut + j0 + 8,
                         _mm256_add_ps(a1, _mm256_mul_ps(_mm256_sub_ps(c1, a1), w1)));
    }
    // Elements past the last whole block of 16 are interpolated one by one.
    for (int j = blocks * kBlock; j < n; ++j)
        pOut[j] = lerpElement(pRow, offA[j], offB[j], w[j]);
}

__attribute__((target("avx2")))
inline __m256i blendToInt(const float *pTop, const float *pBottom, __m256 ay, int j)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 max = _mm256_set1_ps(255.0f);
    const __m256 t = _mm256_loadu_ps(pTop + j);
    const __m256 b = _mm256_loadu_ps(pBottom + j);
    __m256 v = _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(b, t), ay));
    // The clamp comes before the truncating conversion, as in toByte, so the packs that follow
    // never saturate.
    v = _mm256_min_ps(_mm256_max_ps(v, zero), max);
    return _mm256_cvttps_epi32(v);
}

__attribute__((target("avx2")))
void verticalAvx2(const float *pTop, const float *pBottom, float fy, unsigned char *pOut, int n)
{
    const __m256 ay = _mm256_set1_ps(fy);
    // packs/packus work per 128-bit lane; this puts the dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int j = 0;
    // 32 outputs per step; packs narrows to 16 bits and packus to bytes, which keeps values
    // already in 0..255 unchanged.
    for (; j + 32 <= n; j += 32) {
        const __m256i i0 = blendToInt(pTop, pBottom, ay, j);
        const __m256i i1 = blendToInt(pTop, pBottom, ay, j + 8);
        const __m256i i2 = blendToInt(pTop, pBottom, ay, j + 16);
        const __m256i i3 = blendToInt(pTop, pBottom, ay, j + 24);
        // After both packs, dwords 0 to 3 hold elements j..j+3, j+8..j+11, j+16..j+19 and
        // j+24..j+27, and dwords 4 to 7 hold j+4..j+7 through j+28..j+31; picking 0,4,1,5,2,6,3,7
        // restores j..j+31 in sequence.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(i0, i1),
                                                  _mm256_packs_epi32(i2, i3));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pOut + j),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    // Outputs past the last whole group of 32 are blended one by one with the same clamp and
    // truncation.
    for (; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * fy);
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
        // Four groups of four: each round widens the low four gathered bytes, then shifts the next
        // four down.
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
inline __m128i blendToInt4(const float *pTop, const float *pBottom, __m128 ay, int j)
{
    const __m128 t = _mm_loadu_ps(pTop + j);
    const __m128 b = _mm_loadu_ps(pBottom + j);
    __m128 v = _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(b, t), ay));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(v);
}

__attribute__((target("sse4.1")))
void verticalSse41(const float *pTop, const float *pBottom, float fy, unsigned char *pOut, int n)
{
    const __m128 ay = _mm_set1_ps(fy);
    int j = 0;
    // 128-bit packs have no lane split, so unlike the AVX2 kernel no reordering is needed.
    for (; j + 16 <= n; j += 16) {
        const __m128i lo = _mm_packs_epi32(blendToInt4(pTop, pBottom, ay, j),
                                           blendToInt4(pTop, pBottom, ay, j + 4));
        const __m128i hi = _mm_packs_epi32(blendToInt4(pTop, pBottom, ay, j + 8),
                                           blendToInt4(pTop, pBottom, ay, j + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + j), _mm_packus_epi16(lo, hi));
    }
    for (; j < n; ++j) {
        const float t = pTop[j];
        pOut[j] = toByte(t + (pBottom[j] - t) * fy);
    }
}

BilinearResizer::Path bestPath(BilinearResizer::Path wanted)
{
    using Path = BilinearResizer::Path;
    // Fills in the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    // The byte shuffle needs SSSE3 and the byte-to-int widening needs SSE4.1, so this path
    // requires both.
    const bool sse41 = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    // A requested path the processor lacks falls straight to Portable, not to the next narrower
    // one: Avx2 on an SSE4.1-only processor gives Portable.
    switch (wanted) {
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
    // The kernel set is fixed for this object's life.
    m_path = bestPath(path);
#else
    (void)path;
    m_path = Path::Portable;
#endif
}

const char *BilinearResizer::pathName() const
{
    // Every other value, Portable included, reports as portable.
    switch (m_path) {
    case Path::Avx2: return "AVX2";
    case Path::Sse41: return "SSE4.1";
    default: return "portable";
    }
}

std::size_t BilinearResizer::bufferSize(int width, int height, int channels)
{
    // Any non-positive dimension gives 0. The product is taken in size_t so it does not wrap as
    // int: 640 x 480 x 3 gives 921600.
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
           * static_cast<std::size_t>(channels);
}

void BilinearResizer::prepare(int sw, int sh, int dw, int dh, int channels)
{
    // resize calls this on every picture, so the tables are rebuilt only when a size or the
    // channel count changes.
    if (sw == m_sw && sh == m_sh && dw == m_dw && dh == m_dh && channels == m_channels)
        return;
    m_sw = sw;
    m_sh = sh;
    m_dw = dw;
    m_dh = dh;
    m_channels = channels;

    const int n = dw * channels;
    const int srcRowBytes = sw * channels;
    m_offA.resize(n);
    m_offB.resize(n);
    m_wx.resize(n);
    for (int x = 0; x < dw; ++x) {
        // Worked example with source width 4 and destination width 8: x 6 maps to 2.5, giving ix
        // 2, weight 0.5 and ix1 3; x 7 maps to 3.0, which the clamp below holds at 3, so ix and
        // ix1 are both 3.
        float fx = static_cast<float>(x) / static_cast<float>(dw) * static_cast<float>(sw) - 0.5f;
        // The negated test also catches a NaN and clamps it to the last column.
        if (!(fx < static_cast<float>(sw - 1)))
            fx = static_cast<float>(sw - 1);
        const int ix = static_cast<int>(fx);
        const float ax = fx - static_cast<float>(ix);
        const int ix1 = std::min(ix + 1, sw - 1);
        // All channels of a pixel share one weight; offsets are byte positions in the interleaved
        // row, so with three channels, ix 2 and c 1 the offset is 7.
        for (int c = 0; c < channels; ++c) {
            const int j = x * channels + c;
            m_offA[j] = ix * channels + c;
            m_offB[j] = ix1 * channels + c;
            m_wx[j] = ax;
        }
    }

    // Only whole blocks get tables; the trailing n % 16 elements are always done one by one.
    const int blocks = n / kBlock;
    m_blockBase.assign(blocks, -1);
    m_shufA.assign(static_cast<std::size_t>(blocks) * kBlock, 0);
    m_shufB.assign(static_cast<std::size_t>(blocks) * kBlock, 0);
    // A source row shorter than 16 bytes leaves every block at -1, so the 16-byte load never runs
    // past the row.
    if (srcRowBytes >= kBlock) {
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * kBlock;
            int lo = m_offA[j0], hi = m_offB[j0];
            for (int j = j0; j < j0 + kBlock; ++j) {
                lo = std::min({lo, m_offA[j], m_offB[j]});
                hi = std::max({hi, m_offA[j], m_offB[j]});
            }
            // The 16-byte load must stay inside the row.
            const int base = std::min(lo, srcRowBytes - kBlock);
            // The shuffle can only index 16 bytes from base. Shrinking a three-channel row to half
            // width spreads 16 outputs over about 32 source bytes, so those blocks stay element by
            // element; doubling the width needs only about 8 bytes, so they fit.
            if (hi - base >= kBlock)
                continue;
            m_blockBase[b] = base;
            for (int j = j0; j < j0 + kBlock; ++j) {
                m_shufA[j] = static_cast<unsigned char>(m_offA[j] - base);
                m_shufB[j] = static_cast<unsigned char>(m_offB[j] - base);
            }
        }
    }

    m_row0.resize(dh);
    m_row1.resize(dh);
    m_wy.resize(dh);
    for (int y = 0; y < dh; ++y) {
        // Rows use the same mapping and end clamp as columns.
        float fy = static_cast<float>(y) / static_cast<float>(dh) * static_cast<float>(sh) - 0.5f;
        if (!(fy < static_cast<float>(sh - 1)))
            fy = static_cast<float>(sh - 1);
        const int iy = static_cast<int>(fy);
        m_row0[y] = iy;
        m_row1[y] = std::min(iy + 1, sh - 1);
        m_wy[y] = fy - static_cast<float>(iy);
    }

    // Two float rows, slots 0 and 1, each holding one horizontally interpolated source row.
    m_rows.assign(static_cast<std::size_t>(2) * n, 0.0f);
}

const float *BilinearResizer::horizontalRow(const unsigned char *pSrcRow, int slot)
{
    const int n = m_dw * m_channels;
    // slot must be 0 or 1; the returned pointer stays valid until the next prepare resizes m_rows.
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

bool BilinearResizer::resize(const unsigned char *pSrc, int sw, int sh, unsigned char *pDst,
                             std::size_t dstCapacity, int dw, int dh, int channels)
{
    if (!pSrc || !pDst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || channels < 1
        || channels > 4)
        return false;
    // Offsets inside one row are ints.
    constexpr std::int64_t kMaxRow = INT32_MAX / 4;
    // Both products are taken in 64 bits so the check itself cannot overflow before comparing.
    if (static_cast<std::int64_t>(sw) * channels > kMaxRow
        || static_cast<std::int64_t>(dw) * channels > kMaxRow)
        return false;
    // Destination rows are packed n bytes apart with no padding, as are the source rows at sw *
    // channels bytes.
    const std::size_t needed = bufferSize(dw, dh, channels);
    if (needed > dstCapacity)
        return false;

    prepare(sw, sh, dw, dh, channels);

    const int n = dw * channels;
    const std::size_t srcRowBytes = static_cast<std::size_t>(sw) * channels;
    m_cachedRow[0] = m_cachedRow[1] = -1;   // a new picture: nothing cached is valid

    for (int y = 0; y < dh; ++y) {
        const int r0 = m_row0[y];
        const int r1 = m_row1[y];
        // Slot of r0: where it already is, else the slot not holding r1.
        int s0 = (m_cachedRow[0] == r0) ? 0 : (m_cachedRow[1] == r0) ? 1 : -1;
        if (s0 < 0) {
            // When r1 already sits in slot 0, r0 goes to slot 1 so r1 is not overwritten. With
            // source height 2 and destination height 4, rows 0 to 2 all use source rows 0 and 1,
            // computed once into slots 0 and 1; row 3 clamps to source row 1, found in slot 1.
            s0 = (m_cachedRow[0] == r1) ? 1 : 0;
            horizontalRow(pSrc + static_cast<std::size_t>(r0) * srcRowBytes, s0);
            m_cachedRow[s0] = r0;
        }
        int s1 = s0;
        // At the bottom edge r1 equals r0, so both pointers name one slot and the blend returns
        // that row.
        if (r1 != r0) {
            s1 = 1 - s0;
            // Slot s1 can only hold an older row here, so r1 is recomputed just when it is not
            // already there.
            if (m_cachedRow[s1] != r1) {
                horizontalRow(pSrc + static_cast<std::size_t>(r1) * srcRowBytes, s1);
                m_cachedRow[s1] = r1;
            }
        }
        const float *pTop = m_rows.data() + static_cast<std::size_t>(s0) * n;
        const float *pBottom = m_rows.data() + static_cast<std::size_t>(s1) * n;
        unsigned char *pOut = pDst + static_cast<std::size_t>(y) * n;
#ifdef SORVIK_RESIZE_X86
        // The vertical kernel follows the same path choice as the horizontal one, once per
        // destination row.
        if (m_path == Path::Avx2) {
            verticalAvx2(pTop, pBottom, m_wy[y], pOut, n);
            continue;
        }
        if (m_path == Path::Sse41) {
            verticalSse41(pTop, pBottom, m_wy[y], pOut, n);
            continue;
        }
#endif
        verticalPortable(pTop, pBottom, m_wy[y], pOut, n);
    }
    return true;
}
