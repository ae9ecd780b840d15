/*
 * Turns raw camera frames into display data and measurements: a YV12 lookup table and converter,
 * automatic gain statistics, an offset/gain remap, an 8-bit display copy, and pixel and line
 * probes. Frames are addressed through FrameFormat, and each routine that reads samples branches
 * on bytesPerSample to run the same logic over bytes or 16-bit words. computeAgc produces the
 * offset and gain that mapOffsetGain applies, and mappingSkipped lets a caller avoid the remap
 * when it would change nothing. buildYV12Table builds the YV12 table, which is passed to
 * convertYV12; the converter then only copies four bytes per pixel from it.
 */
#include "ImageProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TarnImage {

namespace {

// For example 254.9 gives 254, 300 gives 255 and -3 gives 0.
unsigned char clampByte(float value)
{
    // Limit first, then truncate toward zero.
    return static_cast<unsigned char>(static_cast<int>(std::min(255.0f, std::max(0.0f, value))));
}

// Fills one entry per possible sample s with trunc((s - offset) * gain), clamped to 0..maxValue.
// For offset 10, gain 2 and maxValue 255, s = 5 maps to 0, s = 100 to 180 and s = 200 to 255.
// Reusing the vector keeps its storage between calls.
template <typename T>
void buildLut(std::vector<T>& lut, int entries, int offset, float gain, int maxValue)
{
    lut.resize(static_cast<size_t>(entries));
    const float fMax = static_cast<float>(maxValue);
    for (int s = 0; s < entries; ++s) {
        const float f = static_cast<float>(s - offset) * gain;
        const float v = f > fMax ? fMax : std::max(0.0f, f);
        lut[static_cast<size_t>(s)] = static_cast<T>(static_cast<int>(v));
    }
}

template <typename T>
void mapSamples(const T* src, T* dst, const FrameFormat& fmt, const std::vector<T>& table)
{
    // A plain local pointer: byte stores through dst may alias anything, which
    // would otherwise make the compiler reload the table every sample.
    const T* const lut = table.data();
    const int n = fmt.pixels();
    const int ch = fmt.channels;
    // Four-channel pixels remap only their first three samples, and other channel counts remap
    // every sample. Each destination sample is written only after its own source sample is read,
    // so src and dst may be one buffer.
    if (ch == 4) {
        for (int i = 0; i < n; ++i) {
            const T* s = src + i * 4;
            T* d = dst + i * 4;
            d[0] = lut[s[0]];
            d[1] = lut[s[1]];
            d[2] = lut[s[2]];
            d[3] = s[3]; // alpha passes unchanged
        }
    } else {
        const int count = n * ch;
        for (int i = 0; i < count; ++i)
            dst[i] = lut[src[i]];
    }
}

// Measures the mean, minimum, maximum and mean absolute deviation of the first three channels over
// a grid. offset becomes the higher of minimum and mean - 2 * mad * factor, and the range top
// becomes the lower of maximum and mean + 2 * mad * factor. Example with 8 bits: mean 100, mad 20,
// factor 1, minimum 30 and maximum 200 give offset 60, top 140, range 80 and gain 256 / 80 = 3.2.
template <typename T>
bool agcStats(const T* src, const FrameFormat& fmt, const QRect& area, int step, float factor, int* offset,
              float* gain)
{
    // A step below 1 would never advance the loops.
    step = std::max(step, 1);
    const int ch = fmt.channels;
    const int used = std::min(ch, 3);
    // The grid starts at the area's left/top; positions outside the frame are
    // skipped by starting at the first grid point inside it.
    auto firstInside = [step](int start) {
        if (start >= 0)
            return start;
        // Rounds the distance up to whole steps: start -5 with step 4 gives k = 2 and first point
        // 3.
        const int k = (-start + step - 1) / step;
        return start + k * step;
    };
    const int x0 = firstInside(area.left());
    const int y0 = firstInside(area.top());
    const int x1 = std::min(area.right(), fmt.width);
    const int y1 = std::min(area.bottom(), fmt.height);
    if (x0 >= x1 || y0 >= y1)
        return false;

    double sum = 0.0;
    long long n = 0;
    // The first grid point seeds minimum and maximum, so both start from a real sample rather than
    // a type limit.
    T minimum = src[(static_cast<long long>(y0) * fmt.width + x0) * ch];
    T maximum = minimum;
    for (int y = y0; y < y1; y += step) {
        const T* row = src + static_cast<long long>(y) * fmt.width * ch;
        for (int x = x0; x < x1; x += step) {
            const T* px = row + x * ch;
            for (int c = 0; c < used; ++c) {
                const T s = px[c];
                sum += s;
                minimum = std::min(minimum, s);
                maximum = std::max(maximum, s);
                ++n;
            }
        }
    }
    if (n == 0)
        return false;
    // The deviation pass needs this mean, so the grid is walked twice.
    const float mean = static_cast<float>(sum / static_cast<double>(n));
    float madSum = 0.0f;
    double madAcc = 0.0;
    for (int y = y0; y < y1; y += step) {
        const T* row = src + static_cast<long long>(y) * fmt.width * ch;
        for (int x = x0; x < x1; x += step) {
            const T* px = row + x * ch;
            for (int c = 0; c < used; ++c)
                madAcc += std::fabs(mean - static_cast<float>(px[c]));
        }
    }
    madSum = static_cast<float>(madAcc);
    const float mad = madSum / static_cast<float>(n);
    const float d = 2.0f * mad * factor;
    const float low = mean - d;
    const float high = mean + d;
    const int newOffset = static_cast<int>(std::max(static_cast<float>(minimum), low));
    const int top = static_cast<int>(std::min(static_cast<float>(maximum), high));
    // A range of at least 10 caps the gain, for example at 25.6 for 8 bits, when the area is
    // nearly flat.
    const float range = std::max(static_cast<float>(top - newOffset), 10.0f);
    *offset = newOffset;
    *gain = static_cast<float>(1 << fmt.bits) / range;
    return true;
}

double sampleAt(const void* raw, const FrameFormat& fmt, int x, int y, int c)
{
    // Interleaved index (row, then pixel, then channel), computed in 64 bits so large frames do
    // not overflow int.
    const long long i = (static_cast<long long>(y) * fmt.width + x) * fmt.channels + c;
    if (fmt.bytesPerSample == 2)
        return static_cast<const unsigned short*>(raw)[i];
    return static_cast<const unsigned char*>(raw)[i];
}

} // namespace

void yv12Entry(int y, int v, int u, unsigned char* rgba)
{
    const float Y = static_cast<float>(y);
    const float fv = static_cast<float>(v - 128);
    const float fu = static_cast<float>(u - 128);
    // Each component is truncated by clampByte, and alpha is always opaque.
    rgba[0] = clampByte(Y + 1.543307f * fv);
    rgba[1] = clampByte((Y - 0.4609375f * fv) - 0.1796875f * fu);
    rgba[2] = clampByte(Y + 1.818898f * fu);
    rgba[3] = 255;
}

std::unique_ptr<unsigned char[]> buildYV12Table()
{
    std::unique_ptr<unsigned char[]> table(new unsigned char[static_cast<size_t>(kYV12TableEntries) * 4]);
    unsigned char* p = table.get();
    // The loop nesting matches the index layout (Y << 16) | (V << 8) | U, so p advancing four
    // bytes per entry puts each entry at its index times 4.
    for (int y = 0; y < 256; ++y)
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u, p += 4)
                yv12Entry(y, v, u, p);
    return table;
}

void convertYV12(const unsigned char* data, int width, int height, const unsigned char* table,
                 unsigned char* rgba)
{
    // Integer halves drop an odd last row or column of chroma: width 5 and height 3 give 2 x 1
    // chroma samples per plane.
    const int cw = width / 2;
    const int chh = height / 2;
    const unsigned char* vPlane = data + static_cast<size_t>(width) * height;
    // Each chroma plane holds (width / 2) x (height / 2) samples; width * height / 4
    // is larger for odd sizes and put the U plane (and its reads) past the end.
    const unsigned char* uPlane = vPlane + static_cast<size_t>(cw) * chh;
    for (int y = 0; y < height; ++y) {
        // Odd sizes: the last row/column reuses the last chroma sample instead of
        // reading past the planes.
        const int cy = std::min(y / 2, chh - 1);
        const unsigned char* yRow = data + static_cast<size_t>(y) * width;
        const unsigned char* vRow = vPlane + static_cast<size_t>(cy) * cw;
        const unsigned char* uRow = uPlane + static_cast<size_t>(cy) * cw;
        unsigned char* out = rgba + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            // At width 5, x = 4 would give chroma column 2, which is held at 1.
            const int cx = std::min(x / 2, cw - 1);
            // The Y, V and U bytes form the table index, so each pixel costs one four-byte copy.
            const size_t idx = (static_cast<size_t>(yRow[x]) << 16) | (static_cast<size_t>(vRow[cx]) << 8) | uRow[cx];
            std::memcpy(out + x * 4, table + idx * 4, 4);
        }
    }
}

bool mappingSkipped(int offset, float gain)
{
    // Only a zero offset counts; any nonzero offset remaps even when gain is 1.
    return offset == 0 && std::fabs(gain - 1.0f) <= 0.01f;
}

void mapOffsetGain(const void* src, void* dst, const FrameFormat& fmt, int offset, float gain)
{
    if (fmt.bytesPerSample == 2) {
        // thread_local keeps one table allocation per thread and sample type, but buildLut refills
        // the contents on every call.
        thread_local std::vector<unsigned short> lut;
        // 65536 entries cover every 16-bit value, so any sample indexes inside the table, while
        // the clamp follows maxValue from bits.
        buildLut(lut, 65536, offset, gain, fmt.maxValue());
        mapSamples(static_cast<const unsigned short*>(src), static_cast<unsigned short*>(dst), fmt, lut);
    } else {
        thread_local std::vector<unsigned char> lut;
        buildLut(lut, 256, offset, gain, 255);
        mapSamples(static_cast<const unsigned char*>(src), static_cast<unsigned char*>(dst), fmt, lut);
    }
}

bool computeAgc(const void* src, const FrameFormat& fmt, const QRect& area, int step, float factor,
                int* offset, float* gain)
{
    // An empty frame has no first grid point to seed the statistics.
    if (fmt.width < 1 || fmt.height < 1)
        return false;
    if (fmt.bytesPerSample == 2)
        return agcStats(static_cast<const unsigned short*>(src), fmt, area, step, factor, offset, gain);
    return agcStats(static_cast<const unsigned char*>(src), fmt, area, step, factor, offset, gain);
}

int displayStride(int width, int channels)
{
    // Rounds up to a multiple of 4: width 5 with 3 channels gives 15 bytes, padded to 16.
    return (width * channels + 3) & ~3;
}

void fillDisplay(const void* src, const FrameFormat& fmt, unsigned char* dst)
{
    const int rowSamples = fmt.width * fmt.channels;
    const int stride = displayStride(fmt.width, fmt.channels);
    if (fmt.bytesPerSample == 2) {
        // Keeps the top 8 significant bits: with bits 12, 4095 >> 4 gives 255, and the min holds
        // any larger result at 255.
        const int shift = fmt.bits - 8;
        const unsigned short* s = static_cast<const unsigned short*>(src);
        for (int r = 0; r < fmt.height; ++r) {
            const unsigned short* in = s + static_cast<size_t>(r) * rowSamples;
            unsigned char* out = dst + static_cast<size_t>(r) * stride;
            for (int i = 0; i < rowSamples; ++i)
                out[i] = static_cast<unsigned char>(std::min(in[i] >> shift, 255));
        }
    } else {
        const unsigned char* s = static_cast<const unsigned char*>(src);
        // Byte frames copy each row unchanged and only move its start to the padded stride; pad
        // bytes are not written.
        for (int r = 0; r < fmt.height; ++r)
            std::memcpy(dst + static_cast<size_t>(r) * stride, s + static_cast<size_t>(r) * rowSamples,
                        static_cast<size_t>(rowSamples));
    }
}

unsigned int pixelValue(const void* raw, const FrameFormat& fmt, int x, int y)
{
    if (!raw || x < 0 || y < 0 || x >= fmt.width || y >= fmt.height)
        return 0;
    const size_t i = static_cast<size_t>(y) * fmt.width + x;
    // For 16-bit frames only the first channel's sample is returned.
    if (fmt.bytesPerSample == 2)
        return static_cast<const unsigned short*>(raw)[i * fmt.channels];
    const unsigned char* b = static_cast<const unsigned char*>(raw) + i * fmt.channels;
    switch (fmt.channels) {
    case 1:
        return b[0];
    case 3:
        return (unsigned(b[0]) << 16) + (unsigned(b[1]) << 8) + b[2];
    default:
        // The default case puts b[3] in the top byte above the three colour bytes.
        return (unsigned(b[3]) << 24) + (unsigned(b[0]) << 16) + (unsigned(b[1]) << 8) + b[2];
    }
}

int lineMaxLength(int width, int height)
{
    const double h = height - 1;
    const double w = width - 1;
    // Length of the diagonal plus one, truncated: a 4 x 3 frame gives sqrt(9 + 4) + 1 = 4.6, so 4.
    return static_cast<int>(std::sqrt(h * h + w * w) + 1.0);
}

void lineSamples(const void* raw, const FrameFormat& fmt, QPoint ptStart, QPoint ptEnd, double** ppData,
                 int& count)
{
    const int dx = ptEnd.x() - ptStart.x();
    const int dy = ptEnd.y() - ptStart.y();
    if (dx == 0 && dy == 0) {
        // A single point yields no samples.
        count = 0;
        return;
    }
    const int maxLen = lineMaxLength(fmt.width, fmt.height);
    const bool straight = dx == 0 || dy == 0;
    // Horizontal or vertical lines take one sample per pixel with both ends included: (2, 3) to
    // (5, 3) gives 4.
    if (straight)
        count = std::abs(dx) + std::abs(dy) + 1;
    else
        count = static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy) + 1.0);
    // count keeps its value on this early return, so a call with null buffers still reports the
    // length, and a line longer than maxLen writes nothing.
    if (count > maxLen || !raw || !ppData || fmt.width < 1 || fmt.height < 1)
        return;

    const int ch = fmt.channels;
    if (straight) {
        const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        const int sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
        for (int i = 0; i < count; ++i) {
            // End points outside the frame are held at its edge rather than read
            // beyond the buffer.
            const int x = std::clamp(ptStart.x() + i * sx, 0, fmt.width - 1);
            const int y = std::clamp(ptStart.y() + i * sy, 0, fmt.height - 1);
            for (int c = 0; c < ch; ++c)
                ppData[c][i] = sampleAt(raw, fmt, x, y, c);
        }
        return;
    }

    // The steps are dx / count and dy / count, so the last sample lies (count - 1) / count of the
    // way along: dx 3 and dy 4 give count 6 and steps 0.5 and about 0.67.
    const double stepX = double(dx) / count;
    const double stepY = double(dy) / count;
    for (int i = 0; i < count; ++i) {
        const double px = std::clamp(ptStart.x() + stepX * i, 0.0, double(fmt.width - 1));
        const double py = std::clamp(ptStart.y() + stepY * i, 0.0, double(fmt.height - 1));
        // Positions are already clamped to be non-negative, so the cast floors them. At the last
        // column, xb is clamped onto xa and fx is 0.
        const int x0 = static_cast<int>(px);
        const int y0 = static_cast<int>(py);
        const double fx = px - x0;
        const double fy = py - y0;
        const int xa = std::clamp(x0, 0, fmt.width - 1);
        const int xb = std::clamp(x0 + 1, 0, fmt.width - 1);
        const int ya = std::clamp(y0, 0, fmt.height - 1);
        const int yb = std::clamp(y0 + 1, 0, fmt.height - 1);
        for (int c = 0; c < ch; ++c) {
            // Bilinear blend of the four neighbours, kept in double with no rounding.
            ppData[c][i] = (1 - fx) * (1 - fy) * sampleAt(raw, fmt, xa, ya, c)
                + fx * (1 - fy) * sampleAt(raw, fmt, xb, ya, c)
                + (1 - fx) * fy * sampleAt(raw, fmt, xa, yb, c)
                + fx * fy * sampleAt(raw, fmt, xb, yb, c);
        }
    }
}

} // namespace TarnImage
