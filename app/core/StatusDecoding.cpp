/*
 * Turns one status record into the console's views: the status table's labels and texts, raw word
 * rows, graph temperatures, alarm lines, control refresh values and the region read-back. Each
 * entry point copies the record into a byte-wise Record and reads words at fixed offsets, so the
 * layout lives only in the offset table. statusRowLabels and statusRowTexts must keep the same row
 * order; only their counts are checked.
 */
#include "StatusDecoding.h"

#include <cstring>

namespace {

// Offsets in the status record.
constexpr int kOffImageState = 2;
constexpr int kOffAgcMode = 5;
constexpr int kOffRegionLeft = 6;
constexpr int kOffRegionTop = 8;
constexpr int kOffIdeLevel = 10;
constexpr int kOffAgcAdaptFrame = 11;
constexpr int kOffCali = 12;
constexpr int kOffAgcGain = 14;
constexpr int kOffAgcOffset = 16;
constexpr int kOffHwVersion = 18;
constexpr int kOffSnVersion = 20;
constexpr int kOffShutterTemp = 22;
constexpr int kOffAreaTemp = 24;
constexpr int kOffCenterTemp = 26;
constexpr int kOffDisplayFlags = 28;
constexpr int kOffZoomPos = 30;
constexpr int kOffFocusPos = 32;
constexpr int kOffFrameRate = 36;
constexpr int kOffDataTxMode = 37;
constexpr int kOffFrameMinTemp = 38;
constexpr int kOffFrameMaxTemp = 40;
constexpr int kOffFrameAvgTemp = 42;
constexpr int kOffAreaTemps = 44;   // min, max of area 0, then area 1 ... area 9
constexpr int kOffColorbarMin = 84;
constexpr int kOffColorbarMax = 86;
constexpr int kOffEmissivity = 88;
constexpr int kOffTempUserOffset = 90;
constexpr int kOffEnableBits = 92;
constexpr int kOffAlarmBits = 94;
constexpr int kOffRegionRight = 96;
constexpr int kOffRegionBottom = 98;

constexpr int kShutterZero = 27300;   // the camera's offset: 273.00, not 273.15

class Record
{
public:
    explicit Record(const sDataRx &data)
    {
        // Copies sizeof(sDataRx) bytes, so the accessors see raw bytes whatever the struct's
        // members are. Every offset read must stay within that size.
        std::memcpy(m_bytes, &data, sizeof m_bytes);
    }
    int byte(int off) const { return m_bytes[off]; }
    // Reads little-endian: the bytes 34 12 give 0x1234.
    int u16(int off) const { return m_bytes[off] | (m_bytes[off + 1] << 8); }
    // Reinterprets the word as signed 16 bits: 0xFF85 gives -123.
    int i16(int off) const { return static_cast<qint16>(static_cast<quint16>(u16(off))); }
    // Reads the same two bytes high byte first: 34 12 give 0x3412.
    int u16BigEndian(int off) const { return (m_bytes[off] << 8) | m_bytes[off + 1]; }
    int bit(int off, int n) const { return (u16(off) >> n) & 1; }
    int bits(int off, int first, int count) const
    {
        // Takes count bits starting at bit first: bits(off, 4, 12) of 0x0A53 gives 0x0A5 = 165.
        return (u16(off) >> first) & ((1 << count) - 1);
    }

private:
    unsigned char m_bytes[sizeof(sDataRx)];
};

// Divisions are done in single precision and shown as QString::arg(double)
// does by default ('g', six significant digits): -123 / 10 shows as -12.3.
float tenths(const Record &r, int off)
{
    // Converts signed tenths of a degree: -123 becomes -12.3.
    return static_cast<float>(r.i16(off)) / 10.0f;
}

QString gText(float value)
{
    // Shows 25.0f as "25" and 0.95f as "0.95".
    return QStringLiteral("%1").arg(static_cast<double>(value));
}

QString hexWord(int value)
{
    // Zero-pads to four hex digits and upper-cases them after the "0x": 171 gives "0x00AB".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString twoDecimals(float value)
{
    // Always shows two decimals: emissivity raw 100 shows here as "1.00", while gText shows "1".
    return QString::asprintf("%.2f", static_cast<double>(value));
}

float emissivityValue(const Record &r)
{
    // Converts unsigned hundredths: a raw 95 gives 0.95.
    return static_cast<float>(r.u16(kOffEmissivity)) / 100.0f;
}

float userOffsetValue(const Record &r)
{
    // Converts signed hundredths: a raw 0xFFCE (-50) gives -0.5.
    return static_cast<float>(r.i16(kOffTempUserOffset)) / 100.0f;
}

float areaTemperatureValue(const Record &r)
{
    // Converts unsigned hundredths: 2550 gives 25.5.
    return static_cast<float>(r.u16(kOffAreaTemp)) / 100.0f;
}

}   // namespace

QStringList statusRowLabels()
{
    QStringList labels = {
        QStringLiteral("Head"),           QStringLiteral("Mirror"),
        QStringLiteral("Flip"),           QStringLiteral("Invert"),
        QStringLiteral("Colormap"),       QStringLiteral("AGC Adapt Frame"),
        QStringLiteral("AGC Mode"),       QStringLiteral("IDE Level"),
        QStringLiteral("Cali Mode"),      QStringLiteral("Cali Interval"),
        QStringLiteral("AGC Gain"),       QStringLiteral("AGC Offset"),
        QStringLiteral("H/W Version"),    QStringLiteral("S/N Version"),
        QStringLiteral("Shutter Temp"),   QStringLiteral("Center Temp"),
        QStringLiteral("TempInfo"),       QStringLiteral("ColorBar"),
        QStringLiteral("CenterMark"),     QStringLiteral("MinMaxMark"),
        QStringLiteral("Delta Data"),     QStringLiteral("Zoom Pos"),
        QStringLiteral("Focus Pos"),      QStringLiteral("Framerate"),
        QStringLiteral("Data Tx Mode"),   QStringLiteral("Frame Min Temp"),
        QStringLiteral("Frame Max Temp"), QStringLiteral("Frame Avg Temp"),
    };
    // Two labels per area, minimum before maximum, in the order the texts read the area words.
    for (int n = 0; n < kAreaCount; ++n) {
        labels << QStringLiteral("Area%1 Min Temp").arg(n);
        labels << QStringLiteral("Area%1 Max Temp").arg(n);
    }
    labels << QStringLiteral("Colorbar Min Temp") << QStringLiteral("Colorbar Max Temp")
           << QStringLiteral("Emissivity Data") << QStringLiteral("Temp User Offset")
           << QStringLiteral("Distance");
    for (int n = 0; n < kAreaCount; ++n)
        labels << QStringLiteral("Area%1 En").arg(n);
    labels << QStringLiteral("Min Max En");
    for (int n = 0; n < kMaskCount; ++n)
        labels << QStringLiteral("Mask%1 En").arg(n);
    for (int n = 0; n < kAreaCount; ++n)
        labels << QStringLiteral("Area%1 Alarm").arg(n);
    labels << QStringLiteral("Area Condition") << QStringLiteral("Area Temperature");
    // Q_ASSERT stops only debug builds, when a label is added or removed without its text row.
    Q_ASSERT(labels.size() == kStatusRowCount);
    return labels;
}

QStringList rawRowLabels()
{
    QStringList labels;
    labels.reserve(kRawRowCount);
    // One label per raw word, numbered from "Packet0".
    for (int i = 0; i < kRawRowCount; ++i)
        labels << QStringLiteral("Packet%1").arg(i);
    return labels;
}

QStringList statusRowTexts(const sDataRx &data)
{
    const Record r(data);
    const auto num = [](int v) { return QString::number(v); };

    QStringList t;
    t.reserve(kStatusRowCount);
    // Row 0 is the only status row read high byte first.
    t << hexWord(r.u16BigEndian(0));                                       // 0
    t << num(r.bit(kOffImageState, 0)) << num(r.bit(kOffImageState, 1))
      << num(r.bit(kOffImageState, 2));                                    // 1-3
    // The colormap comes from bits 12-15 of the image-state word.
    t << num(r.bits(kOffImageState, 12, 4));                               // 4
    t << num(r.byte(kOffAgcAdaptFrame));                                   // 5
    t << num(r.byte(kOffAgcMode) & 0x0F);                                  // 6
    t << num(r.byte(kOffIdeLevel));                                        // 7
    t << num(r.bits(kOffCali, 0, 4)) << num(r.bits(kOffCali, 4, 12));      // 8, 9
    t << num(r.u16(kOffAgcGain)) << num(r.u16(kOffAgcOffset));             // 10, 11
    t << hexWord(r.u16(kOffHwVersion)) << hexWord(r.u16(kOffSnVersion));   // 12, 13
    // The shutter word is hundredths above the camera's zero: 29800 shows as (29800 - 27300) / 100
    // = "25".
    t << gText(static_cast<float>(r.u16(kOffShutterTemp) - kShutterZero) / 100.0f);   // 14
    t << gText(tenths(r, kOffCenterTemp));                                 // 15
    for (int b = 0; b < 4; ++b)
        t << num(r.bit(kOffDisplayFlags, b));                              // 16-19
    t << num(r.bits(kOffDisplayFlags, 8, 8));                              // 20
    t << num(r.u16(kOffZoomPos)) << num(r.u16(kOffFocusPos));              // 21, 22
    t << num(r.byte(kOffFrameRate)) << num(r.byte(kOffDataTxMode));        // 23, 24
    t << gText(tenths(r, kOffFrameMinTemp)) << gText(tenths(r, kOffFrameMaxTemp))
      << gText(tenths(r, kOffFrameAvgTemp));                               // 25-27
    // Area words are consecutive min/max pairs: i = 0 at offset 44 is area 0's minimum, and i = 19
    // at offset 82 is area 9's maximum.
    for (int i = 0; i < 2 * kAreaCount; ++i)
        t << gText(tenths(r, kOffAreaTemps + 2 * i));                      // 28-47
    t << gText(tenths(r, kOffColorbarMin)) << gText(tenths(r, kOffColorbarMax));   // 48, 49
    t << twoDecimals(emissivityValue(r));                                  // 50
    t << twoDecimals(userOffsetValue(r));                                  // 51
    // The record has no distance field, so this row is always empty.
    t << QString();                                                        // 52 Distance
    for (int n = 0; n < kAreaCount; ++n)
        t << num(r.bit(kOffEnableBits, n));                                // 53-62
    // Bit 10 lies between the area bits and the mask bits.
    t << num(r.bit(kOffEnableBits, 10));                                   // 63
    for (int n = 0; n < kMaskCount; ++n)
        t << num(r.bit(kOffEnableBits, 11 + n));                           // 64-66
    for (int n = 0; n < kAreaCount; ++n)
        t << num(r.bit(kOffAlarmBits, n));                                 // 67-76
    // The area condition comes from bits 4-7 of the display-flags word; bits 8-15 of the same word
    // are row 20.
    t << num(r.bits(kOffDisplayFlags, 4, 4));                              // 77
    t << gText(areaTemperatureValue(r));                                   // 78
    Q_ASSERT(t.size() == kStatusRowCount);
    return t;
}

QStringList rawRowTexts(const sDataRx &data)
{
    const Record r(data);
    QStringList t;
    t.reserve(kRawRowCount);
    // Word i sits at byte 2i and is read high byte first.
    for (int i = 0; i < kRawRowCount; ++i)
        t << hexWord(r.u16BigEndian(2 * i));
    return t;
}

QString zoomPositionText(const sDataRx &data)
{
    return QString::number(Record(data).u16(kOffZoomPos));
}

QString focusPositionText(const sDataRx &data)
{
    return QString::number(Record(data).u16(kOffFocusPos));
}

std::array<double, kGraphValueCount> graphTemperatures(const sDataRx &data)
{
    using namespace GraphTemperature;
    const Record r(data);
    std::array<double, kGraphValueCount> v{};
    v[Centre] = tenths(r, kOffCenterTemp);
    v[FrameMin] = tenths(r, kOffFrameMinTemp);
    v[FrameMax] = tenths(r, kOffFrameMaxTemp);
    v[FrameAverage] = tenths(r, kOffFrameAvgTemp);
    for (int n = 0; n < kAreaCount; ++n) {
        // Steps 4 bytes per area over the same words statusRowTexts walks in 2-byte steps: area
        // 1's minimum is at 48 and its maximum at 50.
        v[areaMin(n)] = tenths(r, kOffAreaTemps + 4 * n);
        v[areaMax(n)] = tenths(r, kOffAreaTemps + 4 * n + 2);
    }
    v[ColourBarMin] = tenths(r, kOffColorbarMin);
    v[ColourBarMax] = tenths(r, kOffColorbarMax);
    return v;
}

QString areaAlarmLine(int area, bool set)
{
    return QStringLiteral("areaAlarm%1 - %2").arg(area).arg(set ? 1 : 0);
}

QStringList areaAlarmLines(const sDataRx &data)
{
    const Record r(data);
    QStringList lines;
    for (int n = 0; n < kAreaCount; ++n) {
        // Only set alarm bits make a line, such as "areaAlarm3 - 1"; clear bits add nothing.
        if (r.bit(kOffAlarmBits, n))
            lines << areaAlarmLine(n, true);
    }
    return lines;
}

ControlsRefresh controlsRefresh(const sDataRx &data)
{
    const Record r(data);
    ControlsRefresh c;
    c.mirror = r.bit(kOffImageState, 0);
    c.flip = r.bit(kOffImageState, 1);
    c.invert = r.bit(kOffImageState, 2);
    // Mode comes from bits 0-3 and interval from bits 4-15 of the same word, as in the status
    // table.
    c.caliMode = r.bits(kOffCali, 0, 4);
    c.caliInterval = QString::number(r.bits(kOffCali, 4, 12));
    c.agcMode = r.byte(kOffAgcMode) & 0x0F;
    c.agcAdaptFrame = QString::number(r.byte(kOffAgcAdaptFrame));
    c.ideLevel = QString::number(r.byte(kOffIdeLevel));
    c.colorPalette = r.bits(kOffImageState, 12, 4);
    // Goes through gText here, so a raw 100 shows as "1" in the control but "1.00" in the table.
    c.emissivity = gText(emissivityValue(r));
    c.tempInfo = r.bit(kOffDisplayFlags, 0);
    c.colorBar = r.bit(kOffDisplayFlags, 1);
    c.centerMark = r.bit(kOffDisplayFlags, 2);
    c.minMaxMark = r.bit(kOffDisplayFlags, 3);
    c.tempUserOffset = gText(userOffsetValue(r));
    return c;
}

float regionThresholdDegrees(unsigned short word)
{
    // A word at or above kThresholdFirstNegativeWord is taken as negative by subtracting 0x10000;
    // the result is in hundredths of a degree.
    const int hundredths = word >= kThresholdFirstNegativeWord ? int(word) - 0x10000 : int(word);
    return static_cast<float>(hundredths) / 100.0f;
}

std::optional<RegionReadBack> regionReadBack(const sDataRx &data, bool dataTxModeChecked)
{
    const Record r(data);
    const int m = r.byte(kOffDataTxMode);
    // A data-Tx mode outside the read-back range carries no region and gives no result.
    if (m < kReadBackFirstMode || m > kReadBackLastMode)
        return std::nullopt;

    RegionReadBack rb;
    // Rows below kAreaCount are areas; the rows after them are masks.
    rb.row = m - kReadBackFirstMode;
    const bool isArea = rb.row < kAreaCount;
    // Mask enable bits start at 11: bit 10 is "Min Max En".
    rb.enabled = r.bit(kOffEnableBits, isArea ? rb.row : rb.row + 1);
    // Only the low 12 bits of each corner word are kept as the coordinate.
    rb.left = r.u16(kOffRegionLeft) & 0x0FFF;
    rb.top = r.u16(kOffRegionTop) & 0x0FFF;
    rb.right = r.u16(kOffRegionRight) & 0x0FFF;
    rb.bottom = r.u16(kOffRegionBottom) & 0x0FFF;
    // Condition, threshold and colormap are read only for areas; mask rows keep their default
    // values.
    if (isArea) {
        rb.condition = r.bits(kOffDisplayFlags, 4, 4);
        rb.temperature = regionThresholdDegrees(static_cast<unsigned short>(r.u16(kOffAreaTemp)));
        rb.colormap = r.bits(kOffImageState, 12, 4);
    }
    // Steps the mode to the next row. After the last row, the mode becomes 1 or 0, following
    // whether the data-Tx-mode box is checked.
    if (m < kReadBackLastMode)
        rb.nextDataTxMode = static_cast<unsigned short>(m + 1);
    else
        rb.nextDataTxMode = dataTxModeChecked ? 1 : 0;
    return rb;
}
