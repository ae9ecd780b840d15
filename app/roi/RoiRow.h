#pragma once

// One measurement area or mask as the region editor holds it. All edges are
// camera pixels and inclusive; x/y/width/height are the same rectangle as
// position and size, kept in step with the edges by RoiModel.
struct RoiRow
{
    bool enabled = false;
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int condition = 0;        // alarm condition index: 0 none, 1 over, 2 under (areas only)
    double temperature = 0.0; // alarm threshold in degrees, two decimals (areas only)
    int colormap = 0;         // palette index 0 ... 10 (areas only)
};
