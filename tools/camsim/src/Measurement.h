#pragma once

#include "CameraState.h"
#include "ThermalField.h"

#include <array>

// What the camera measures on one picture: frame minimum, maximum, average
// (masks left out), the centre pixel, each enabled area, and the area alarms.
// Temperatures are the scene's (apparent); positions are in output image
// pixels, that is after mirror and flip, as the operator sees them.
struct Measurement
{
    ThermalField::Stats frame;
    float centre = 0;
    std::array<ThermalField::Stats, Wire::AreaCount> areas{};
    uint16_t alarms = 0; // bit n: area n's condition holds

    static Measurement measure(const ThermalField &field, const CameraState &state);

    // Maps a rectangle between output and sensor orientation (the mapping is
    // its own inverse).
    static ThermalField::Rect orient(ThermalField::Rect r, int width, int height, bool mirror,
                                     bool flip);
};
