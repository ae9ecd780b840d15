#pragma once

#include "RoiField.h"

// Where RoiModel sends its camera commands, one call per command, in the order
// the camera expects them. The program routes these through the main window's
// command wrapper; tests record them.
class RoiCommandSink
{
public:
    virtual ~RoiCommandSink() = default;

    // One field of a row. param is the 16-bit value the field's current
    // value encodes to (RoiModel::fieldParam).
    virtual void sendField(unsigned short cmd, int row, RoiField field, unsigned short param) = 0;

    // An enable word (areas or masks).
    virtual void sendEnableWord(unsigned short cmd, unsigned short word) = 0;
};
