#pragma once

#include <cstddef>
#include <vector>

// Bilinear scaler of the live picture. It serves two callers:
//
// resize() scales a frame to the picture the console shows, snapshots and
// copies (frame -> display buffer). For destination pixel (x, y) the source
// position is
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
// sample() draws part of a scaled picture the way OpenGL samples a texture
// (the image display's software path draws with it what its OpenGL path
// draws): destination index i of an axis samples the source at
// first + i * step (source pixels, integer positions at pixel centres),
// clamped to the edge pixels; bilinear values are rounded to the nearest
// byte, nearest sampling takes the pixel whose area holds the position.
// Rows are read and written at the callers' strides, so the destination may
// be a window into a larger picture (a backing store).
//
// The fast path gives the same bytes as those formulas evaluated pixel by
// pixel: it precomputes the per-column positions and weights once per
// geometry, interpolates each source row horizontally once (two rows are
// kept, so a 2x upscale interpolates every source row only once) and blends
// the rows with AVX2 (or SSE4.1) where the processor has it. No allocation
// happens while the geometry stays the same.
//
// One instance per calling thread: the calls keep their tables and row cache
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

    // One destination axis of sample(): `count` destination pixels, the i-th
    // sampling the source at first + i * step (a negative step mirrors).
    struct Axis {
        double first = 0.0;
        double step = 1.0;
        int count = 0;
    };
    enum class Filter { Bilinear, Nearest };

    // Samples the sw x sh picture pSrc (rows srcStride bytes apart) into the
    // ax.count x ay.count pixels at pDst (rows dstStride bytes apart), as
    // described above. Returns false and writes nothing when a pointer is
    // null, a size or count is not positive, channels is not 1..4, a stride
    // is shorter than its row or a position is not finite.
    bool sample(const unsigned char *pSrc, int sw, int sh, std::size_t srcStride, unsigned char *pDst,
                std::size_t dstStride, const Axis &ax, const Axis &ay, int channels, Filter filter);

    // Bytes needed for a packed picture (0 for a non-positive size).
    static std::size_t bufferSize(int width, int height, int channels);

    // The path in use: Avx2, Sse41 or Portable.
    Path path() const { return m_path; }
    const char *pathName() const;

private:
    // Where one destination column or row reads: the two neighbours and the
    // weight of the second.
    struct Tap {
        int i0;
        int i1;
        float w;
    };
    // What the tables were last built for.
    struct Geometry {
        int sw = 0, sh = 0, channels = 0;
        bool legacy = true;
        Axis ax, ay;
        Filter filter = Filter::Bilinear;
        bool operator==(const Geometry &o) const;
    };

    void prepare(const Geometry &g, const std::vector<Tap> &columns, const std::vector<Tap> &rows);
    const float *horizontalRow(const unsigned char *pSrcRow, int slot);
    void run(const unsigned char *pSrc, std::size_t srcStride, unsigned char *pDst,
             std::size_t dstStride, float bias);
    void runNearest4(const unsigned char *pSrc, std::size_t srcStride, unsigned char *pDst,
                     std::size_t dstStride);

    Path m_path = Path::Portable;
    Geometry m_geometry;
    bool m_prepared = false;
    int m_dw = 0, m_dh = 0, m_channels = 0;

    // Per destination column (nearest sampling of 4-byte pixels).
    std::vector<int> m_col;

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
