/*
 * Region rectangles are mapped through orient into sensor orientation before the field's stats are
 * taken, and the min/max positions found are mapped back to output pixels. Frame stats leave out
 * enabled masks; enabled areas get their own stats and alarm bits.
 */
#include "Measurement.h"

#include <vector>

ThermalField::Rect Measurement::orient(ThermalField::Rect r, int width, int height, bool mirror,
                                       bool flip)
{
    // Example: width 640 with mirror turns left 0, right 99 into left 540, right 639; left and
    // right swap so that left stays the smaller.
    if (mirror)
        r = {width - 1 - r.right, r.top, width - 1 - r.left, r.bottom};
    if (flip)
        r = {r.left, height - 1 - r.bottom, r.right, height - 1 - r.top};
    return r;
}

Measurement Measurement::measure(const ThermalField &field, const CameraState &state)
{
    Measurement m;
    const int w = field.width(), h = field.height();
    if (w <= 0 || h <= 0)
        return m;
    auto toOutput = [&](int &x, int &y) {
        if (state.mirror)
            x = w - 1 - x;
        if (state.flip)
            y = h - 1 - y;
    };

    std::vector<ThermalField::Rect> masks;
    for (int k = 0; k < Wire::MaskCount; ++k) {
        if (!state.maskEnabled(k))
            continue;
        // Masks follow the areas in regions: mask k is entry AreaCount + k.
        const CameraState::Region &r = state.regions[size_t(Wire::AreaCount + k)];
        masks.push_back(orient({r.left, r.top, r.right, r.bottom}, w, h, state.mirror, state.flip));
    }
    m.frame = field.stats({0, 0, w - 1, h - 1}, masks);
    if (!m.frame.valid) // everything masked: report the whole picture instead of nothing
        m.frame = field.stats({0, 0, w - 1, h - 1});
    toOutput(m.frame.minX, m.frame.minY);
    toOutput(m.frame.maxX, m.frame.maxY);

    // The centre is an output position; toOutput, being its own inverse, turns it into the sensor
    // pixel to read. Width 640 with mirror: 320 becomes 319.
    int cx = w / 2, cy = h / 2;
    toOutput(cx, cy);
    m.centre = field.at(cx, cy);

    for (int a = 0; a < Wire::AreaCount; ++a) {
        if (!state.areaEnabled(a))
            continue;
        const CameraState::Region &r = state.regions[size_t(a)];
        ThermalField::Stats s =
            field.stats(orient({r.left, r.top, r.right, r.bottom}, w, h, state.mirror, state.flip));
        if (!s.valid)
            continue;
        toOutput(s.minX, s.minY);
        toOutput(s.maxX, s.maxY);
        m.areas[size_t(a)] = s;
        // Condition 1 alarms when the reported maximum exceeds the threshold, condition 2 when the
        // reported minimum falls below it; other values never alarm.
        const double threshold = CameraState::thresholdDegrees(r.temperature);
        if ((r.condition == 1 && state.reported(s.maximum) > threshold)
            || (r.condition == 2 && state.reported(s.minimum) < threshold))
            m.alarms |= uint16_t(1u << a);
    }
    return m;
}
