#pragma once

#include <cstddef>
#include <vector>

// Bilinear scaler of the live picture (frame -> display buffer).
//
// For destination pixel (x, y) the source position is
//     fx = (float)x / (float)dw * (float)sw - 0.5   (clamped above to sw - 1)
//     fy = (float)y / (float)dh * (float)sh - 0.5   (clamped above to sh - 1)
// with no lower clamp, so the first row and column are extrapolated with the
// weight -0.5. Per channel, in single precision and in exactly this order:
//     top    = p00 + (p10 - p00) * ax
//     bottom = p01 + (p11 - p01) * ax
//     v      = top + (bottom - top) * ay
// then v is clamped to 0..255 and truncated to a byte. A neighbour beyond
// the last column or row is replaced by the edge pixel (its weight is 0 there,
// except for a source one pixel wide or high, which is never read past).
//
// The fast path gives the same bytes as that formula evaluated pixel by
// pixel: it precomputes the per-column positions and weights once per size,
// interpolates each source row horizontally once (two rows are kept, so a
// 2x upscale interpolates every source row only once) and blends the rows
// with AVX2 (or SSE4.1) where the processor has it. No allocation happens
// while the sizes stay the same.
//
// One instance per calling thread: resize() keeps its tables and row cache
// in the object.
class BilinearResizer
{
public:
    // Code path: Auto takes the widest the processor has. A path the
    // processor lacks falls back to Portable. All give the same bytes (the
    // tests compare them).
    enum class Path { Auto, Avx2, Sse41, Portable };
    explicit BilinearResizer(Path path = Path::Auto);

    // Scales the packed sw x sh picture pSrc (channels bytes a pixel, rows of
    // sw * channels bytes) to dw x dh into pDst (rows of dw * channels bytes).
    // Returns false and writes nothing when a pointer is null, a size is not
    // positive, channels is not 1..4, or the result would not fit in
    // dstCapacity bytes.
    bool resize(const unsigned char *pSrc, int sw, int sh, unsigned char *pDst,
                std::size_t dstCapacity, int dw, int dh, int channels);

    // Bytes needed for a packed picture (0 for a non-positive size).
    static std::size_t bufferSize(int width, int height, int channels);

    // The path in use: Avx2, Sse41 or Portable.
    Path path() const { return m_path; }
    const char *pathName() const;

private:
    void prepare(int sw, int sh, int dw, int dh, int channels);
    const float *horizontalRow(const unsigned char *pSrcRow, int slot);

    Path m_path = Path::Portable;
    int m_sw = 0, m_sh = 0, m_dw = 0, m_dh = 0, m_channels = 0;

    // Per destination element j (x * channels + c) of a row.
    std::vector<int> m_offA;   // byte offset of the left neighbour in a source row
    std::vector<int> m_offB;   // byte offset of the right neighbour
    std::vector<float> m_wx;   // ax of the element's column

    // Per block of 16 elements: the 16-byte window of the source row that
    // holds every neighbour of the block (or -1: interpolate it element by
    // element), and the byte shuffles that pick left and right neighbours.
    std::vector<int> m_blockBase;
    std::vector<unsigned char> m_shufA;
    std::vector<unsigned char> m_shufB;

    // Per destination row.
    std::vector<int> m_row0;
    std::vector<int> m_row1;
    std::vector<float> m_wy;

    // Two horizontally interpolated source rows.
    std::vector<float> m_rows;
    int m_cachedRow[2] = {-1, -1};
};
