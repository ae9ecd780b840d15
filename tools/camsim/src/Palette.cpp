/*
 * Builds the eleven palette tables once from colour stops and serves them by index. Gradients
 * interpolate linearly between sorted stops; the three gray-then-colour tables reuse Rainbow, Jet
 * and Iron above a split level.
 */
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Stop
{
    double pos;
    int r, g, b;
};

// Stops must be sorted by pos from 0 to 1, at least two of them; each level i takes p = i/255 and
// mixes the two stops around it. Gray table: level 128 gives p ≈ 0.502 and channel value 128.
Palette::Table gradient(const std::vector<Stop> &stops)
{
    Palette::Table t{};
    for (int i = 0; i < 256; ++i) {
        const double p = i / 255.0;
        size_t k = 1;
        // Finds the first stop at or beyond p, stopping at the last one; stops with equal pos give
        // span 0 and the lower stop's colour.
        while (k + 1 < stops.size() && stops[k].pos < p)
            ++k;
        const Stop &a = stops[k - 1];
        const Stop &b = stops[k];
        const double span = b.pos - a.pos;
        const double f = span > 0 ? std::clamp((p - a.pos) / span, 0.0, 1.0) : 0.0;
        auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
        t[size_t(i)] = Palette::pack(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    }
    return t;
}

// Gray below a split point, a colour scale above it: the "Gray…" palettes
// keep the background neutral and colour only the hot end.
Palette::Table grayThen(const Palette::Table &colour, double split)
{
    Palette::Table t{};
    // Split 0.6 gives cut 153: levels 0 … 152 run gray from 0 to 198 (i*200/153), so the gray part
    // never reaches white.
    const int cut = int(split * 255);
    for (int i = 0; i < 256; ++i) {
        if (i < cut) {
            const int v = i * 200 / std::max(1, cut);
            t[size_t(i)] = Palette::pack(v, v, v);
        } else {
            // The colour part is stretched over the whole source table: level 153 takes entry 0,
            // 204 takes 127, 255 takes 255.
            const int j = (i - cut) * 255 / std::max(1, 255 - cut);
            t[size_t(i)] = colour[size_t(j)];
        }
    }
    return t;
}

std::array<Palette::Table, Palette::Count> buildTables()
{
    std::array<Palette::Table, Palette::Count> t{};
    t[0] = gradient({{0, 0, 0, 0}, {1, 255, 255, 255}});
    t[1] = gradient({{0, 0, 0, 128}, {0.15, 0, 0, 255}, {0.35, 0, 255, 255}, {0.5, 0, 255, 0},
                     {0.65, 255, 255, 0}, {0.85, 255, 0, 0}, {1, 255, 255, 255}});
    t[2] = gradient({{0, 0, 0, 0}, {0.2, 40, 0, 120}, {0.45, 180, 0, 150}, {0.65, 240, 90, 0},
                     {0.85, 255, 200, 0}, {1, 255, 255, 230}});
    t[3] = gradient({{0, 0, 0, 143}, {0.125, 0, 0, 255}, {0.375, 0, 255, 255}, {0.625, 255, 255, 0},
                     {0.875, 255, 0, 0}, {1, 128, 0, 0}});
    t[4] = gradient({{0, 0, 0, 0}, {0.25, 0, 0, 180}, {0.5, 200, 0, 0}, {0.75, 255, 200, 0},
                     {1, 255, 255, 255}});
    t[5] = gradient({{0, 10, 40, 140}, {0.45, 80, 170, 230}, {0.5, 220, 220, 220},
                     {0.55, 255, 190, 80}, {1, 200, 70, 0}});
    t[6] = gradient({{0, 20, 20, 60}, {0.3, 60, 90, 160}, {0.5, 120, 200, 120}, {0.7, 240, 220, 60},
                     {0.9, 250, 90, 30}, {1, 255, 240, 240}});
    t[7] = gradient({{0, 0, 255, 255}, {1, 255, 0, 255}});
    t[8] = grayThen(t[1], 0.6);
    t[9] = grayThen(t[3], 0.6);
    t[10] = grayThen(t[2], 0.6);
    return t;
}

} // namespace

const Palette::Table &Palette::table(int index)
{
    // Built on the first call only; C++ makes that initialisation thread-safe.
    static const std::array<Table, Count> tables = buildTables();
    if (index < 0 || index >= Count)
        index = 0;
    return tables[size_t(index)];
}

const char *Palette::name(int index)
{
    static const char *const names[Count] = {"Gray",  "Rainbow", "Iron",        "Jet",
                                             "Thermal", "BlueOrangeCB", "Smart", "Cool",
                                             "GrayRainbow", "GrayJet", "GrayIron"};
    if (index < 0 || index >= Count)
        return "?";
    return names[index];
}
