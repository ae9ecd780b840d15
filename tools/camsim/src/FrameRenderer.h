#pragma once

#include "CameraState.h"
#include "Measurement.h"
#include "ThermalField.h"

#include <cstdint>
#include <vector>

// Turns a temperature picture into the camera's video picture: level mapping
// between the AGC limits, palette (per-area palettes inside enabled areas),
// detail enhancement, invert, mirror and flip, then the on-screen marks the
// information display flags ask for. Output is 32-bit RGBx, stride = width.
class FrameRenderer
{
public:
    struct Limits
    {
        double low, high; // apparent degrees mapped to level 0 and 255
    };

    void render(const ThermalField &field, const CameraState &state, const Measurement &m,
                Limits limits, bool shutterClosed, uint32_t *out);

    // Draws text with the built-in 5 × 7 font (digits, '.', '-', ':', '+',
    // space and the letters of the on-screen labels), scaled by `scale`.
    static void drawText(uint32_t *out, int width, int height, int x, int y, const char *text,
                         uint32_t colour, int scale);
    static int textWidth(const char *text, int scale);

private:
    std::vector<uint8_t> levels; // per output pixel, before the palette
};
