#pragma once

// Plain image arithmetic of the image control: YV12 conversion, automatic
// gain control statistics, the offset/gain mapping, the reduction to the 8-bit
// display rows and the pixel and line queries. No locking and no Qt objects
// beyond value types; the control calls these under its own locks.

#include <QPoint>
#include <QRect>
#include <memory>

namespace TarnImage {

// Layout of a stored frame: width x height pixels of `channels` interleaved
// samples of `bytesPerSample` bytes (1 or 2), rows packed, top row first.
struct FrameFormat
{
    int width = 0;
    int height = 0;
    int channels = 1;
    int bytesPerSample = 1;
    int bits = 8; // significant bits per sample

    int pixels() const { return width * height; }
    int samples() const { return width * height * channels; }
    int bytes() const { return samples() * bytesPerSample; }
    // Largest sample value the mapping produces.
    int maxValue() const { return bytesPerSample == 2 ? (1 << bits) - 1 : 255; }
};

constexpr int kYV12TableEntries = 256 * 256 * 256;

// One YV12 table entry: bytes R, G, B, A for luma Y and chroma V, U.
void yv12Entry(int y, int v, int u, unsigned char* rgba);
// The whole table, indexed ((Y << 16) | (V << 8) | U) * 4; 64 MiB.
std::unique_ptr<unsigned char[]> buildYV12Table();
// Converts a YV12 frame (Y plane, then V and U planes of (width/2) x (height/2))
// into width x height R, G, B, A pixels. width and height must be at least 2.
void convertYV12(const unsigned char* data, int width, int height, const unsigned char* table,
                 unsigned char* rgba);

// True when offset and gain leave every sample unchanged (within 1 %).
bool mappingSkipped(int offset, float gain);
// Maps every non-alpha sample s to trunc(clamp((s - offset) * gain, 0, maxValue)).
// src and dst may be the same buffer.
void mapOffsetGain(const void* src, void* dst, const FrameFormat& fmt, int offset, float gain);

// AGC statistics over the area (left/top inclusive, right/bottom exclusive),
// every `step`-th row and column, clipped to the frame. Returns false, leaving
// offset and gain alone, when the area yields no sample.
bool computeAgc(const void* src, const FrameFormat& fmt, const QRect& area, int step, float factor,
                int* offset, float* gain);

// Bytes per row of the 8-bit display buffer (width x channels, padded to 4).
int displayStride(int width, int channels);
// Reduces the frame to 8-bit display rows (16-bit samples keep their top 8 of
// `bits` bits).
void fillDisplay(const void* src, const FrameFormat& fmt, unsigned char* dst);

// Pixel value: grey byte, 0x00RRGGBB, 0xAARRGGBB or the 16-bit sample; 0
// outside the frame.
unsigned int pixelValue(const void* raw, const FrameFormat& fmt, int x, int y);
// Number of samples of the longest line inside the frame.
int lineMaxLength(int width, int height);
// Samples along a line; see TarnImageControl::getLineData.
void lineSamples(const void* raw, const FrameFormat& fmt, QPoint ptStart, QPoint ptEnd, double** ppData,
                 int& count);

} // namespace TarnImage
