#pragma once

#include <cstddef>
#include <vector>

// One picture of scene temperatures (degrees, blackbody equivalent), row by
// row, in the sensor's own orientation (before mirror and flip).
class ThermalField
{
public:
    struct Rect
    {
        int left, top, right, bottom; // inclusive
        bool empty() const { return right < left || bottom < top; }
    };
    struct Stats
    {
        bool valid = false;
        float minimum = 0, maximum = 0, average = 0;
        int minX = 0, minY = 0, maxX = 0, maxY = 0;
    };

    ThermalField() = default;
    ThermalField(int width, int height) { resize(width, height); }
    void resize(int width, int height);

    int width() const { return w; }
    int height() const { return h; }
    float at(int x, int y) const { return t[size_t(y) * size_t(w) + size_t(x)]; }
    float *row(int y) { return t.data() + size_t(y) * size_t(w); }
    const float *row(int y) const { return t.data() + size_t(y) * size_t(w); }

    // The rectangle cut to the field; empty when it lies outside.
    Rect clip(Rect r) const;
    // Minimum, maximum (with positions) and average over a rectangle, leaving
    // out every pixel inside one of the exclusions. Invalid when nothing is left.
    Stats stats(Rect r, const std::vector<Rect> &exclusions = {}) const;

private:
    int w = 0, h = 0;
    std::vector<float> t;
};
