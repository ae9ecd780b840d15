#pragma once

#include "StatusDecoding.h"

#include <optional>
#include <vector>

// What the console does with the camera's status frames after a Connect or a
// reconnect, as plain steps: the first frame after the link came up refreshes
// the command controls from the camera and starts the read-back of the areas
// and masks (Data Tx Mode 16); every read-back frame (byte 37 16 ... 28)
// hands one area or mask row on and asks for the next, and after the last
// mask the operator's Data Tx Mode is sent again. No clock, no widgets: a
// frame in, the step out.
class CameraReadBack
{
public:
    struct Step
    {
        // The controls follow these values (only the first frame after the link came up).
        std::optional<ControlsRefresh> controls;
        // The area or mask row the camera reported.
        std::optional<RegionReadBack> row;
        // The Data Tx Mode commands to send now, in order: the read-back's
        // first request after a refresh, the next request after a row, or
        // the operator's mode after the last mask.
        std::vector<unsigned short> dataTxModes;
    };

    // The control link came up (Connect, reconnect): the next frame refreshes
    // the controls and starts the read-back.
    void linkUp() { m_refreshPending = true; }
    bool refreshPending() const { return m_refreshPending; }

    // One status frame. dataTxModeChecked: the operator's Data Tx Mode
    // (checkBoxDataTxMode), sent after the last mask.
    Step frame(const sDataRx &data, bool dataTxModeChecked);

private:
    bool m_refreshPending = false;
};
