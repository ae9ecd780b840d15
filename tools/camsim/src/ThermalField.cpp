/*
 * Sizes the temperature grid and computes the minimum, maximum and average over a clipped
 * rectangle, skipping excluded rectangles. For each row it gathers the exclusions that cross it as
 * x-intervals, sorts them by left edge, and walks left to right, jumping over them. Excluded
 * pixels are therefore never read.
 */
#include "ThermalField.h"

#include <algorithm>

void ThermalField::resize(int width, int height)
{
    w = std::max(0, width);
    h = std::max(0, height);
    // Negative sizes give an empty field, and every value starts at 0.
    t.assign(size_t(w) * size_t(h), 0.0f);
}

ThermalField::Rect ThermalField::clip(Rect r) const
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    // A rectangle outside the field comes out with right < left or bottom < top, which empty()
    // reports.
    r.right = std::min(r.right, w - 1);
    r.bottom = std::min(r.bottom, h - 1);
    return r;
}

ThermalField::Stats ThermalField::stats(Rect r, const std::vector<Rect> &exclusions) const
{
    Stats s;
    r = clip(r);
    if (r.empty())
        return s;
    double sum = 0;
    long count = 0;
    std::vector<std::pair<int, int>> cut; // excluded x-intervals of the current row
    for (int y = r.top; y <= r.bottom; ++y) {
        cut.clear();
        for (const Rect &e : exclusions)
            if (!e.empty() && y >= e.top && y <= e.bottom)
                cut.emplace_back(e.left, e.right);
        std::sort(cut.begin(), cut.end());
        const float *line = row(y);
        int x = r.left;
        size_t k = 0;
        while (x <= r.right) {
            // Intervals ending before x no longer matter. Because they are sorted by left edge,
            // any later interval starts at or after cut[k].first.
            while (k < cut.size() && cut[k].second < x)
                ++k;
            int end = r.right;
            if (k < cut.size()) {
                if (cut[k].first <= x) {
                    // After a jump x may land inside an overlapping interval, so the loop checks
                    // again. For a row 0..9 with 3..5 excluded, 0..2 and 6..9 are counted.
                    x = cut[k].second + 1;
                    continue;
                }
                end = std::min(end, cut[k].first - 1);
            }
            for (; x <= end; ++x) {
                const float v = line[x];
                // Strict comparisons keep the first position in row order when values tie.
                if (!s.valid || v < s.minimum) {
                    s.minimum = v;
                    s.minX = x;
                    s.minY = y;
                }
                if (!s.valid || v > s.maximum) {
                    s.maximum = v;
                    s.maxX = x;
                    s.maxY = y;
                }
                s.valid = true;
                sum += v;
                ++count;
            }
        }
    }
    // With nothing counted, valid stays false and the average stays 0.
    if (count > 0)
        s.average = float(sum / double(count));
    return s;
}
