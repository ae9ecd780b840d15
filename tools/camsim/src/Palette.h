#pragma once

#include <array>
#include <cstdint>

// The camera's eleven colour palettes as 256-entry lookup tables. Entry 0 is
// the coldest level, entry 255 the hottest. Pixels are packed as 0x00BBGGRR so
// that a uint32_t written to memory reads R, G, B, x (GStreamer's "RGBx").
class Palette
{
public:
    static constexpr int Count = 11;
    using Table = std::array<uint32_t, 256>;

    // Index outside 0 … Count-1 falls back to grey: the camera accepts any
    // 4-bit palette value, but only eleven are defined.
    static const Table &table(int index);
    static const char *name(int index);

    static constexpr uint32_t pack(int r, int g, int b)
    {
        return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
    }
    static int red(uint32_t px) { return int(px & 0xFF); }
    static int green(uint32_t px) { return int((px >> 8) & 0xFF); }
    static int blue(uint32_t px) { return int((px >> 16) & 0xFF); }
};
