#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "CameraAreas.h"
#include "GraphTemperatures.h"
#include "SorvikTCP.h"   // sDataRx

// Decoding of the camera's 100-byte status record for the status tables, the
// lens fields, the temperature graph, the alarm log, the one-time controls
// refresh after Connect and the region read-back. The record is read as bytes
// (little-endian words, the sync word big-endian), so nothing here depends on
// the host's byte order or on the record's field names.

// Data Tx Mode command; its parameter 16 + k asks the camera for the
// read-back of area k (k = 0..9) or mask k - 10 (k = 10..12).
constexpr unsigned short kCmdDataTxMode = 0x2304;
constexpr int kReadBackFirstMode = 16;
constexpr int kReadBackLastMode = 28;

constexpr int kStatusRowCount = 79;   // rows of tableWidgetDataRx
constexpr int kStatusDistanceRow = 52;   // "Distance": never written
constexpr int kRawRowCount = 50;      // rows of tableWidgetDataRxRaw

// Column-0 labels of the status table, rows 0..78 ("Head" ... "Area Temperature").
QStringList statusRowLabels();
// Column-0 labels of the raw table: "Packet0" ... "Packet49".
QStringList rawRowLabels();

// Column-1 texts of the status table, rows 0..78. Entry 52 ("Distance") is a
// null QString: the table keeps whatever that cell holds (skip null entries).
QStringList statusRowTexts(const sDataRx &data);
// Column-1 texts of the raw table: "0x" + the big-endian word at bytes 2i, 2i+1.
QStringList rawRowTexts(const sDataRx &data);

// lineEditActualZoom / lineEditActualFocus: the lens positions in decimal.
QString zoomPositionText(const sDataRx &data);
QString focusPositionText(const sDataRx &data);

// The 26 graph values in their order (GraphTemperatures.h), in degrees as
// the status table shows them.
std::array<double, kGraphValueCount> graphTemperatures(const sDataRx &data);

// The log line of an area's alarm bit: "areaAlarm3 - 1" (set), "areaAlarm3 - 0".
QString areaAlarmLine(int area, bool set);
// areaAlarmLine(n, true) for every area whose alarm bit is set, area 0 first.
QStringList areaAlarmLines(const sDataRx &data);

// Values for the command controls, taken once after each Connect. After
// applying them the window sends Data Tx Mode kReadBackFirstMode.
struct ControlsRefresh
{
    bool mirror = false;           // checkBoxMirror
    bool flip = false;             // checkBoxFlip
    bool invert = false;           // checkBoxInvert
    int caliMode = 0;              // comboBoxCaliMode index
    QString caliInterval;          // lineEditCaliInterval
    int agcMode = 0;               // comboBoxAGCMode index
    QString agcAdaptFrame;         // lineEditAGCAdaptFrame
    QString ideLevel;              // lineEditIDELevel
    int colorPalette = 0;          // comboBoxColorPalette index
    QString emissivity;            // lineEditEmissivity (95 -> "0.95")
    bool tempInfo = false;         // checkBoxTempInfo
    bool colorBar = false;         // checkBoxColorBar
    bool centerMark = false;       // checkBoxCenterMark
    bool minMaxMark = false;       // checkBoxMinMaxMark
    QString tempUserOffset;        // lineEditTempUserOffset
};
ControlsRefresh controlsRefresh(const sDataRx &data);

// The read-back's alarm threshold word in degrees. The region editor sends
// thresholds of -20.00 ... 635.35 as hundredths of a degree, two's complement
// below zero, so the words from kThresholdFirstNegativeWord (-20.00) up to
// 0xFFFF (-0.01) are the negative thresholds and every other word counts up
// from 0. Single precision, as the region dialog takes it.
constexpr unsigned short kThresholdFirstNegativeWord = 0xF830;
float regionThresholdDegrees(unsigned short word);

// One step of the region read-back: what the region dialog's row k gets
// (ROIDlg::setRow arguments) and the Data Tx Mode parameter to send next.
struct RegionReadBack
{
    int row = 0;               // k: 0..9 area, 10..12 mask k - 10
    bool enabled = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    int condition = -1;        // -1 for a mask
    float temperature = 0.0f;  // 0 for a mask
    int colormap = -1;         // -1 for a mask
    unsigned short nextDataTxMode = 0;   // m + 1, or after mask 2 the operator's mode (1/0)
};
// Nothing when byte 37 is outside 16..28 (the frame is no read-back frame).
// dataTxModeChecked: state of checkBoxDataTxMode, sent after the last mask.
std::optional<RegionReadBack> regionReadBack(const sDataRx &data, bool dataTxModeChecked);
