#pragma once

// The editable values of a region row; each is one cell of the editor's table.
enum class RoiField {
    X,
    Y,
    Width,
    Height,
    Left,
    Top,
    Right,
    Bottom,
    Condition,
    Temperature,
    Colormap,
};
