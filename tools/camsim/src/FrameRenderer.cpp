/*
 * Renders one thermal frame to packed pixels. Temperatures map linearly to 8-bit levels between
 * the given limits, are optionally sharpened, and are looked up in the state's palette. Area
 * palettes, region outlines and, per info flag, a centre cross, min/max triangles, a colour bar
 * and a temperature read-out are then drawn on top. Text uses a built-in 5×7 bitmap font with a
 * one-pixel black shadow. The levels buffer is a member reused across calls, and out must hold
 * width × height pixels.
 */
#include "FrameRenderer.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t White = Palette::pack(255, 255, 255);
constexpr uint32_t Black = Palette::pack(0, 0, 0);
constexpr uint32_t Red = Palette::pack(255, 40, 40);
constexpr uint32_t Blue = Palette::pack(60, 140, 255);
constexpr uint32_t Grey = Palette::pack(160, 160, 160);

struct Glyph
{
    char c;
    uint8_t rows[7]; // 5 bits per row, bit 4 = leftmost column
};

constexpr Glyph Font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
};

// A linear search; characters outside the font give null, and drawText leaves a blank cell for
// them.
const Glyph *glyph(char c)
{
    for (const Glyph &g : Font)
        if (g.c == c)
            return &g;
    return nullptr;
}

// Drops pixels outside the picture, so shapes near an edge are clipped instead of overrunning the
// buffer.
void put(uint32_t *out, int w, int h, int x, int y, uint32_t c)
{
    if (x >= 0 && y >= 0 && x < w && y < h)
        out[size_t(y) * size_t(w) + size_t(x)] = c;
}

void fill(uint32_t *out, int w, int h, int x0, int y0, int x1, int y1, uint32_t c)
{
    // Clips the inclusive rectangle to the picture edges before filling row by row.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w - 1);
    y1 = std::min(y1, h - 1);
    for (int y = y0; y <= y1; ++y)
        std::fill(out + size_t(y) * size_t(w) + size_t(x0), out + size_t(y) * size_t(w) + size_t(x1) + 1, c);
}

void outline(uint32_t *out, int w, int h, int l, int t, int r, int b, uint32_t c, bool dashed)
{
    // When dashed, the pattern runs 4 pixels on, 4 off by absolute coordinate, so adjoining
    // outlines line up.
    for (int x = l; x <= r; ++x)
        if (!dashed || (x / 4) % 2 == 0) {
            put(out, w, h, x, t, c);
            put(out, w, h, x, b, c);
        }
    for (int y = t; y <= b; ++y)
        if (!dashed || (y / 4) % 2 == 0) {
            put(out, w, h, l, y, c);
            put(out, w, h, r, y, c);
        }
}

// A cross with a black rim so it shows on any palette.
void cross(uint32_t *out, int w, int h, int cx, int cy, int arm, int gap, uint32_t c)
{
    // The first pass draws each arm three pixels wide in black; the second draws a one-pixel line
    // in the colour on top, leaving a black rim on both sides. gap keeps the centre open.
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t col = pass == 0 ? Black : c;
        const int widen = pass == 0 ? 1 : 0;
        for (int d = gap; d <= arm; ++d)
            for (int s = -widen; s <= widen; ++s) {
                put(out, w, h, cx + d, cy + s, col);
                put(out, w, h, cx - d, cy + s, col);
                put(out, w, h, cx + s, cy + d, col);
                put(out, w, h, cx + s, cy - d, col);
            }
    }
}

void triangle(uint32_t *out, int w, int h, int cx, int cy, bool up, uint32_t c)
{
    const int size = 7;
    // Row r spans cx-r..cx+r, e.g. row 3 is 7 pixels wide. The widest row, 7, is black and forms
    // the base, and every row gets black end pixels. With up set, rows run downward from the apex.
    for (int row = 0; row <= size; ++row) {
        const int y = up ? cy - size / 2 + row : cy + size / 2 - row;
        fill(out, w, h, cx - row, y, cx + row, y, row == size ? Black : c);
        put(out, w, h, cx - row - 1, y, Black);
        put(out, w, h, cx + row + 1, y, Black);
    }
}

void formatTemp(char *buf, size_t n, const char *label, double t)
{
    std::snprintf(buf, n, "%s%.1f", label, t);
}

} // namespace

int FrameRenderer::textWidth(const char *text, int scale)
{
    // Each cell is 6 columns (5 plus a gap) times the scale, e.g. "12.5" at scale 2 is 48 pixels
    // wide.
    return int(std::strlen(text)) * 6 * scale;
}

void FrameRenderer::drawText(uint32_t *out, int width, int height, int x, int y, const char *text,
                             uint32_t colour, int scale)
{
    for (const char *p = text; *p; ++p, x += 6 * scale) {
        const Glyph *g = glyph(*p);
        if (!g)
            continue;
        for (int pass = 0; pass < 2; ++pass) {
            const int off = pass == 0 ? 1 : 0; // shadow first, one pixel down-right
            const uint32_t c = pass == 0 ? Black : colour;
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (g->rows[gy] & (0x10 >> gx))
                        fill(out, width, height, x + gx * scale + off, y + gy * scale + off,
                             x + gx * scale + off + scale - 1, y + gy * scale + off + scale - 1, c);
        }
    }
}

void FrameRenderer::render(const ThermalField &field, const CameraState &state, const Measurement &m,
                           Limits limits, bool shutterClosed, uint32_t *out)
{
    const int w = field.width(), h = field.height();
    if (w <= 0 || h <= 0)
        return;
    levels.resize(size_t(w) * size_t(h));
    // The span is kept at 0.1 or more so that equal limits don't divide by zero. E.g. limits
    // 20..45 give 10.2 levels per degree, so 30 degrees maps to level 102.
    const double span = std::max(0.1, limits.high - limits.low);
    const float scale = float(255.0 / span);
    const float low = float(limits.low);

    if (shutterClosed) {
        // The shutter is a flat surface: one level over the whole picture.
        std::fill(levels.begin(), levels.end(), uint8_t(128));
    } else {
        for (int y = 0; y < h; ++y) {
            // Flip and mirror are applied when reading the field, so every overlay below works in
            // output coordinates.
            const float *src = field.row(state.flip ? h - 1 - y : y);
            uint8_t *dst = levels.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const float t = src[state.mirror ? w - 1 - x : x];
                const float v = (t - low) * scale;
                // Clamps to 0..255 before truncating to an integer.
                dst[x] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v));
            }
        }
        // Detail enhancement: add back a share of the difference to the
        // horizontal neighbours, which sharpens edges without a blur pass.
        if (state.ideLevel > 0) {
            // Capped at 30 and divided by 32 below. E.g. level 100 between two neighbours at 90
            // with gain 16: detail is 20, so the result is 110.
            const int gain = std::min(state.ideLevel, 30); // sixteenths
            for (int y = 0; y < h; ++y) {
                uint8_t *row = levels.data() + size_t(y) * size_t(w);
                // prev holds the left neighbour's value from before sharpening, so each pixel uses
                // unsharpened neighbours on both sides. The first and last columns are left
                // unchanged.
                int prev = row[0];
                for (int x = 1; x + 1 < w; ++x) {
                    const int c = row[x];
                    const int detail = 2 * c - prev - row[x + 1];
                    prev = c;
                    row[x] = uint8_t(std::clamp(c + detail * gain / 32, 0, 255));
                }
            }
        }
    }

    const Palette::Table &lut = Palette::table(state.palette);
    const bool inv = state.invert;
    // Invert reverses the palette index, not the stored levels, so area palettes and the bar use
    // the same rule.
    for (size_t i = 0, n = levels.size(); i < n; ++i)
        out[i] = lut[inv ? 255 - levels[i] : levels[i]];

    // Areas with a palette of their own are coloured with it inside their rectangle.
    for (int a = 0; a < Wire::AreaCount && !shutterClosed; ++a) {
        const CameraState::Region &r = state.regions[size_t(a)];
        // Skipped when the area's palette matches the main one, since the pixels would not change.
        if (!state.areaEnabled(a) || r.colormap == state.palette)
            continue;
        const Palette::Table &own = Palette::table(r.colormap);
        for (int y = std::max(0, r.top); y <= std::min(h - 1, r.bottom); ++y)
            for (int x = std::max(0, r.left); x <= std::min(w - 1, r.right); ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                out[i] = own[inv ? 255 - levels[i] : levels[i]];
            }
    }

    // Region outlines: areas white (red while in alarm), masks dashed grey.
    for (int k = 0; k < Wire::RegionRows; ++k) {
        const bool area = k < Wire::AreaCount;
        // Region rows hold the areas first, then the masks, so mask k is row AreaCount + k.
        if (area ? !state.areaEnabled(k) : !state.maskEnabled(k - Wire::AreaCount))
            continue;
        const CameraState::Region &r = state.regions[size_t(k)];
        // Bit k of alarms is the alarm of area k.
        const uint32_t c = !area ? Grey : ((m.alarms >> k) & 1) ? Red : White;
        outline(out, w, h, r.left, r.top, r.right, r.bottom, c, !area);
    }

    // Text is doubled on pictures 480 pixels wide or more.
    const int textScale = w >= 480 ? 2 : 1;
    char buf[48];
    if (state.infoFlags & 0x4) { // centre mark
        cross(out, w, h, w / 2, h / 2, 12, 3, White);
        if (state.infoFlags & 0x1) {
            formatTemp(buf, sizeof buf, "", state.reported(m.centre));
            drawText(out, w, h, w / 2 + 10, h / 2 + 10, buf, White, textScale);
        }
    }
    // Min/max marks need a valid measurement and an open shutter.
    if ((state.infoFlags & 0x8) && m.frame.valid && !shutterClosed) { // min/max marks
        triangle(out, w, h, m.frame.maxX, m.frame.maxY, true, Red);
        triangle(out, w, h, m.frame.minX, m.frame.minY, false, Blue);
    }
    if (state.infoFlags & 0x2) { // colour bar on the right edge, hot end on top
        // The bar is w/50 wide but at least 6, e.g. 12 pixels on a 640-wide picture. It spans the
        // middle three quarters of the height.
        const int barW = std::max(6, w / 50);
        const int x1 = w - 1 - barW / 2, x0 = x1 - barW + 1;
        const int y0 = h / 8, y1 = h - 1 - h / 8;
        for (int y = y0; y <= y1; ++y) {
            // Level 255 is at the top row y0, falling to 0 at y1.
            const int level = 255 * (y1 - y) / std::max(1, y1 - y0);
            fill(out, w, h, x0, y, x1, y, lut[inv ? 255 - level : level]);
        }
        outline(out, w, h, x0 - 1, y0 - 1, x1 + 1, y1 + 1, Black, false);
        formatTemp(buf, sizeof buf, "", state.reported(limits.high));
        // Labels are right-aligned 4 pixels left of the bar: the high limit at the top, the low
        // limit with its text height above the bottom.
        drawText(out, w, h, x0 - 4 - textWidth(buf, textScale), y0, buf, White, textScale);
        formatTemp(buf, sizeof buf, "", state.reported(limits.low));
        drawText(out, w, h, x0 - 4 - textWidth(buf, textScale), y1 - 7 * textScale, buf, White, textScale);
    }
    if ((state.infoFlags & 0x1) && m.frame.valid) { // temperature read-out, bottom left
        const int lineH = 9 * textScale;
        // Three lines of 9 × scale pixels, ending 4 pixels above the bottom edge.
        int y = h - 3 * lineH - 4;
        formatTemp(buf, sizeof buf, "MAX ", state.reported(m.frame.maximum));
        drawText(out, w, h, 6, y, buf, White, textScale);
        formatTemp(buf, sizeof buf, "MIN ", state.reported(m.frame.minimum));
        drawText(out, w, h, 6, y += lineH, buf, White, textScale);
        formatTemp(buf, sizeof buf, "AVG ", state.reported(m.frame.average));
        drawText(out, w, h, 6, y += lineH, buf, White, textScale);
    }
}
