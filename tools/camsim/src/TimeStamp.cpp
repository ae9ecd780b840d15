/*
 * Encodes a millisecond time as a grid of black and white squares at the top left of a 32-bit
 * frame, and decodes it from an RGB picture. The word is the time masked to TimeBits with a
 * byte-sum check byte appended. It is written most significant bit first, left to right and then
 * down, one Block-sized square per bit. read() samples each square's centre and rejects a word
 * whose check byte does not match.
 */
#include "TimeStamp.h"

#include <cstddef>

namespace TimeStamp {

namespace {

uint8_t checkByte(uint64_t ms)
{
    unsigned sum = 0;
    // Sums the TimeBits/8 low bytes of the time. Only the low 8 bits of the sum are kept.
    for (int i = 0; i < TimeBits / 8; ++i)
        sum += unsigned(ms >> (8 * i)) & 0xFF;
    return uint8_t(sum);
}

uint64_t word(uint64_t ms)
{
    ms &= (uint64_t(1) << TimeBits) - 1;
    return (ms << CheckBits) | checkByte(ms);
}

} // namespace

int stampHeight(int width)
{
    const int perRow = width / Block;
    if (perRow <= 0)
        return 0;
    // The number of square rows is Bits divided by squares per row, rounded up, then multiplied by
    // Block to give pixels.
    return (Bits + perRow - 1) / perRow * Block;
}

void write(uint32_t *frame, int width, int height, int stride, uint64_t milliseconds)
{
    const int perRow = width / Block;
    // A frame too narrow for one square or too short for the whole stamp is left unchanged.
    if (perRow <= 0 || stampHeight(width) > height)
        return;
    const uint64_t w = word(milliseconds);
    for (int k = 0; k < Bits; ++k) {
        const bool one = (w >> (Bits - 1 - k)) & 1;
        // White sets the three low bytes and leaves the top byte zero.
        const uint32_t px = one ? 0x00FFFFFFu : 0x00000000u;
        const int x0 = (k % perRow) * Block;
        const int y0 = (k / perRow) * Block;
        for (int y = y0; y < y0 + Block; ++y) {
            uint32_t *line = frame + size_t(y) * size_t(stride);
            for (int x = x0; x < x0 + Block; ++x)
                line[x] = px;
        }
    }
}

bool read(const uint8_t *rgb, int width, int height, int stride, uint64_t &milliseconds)
{
    const int perRow = width / Block;
    if (perRow <= 0 || stampHeight(width) > height)
        return false;
    uint64_t w = 0;
    for (int k = 0; k < Bits; ++k) {
        const int x = (k % perRow) * Block + Block / 2;
        const int y = (k / perRow) * Block + Block / 2;
        const uint8_t *p = rgb + size_t(y) * size_t(stride) + size_t(x) * 3;
        // A bit reads as one when the channel mean of the square's centre pixel is at least 128.
        const int mean = (p[0] + p[1] + p[2]) / 3;
        w = (w << 1) | (mean >= 128 ? 1u : 0u);
    }
    const uint64_t ms = w >> CheckBits;
    // The check byte is compared against the low 8 bits of the decoded word.
    if (uint8_t(w & 0xFF) != checkByte(ms))
        return false;
    milliseconds = ms;
    return true;
}

} // namespace TimeStamp
