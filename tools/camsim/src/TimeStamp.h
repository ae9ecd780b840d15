#pragma once

#include <cstdint>

// Wall-clock stamp written into the top rows of a video frame, so a client
// can measure the latency from camera to screen. The layout must survive
// H.264 and scaling, so each bit is a whole 16 × 16 block, black or white.
//
// Layout: blocks of Block × Block pixels, left to right from (0, 0); when a
// row of blocks is full (width / Block blocks) the next row of blocks starts
// Block pixels lower. Block k holds bit k of a 56-bit word, most significant
// first: bits 0 … 47 the milliseconds since 1970-01-01 UTC, bits 48 … 55 the
// sum of those six bytes modulo 256. White = 1, black = 0. A reader samples
// each block's centre pixel and takes luma (or the mean of R, G, B) >= 128 as 1.
namespace TimeStamp {

constexpr int Block = 16;
constexpr int TimeBits = 48;
constexpr int CheckBits = 8;
constexpr int Bits = TimeBits + CheckBits;

// Rows of pixels the stamp covers in a frame of this width (0 if too narrow).
int stampHeight(int width);

// Writes the stamp into a 32-bit RGBx frame (stride in pixels).
void write(uint32_t *frame, int width, int height, int stride, uint64_t milliseconds);

// Reads the stamp from a packed 8-bit RGB frame (stride in bytes). False when
// the frame is too small or the check byte does not match.
bool read(const uint8_t *rgb, int width, int height, int stride, uint64_t &milliseconds);

} // namespace TimeStamp
