#pragma once

#include "CameraAreas.h"
#include "RoiCommandSink.h"
#include "RoiField.h"
#include "RoiRow.h"

#include <QRect>

#include <array>

class QSettings;

// The ten measurement areas and three masks of the camera, as the region
// editor holds them: ranges fixed by the frame size, the sync rules between
// position/size and edges, the settings keys and the command sequences that
// transfer rows to the camera.
//
// Every value written into a row is clamped to its field's range, the way the
// editor's spin boxes clamp, so what is shown, saved and sent is always the
// same clamped value.
class RoiModel
{
public:
    static constexpr int RowCount = kAreaCount + kMaskCount; // areas 0 ... 9, masks 10 ... 12

    // Camera command codes. Each row owns 16 codes from its base; the
    // parameter commands are at fixed offsets from it.
    static constexpr unsigned short CmdAreaEnable = 0x2310; // bit i: Area i enabled
    static constexpr unsigned short CmdMaskEnable = 0x2311; // bit j: Mask j enabled
    static constexpr unsigned short CmdRowBase = 0x2320;
    static constexpr unsigned short CmdRowStride = 16;

    // Alarm threshold range in degrees (two decimals). The camera holds the
    // threshold as one 16-bit word of hundredths, two's complement below
    // zero: -20.00 ... -0.01 take the words 0xF830 ... 0xFFFF, so the top of
    // the range must stay below them (635.35 is 0xF82F).
    static constexpr double TemperatureMin = -20.0;
    static constexpr double TemperatureMax = 635.35;
    static constexpr int TemperatureDecimals = 2;
    static constexpr int ColormapCount = 11;

    // Settings defaults for missing keys.
    static constexpr double DefaultTemperature = 35.0;

    // frameWidth x frameHeight is the camera's frame size; it fixes the ranges.
    RoiModel(int frameWidth, int frameHeight);

    static bool isValidRow(int row) { return row >= 0 && row < RowCount; }
    static bool isArea(int row) { return row >= 0 && row < kAreaCount; }
    static bool isMask(int row) { return row >= kAreaCount && row < RowCount; }

    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }

    // Range of an integer field (not Temperature), inclusive. When the frame
    // is too small for a range (max < min) the minimum is the only value.
    int minimum(RoiField field) const;
    int maximum(RoiField field) const;

    // Rows are addressed 0 ... 12; an invalid row reads as a default row and
    // ignores writes.
    const RoiRow &row(int row) const;
    bool isEnabled(int row) const { return this->row(row).enabled; }
    int value(int row, RoiField field) const;       // integer fields
    double temperature(int row) const { return this->row(row).temperature; }

    // Single-field writes, clamped. They derive nothing; the sync operations do.
    void setEnabled(int row, bool enabled);
    void setValue(int row, RoiField field, int value);
    void setTemperature(int row, double degrees);

    // The camera rectangle with the row's edges; null for an invalid row.
    QRect rowRect(int row) const;

    // Loads a whole row (settings or the camera's read-back): edges first,
    // then position and size from the now clamped edges; condition,
    // temperature and colormap only for an area and only when condition and
    // colormap are not negative (masks pass -1).
    void setRow(int row, bool enabled, int left, int top, int right, int bottom, int condition,
                float temperature, int colormap);

    // Keeping the two descriptions of the rectangle in step. Each does nothing
    // for an invalid or disabled row.
    void syncSizeFromEdges(int row); // after an edge changed
    void syncEdgesFromSize(int row); // after width or height changed
    void syncEdgesFromPos(int row);  // after x or y changed: moves, keeping the size
    void setRowFromRect(int row, const QRect &rect); // after a rectangle was drawn

    // Enable words as the camera takes them.
    unsigned short areaEnableWord() const;
    unsigned short maskEnableWord() const;

    // Command code of a row's field (edges for every row; condition,
    // temperature and colormap for areas).
    static unsigned short commandCode(int row, RoiField field);
    // The 16-bit parameter a field's current value is sent as.
    unsigned short fieldParam(int row, RoiField field) const;
    // degrees * 100 rounded to the nearest integer (the threshold box shows
    // two decimals, and 0.29 * 100 is 28.999... in binary floating point),
    // low 16 bits (two's complement below zero: -20.00 -> 0xF830).
    static unsigned short temperatureParam(double degrees);

    // The row's parameter commands, whatever its enable state: left, top,
    // right, bottom, then for an area threshold, condition, colormap.
    void sendRow(int row, RoiCommandSink &sink) const;
    // The enable word of the row's group (areas or masks).
    void sendEnableWord(int row, RoiCommandSink &sink) const;
    // The Apply of one row: its parameters, then its group's enable word.
    void applyRow(int row, RoiCommandSink &sink) const;
    // Every enabled row and both enable words; see the .cpp for the order.
    void applyAll(RoiCommandSink &sink) const;

    // The settings keys ("ID0", "Left0", ...; general section).
    void load(QSettings &settings);
    void save(QSettings &settings) const;

private:
    RoiRow *mutableRow(int row);
    int clamp(RoiField field, int value) const;
    static double clampTemperature(double degrees);

    int m_frameWidth;
    int m_frameHeight;
    std::array<RoiRow, RowCount> m_rows;
};
