#include "CameraReadBack.h"

CameraReadBack::Step CameraReadBack::frame(const sDataRx &data, bool dataTxModeChecked)
{
    Step step;
    if (m_refreshPending) {
        m_refreshPending = false;
        step.controls = controlsRefresh(data);
        step.dataTxModes.push_back(static_cast<unsigned short>(kReadBackFirstMode));
    }
    // The refreshing frame may itself be a read-back frame (a read-back cut
    // short by a reconnect): its row counts all the same.
    if (const auto back = regionReadBack(data, dataTxModeChecked)) {
        step.row = back;
        step.dataTxModes.push_back(back->nextDataTxMode);
    }
    return step;
}
