/*
 * Holds the editor's rows and turns them into camera commands and settings entries. Geometry and
 * alarm-index writes go through setValue, which clamps each field to a range derived from the
 * frame size, while temperatures go through clampTemperature. setRow and the sync methods keep the
 * X/Y/Width/Height fields and the four edges in step. sendRow, applyRow and applyAll feed a
 * RoiCommandSink in a fixed order, with each field encoded by commandCode and fieldParam. load and
 * save walk every row with keys built from a translated word and the row number, and load goes
 * through setRow, so stored values are clamped like typed ones.
 */
#include "RoiModel.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <cmath>
#include <cstdlib>

namespace {

// Parameter commands of a row, as offsets from its base code. Offsets 7 ... 15
// are not used.
constexpr unsigned short OffsetLeft = 0;
constexpr unsigned short OffsetTop = 1;
constexpr unsigned short OffsetRight = 2;
constexpr unsigned short OffsetBottom = 3;
constexpr unsigned short OffsetTemperature = 4;
constexpr unsigned short OffsetCondition = 5;
constexpr unsigned short OffsetColormap = 6;

// Settings key words. Like the rest of the editor's texts they pass through
// the translation lookup, so with no translation installed they are exactly
// these words; the row number follows without padding ("Left12").
const char *const KeyEnabled = QT_TRANSLATE_NOOP("ROIDlg", "ID");
const char *const KeyLeft = QT_TRANSLATE_NOOP("ROIDlg", "Left");
const char *const KeyTop = QT_TRANSLATE_NOOP("ROIDlg", "Top");
const char *const KeyRight = QT_TRANSLATE_NOOP("ROIDlg", "Right");
const char *const KeyBottom = QT_TRANSLATE_NOOP("ROIDlg", "Bottom");
const char *const KeyCondition = QT_TRANSLATE_NOOP("ROIDlg", "Condition");
const char *const KeyTemperature = QT_TRANSLATE_NOOP("ROIDlg", "Temperature");
const char *const KeyColormap = QT_TRANSLATE_NOOP("ROIDlg", "Colormap");

// Rows are counted from 0, so the first row's keys end in 0, e.g. "Left0".
QString key(const char *word, int row)
{
    return QCoreApplication::translate("ROIDlg", word) + QString::number(row);
}

// Stands in for any out-of-range index so that row() can still return a reference; it is a
// default-constructed RoiRow built once, on first use.
const RoiRow &invalidRow()
{
    static const RoiRow row;
    return row;
}

} // namespace

RoiModel::RoiModel(int frameWidth, int frameHeight)
    : m_frameWidth(frameWidth), m_frameHeight(frameHeight)
{
}

// Width and Height start at 1, so a row always covers at least one pixel. Temperature never
// reaches this range check, because setValue hands it to setTemperature.
int RoiModel::minimum(RoiField field) const
{
    switch (field) {
    case RoiField::Width:
    case RoiField::Height:
        return 1;
    default:
        return 0;
    }
}

// For a 640x480 frame: Left and X at most 638, Right at most 639, Width at most 640, Top and Y at
// most 478, Bottom at most 479.
int RoiModel::maximum(RoiField field) const
{
    switch (field) {
    case RoiField::X:
    case RoiField::Left:
        return m_frameWidth - 2;
    case RoiField::Y:
    case RoiField::Top:
        return m_frameHeight - 2;
    case RoiField::Width:
        return m_frameWidth;
    case RoiField::Height:
        return m_frameHeight;
    case RoiField::Right:
        return m_frameWidth - 1;
    case RoiField::Bottom:
        return m_frameHeight - 1;
    case RoiField::Condition:
        return kAreaConditionCount - 1;
    case RoiField::Colormap:
        return ColormapCount - 1;
    case RoiField::Temperature:
        return static_cast<int>(TemperatureMax);
    }
    // Reached only for a value outside the enum.
    return 0;
}

int RoiModel::clamp(RoiField field, int value) const
{
    // The spin boxes' rule: the minimum wins when the range is empty.
    const int lo = minimum(field);
    const int hi = maximum(field);
    // Example: with a frame 1 pixel wide, Left has the range 0..-1, so a value of 5 gives 0 rather
    // than -1.
    return value > hi ? (hi < lo ? lo : hi) : (value < lo ? lo : value);
}

double RoiModel::clampTemperature(double degrees)
{
    // NaN would pass both range tests below unchanged, so it becomes 0 first.
    if (std::isnan(degrees))
        degrees = 0.0;
    // Held with the threshold box's two decimals, so what is sent matches
    // what the operator sees.
    degrees = QString::number(degrees, 'f', TemperatureDecimals).toDouble();
    if (degrees < TemperatureMin)
        return TemperatureMin;
    if (degrees > TemperatureMax)
        return TemperatureMax;
    return degrees;
}

// Out-of-range indexes read the shared fallback row, so callers such as value() need no index
// check of their own.
const RoiRow &RoiModel::row(int row) const
{
    return isValidRow(row) ? m_rows[static_cast<size_t>(row)] : invalidRow();
}

// Null for out-of-range indexes; every setter tests for it and then does nothing.
RoiRow *RoiModel::mutableRow(int row)
{
    return isValidRow(row) ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

int RoiModel::value(int row, RoiField field) const
{
    const RoiRow &r = this->row(row);
    switch (field) {
    case RoiField::X: return r.x;
    case RoiField::Y: return r.y;
    case RoiField::Width: return r.width;
    case RoiField::Height: return r.height;
    case RoiField::Left: return r.left;
    case RoiField::Top: return r.top;
    case RoiField::Right: return r.right;
    case RoiField::Bottom: return r.bottom;
    case RoiField::Condition: return r.condition;
    case RoiField::Colormap: return r.colormap;
    // Truncated toward zero, e.g. 37.85 gives 37; fieldParam encodes the exact value instead.
    case RoiField::Temperature: return static_cast<int>(r.temperature);
    }
    return 0;
}

void RoiModel::setEnabled(int row, bool enabled)
{
    if (RoiRow *r = mutableRow(row))
        r->enabled = enabled;
}

void RoiModel::setValue(int row, RoiField field, int value)
{
    RoiRow *r = mutableRow(row);
    if (!r)
        return;
    // The temperature range is in degrees and is kept by clampTemperature, not by the integer
    // bounds of maximum().
    if (field == RoiField::Temperature) {
        setTemperature(row, value);
        return;
    }
    const int v = clamp(field, value);
    switch (field) {
    case RoiField::X: r->x = v; break;
    case RoiField::Y: r->y = v; break;
    case RoiField::Width: r->width = v; break;
    case RoiField::Height: r->height = v; break;
    case RoiField::Left: r->left = v; break;
    case RoiField::Top: r->top = v; break;
    case RoiField::Right: r->right = v; break;
    case RoiField::Bottom: r->bottom = v; break;
    case RoiField::Condition: r->condition = v; break;
    case RoiField::Colormap: r->colormap = v; break;
    case RoiField::Temperature: break;
    }
}

void RoiModel::setTemperature(int row, double degrees)
{
    if (RoiRow *r = mutableRow(row))
        r->temperature = clampTemperature(degrees);
}

QRect RoiModel::rowRect(int row) const
{
    // Built from two corners, so the edges are inclusive: left 10 and right 19 give a width of 10.
    if (!isValidRow(row))
        return QRect();
    const RoiRow &r = this->row(row);
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

void RoiModel::setRow(int row, bool enabled, int left, int top, int right, int bottom,
                      int condition, float temperature, int colormap)
{
    if (!isValidRow(row))
        return;
    // Edges are set first, and the size fields are then derived from them.
    setEnabled(row, enabled);
    setValue(row, RoiField::Left, left);
    setValue(row, RoiField::Top, top);
    setValue(row, RoiField::Right, right);
    setValue(row, RoiField::Bottom, bottom);

    // Derived from the edges as now held, i.e. after clamping.
    const RoiRow &r = this->row(row);
    const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
    setValue(row, RoiField::X, l);
    setValue(row, RoiField::Y, t);
    setValue(row, RoiField::Width, rt - l + 1);
    setValue(row, RoiField::Height, b - t + 1);

    // Masks pass negative indexes, which leaves their alarm fields untouched. An area given either
    // index negative also keeps its previous condition, temperature and colormap.
    if (isArea(row) && condition >= 0 && colormap >= 0) {
        setValue(row, RoiField::Condition, condition);
        setTemperature(row, temperature);
        setValue(row, RoiField::Colormap, colormap);
    }
}

// A disabled row is skipped, so its X/Y/Width/Height keep their old values. Example: left 10 and
// right 19 give X 10 and Width 10.
void RoiModel::syncSizeFromEdges(int row)
{
    if (!isValidRow(row) || !isEnabled(row))
        return;
    const RoiRow &r = this->row(row);
    const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
    setValue(row, RoiField::X, l);
    setValue(row, RoiField::Y, t);
    setValue(row, RoiField::Width, rt - l + 1);
    setValue(row, RoiField::Height, b - t + 1);
}

void RoiModel::syncEdgesFromSize(int row)
{
    if (!isValidRow(row) || !isEnabled(row))
        return;
    const RoiRow &r = this->row(row);
    // Example: left 10 and width 20 give right 29. The result is clamped, so a width reaching past
    // the frame leaves Right at the last column while Width keeps its value.
    const int right = r.left + r.width - 1;
    const int bottom = r.top + r.height - 1;
    setValue(row, RoiField::Right, right);
    setValue(row, RoiField::Bottom, bottom);
}

void RoiModel::syncEdgesFromPos(int row)
{
    if (!isValidRow(row) || !isEnabled(row))
        return;
    const RoiRow &r = this->row(row);
    // Keeps the current extent and moves the rectangle to X/Y; abs keeps the extent positive even
    // for reversed edges. Example: left 10 and right 29 with X 50 give left 50 and right 69. Near
    // the frame's edge, clamping Right shrinks the rectangle while Left stays put.
    const int dx = std::abs(r.right - r.left);
    const int dy = std::abs(r.bottom - r.top);
    const int x = r.x, y = r.y;
    setValue(row, RoiField::Left, x);
    setValue(row, RoiField::Top, y);
    setValue(row, RoiField::Right, x + dx);
    setValue(row, RoiField::Bottom, y + dy);
}

void RoiModel::setRowFromRect(int row, const QRect &rect)
{
    if (!isValidRow(row) || !isEnabled(row))
        return;
    // Size from the rectangle as given, not from the clamped edges: a
    // rectangle reaching past the frame is cut field by field.
    setValue(row, RoiField::X, rect.left());
    setValue(row, RoiField::Y, rect.top());
    setValue(row, RoiField::Width, rect.right() - rect.left() + 1);
    setValue(row, RoiField::Height, rect.bottom() - rect.top() + 1);
    setValue(row, RoiField::Left, rect.left());
    setValue(row, RoiField::Top, rect.top());
    setValue(row, RoiField::Right, rect.right());
    setValue(row, RoiField::Bottom, rect.bottom());
}

unsigned short RoiModel::areaEnableWord() const
{
    unsigned short word = 0;
    // Bit i is area i: areas 0 and 3 enabled give 0x0009.
    for (int i = 0; i < kAreaCount; ++i)
        if (isEnabled(i))
            word |= static_cast<unsigned short>(1u << i);
    return word;
}

unsigned short RoiModel::maskEnableWord() const
{
    unsigned short word = 0;
    // Mask bits start again at bit 0: the first mask row, index kAreaCount, is bit 0.
    for (int j = 0; j < kMaskCount; ++j)
        if (isEnabled(kAreaCount + j))
            word |= static_cast<unsigned short>(1u << j);
    return word;
}

// X/Y/Width/Height share the edge codes, since geometry reaches the camera only as edges. Example:
// Bottom of row 2 is CmdRowBase + 2*CmdRowStride + 3.
unsigned short RoiModel::commandCode(int row, RoiField field)
{
    unsigned short offset = 0;
    switch (field) {
    case RoiField::X:
    case RoiField::Left: offset = OffsetLeft; break;
    case RoiField::Y:
    case RoiField::Top: offset = OffsetTop; break;
    case RoiField::Width:
    case RoiField::Right: offset = OffsetRight; break;
    case RoiField::Height:
    case RoiField::Bottom: offset = OffsetBottom; break;
    case RoiField::Temperature: offset = OffsetTemperature; break;
    case RoiField::Condition: offset = OffsetCondition; break;
    case RoiField::Colormap: offset = OffsetColormap; break;
    }
    return static_cast<unsigned short>(CmdRowBase + CmdRowStride * row + offset);
}

unsigned short RoiModel::temperatureParam(double degrees)
{
    // Rounded like every decimal the operator types: what is sent is the
    // value the threshold box shows.
    const long hundredths = std::lround(clampTemperature(degrees) * 100.0);
    // Hundredths of a degree in 16 bits. A negative threshold, where the range allows one, wraps:
    // -1.5 gives -150, which is sent as 0xFF6A.
    return static_cast<unsigned short>(static_cast<unsigned long>(hundredths) & 0xFFFFu);
}

unsigned short RoiModel::fieldParam(int row, RoiField field) const
{
    if (field == RoiField::Temperature)
        return temperatureParam(temperature(row));
    // Other fields are sent as their integer value cut to 16 bits.
    return static_cast<unsigned short>(value(row, field));
}

void RoiModel::sendRow(int row, RoiCommandSink &sink) const
{
    if (!isValidRow(row))
        return;
    // Edges first and always; the alarm fields follow only for areas, with temperature before
    // condition and colormap. A mask therefore sends four commands and an area seven.
    static constexpr RoiField edges[] = {RoiField::Left, RoiField::Top, RoiField::Right,
                                         RoiField::Bottom};
    static constexpr RoiField alarm[] = {RoiField::Temperature, RoiField::Condition,
                                         RoiField::Colormap};
    for (RoiField f : edges)
        sink.sendField(commandCode(row, f), row, f, fieldParam(row, f));
    if (!isArea(row))
        return;
    for (RoiField f : alarm)
        sink.sendField(commandCode(row, f), row, f, fieldParam(row, f));
}

void RoiModel::sendEnableWord(int row, RoiCommandSink &sink) const
{
    // Sends the whole word of the row's group, so the camera receives every row's bit of that
    // group, not only this row's.
    if (isMask(row))
        sink.sendEnableWord(CmdMaskEnable, maskEnableWord());
    else
        sink.sendEnableWord(CmdAreaEnable, areaEnableWord());
}

void RoiModel::applyRow(int row, RoiCommandSink &sink) const
{
    // An invalid row sends nothing, not even an enable word.
    if (!isValidRow(row))
        return;
    sendRow(row, sink);
    sendEnableWord(row, sink);
}

void RoiModel::applyAll(RoiCommandSink &sink) const
{
    // Areas, then their word; each enabled mask followed by the mask word,
    // and the mask word once more at the end so it goes out even when no
    // mask is enabled. Disabled rows only send their cleared bit.
    for (int area = 0; area < kAreaCount; ++area)
        if (isEnabled(area))
            sendRow(area, sink);
    sink.sendEnableWord(CmdAreaEnable, areaEnableWord());
    for (int mask = kAreaCount; mask < RowCount; ++mask) {
        if (!isEnabled(mask))
            continue;
        sendRow(mask, sink);
        sink.sendEnableWord(CmdMaskEnable, maskEnableWord());
    }
    sink.sendEnableWord(CmdMaskEnable, maskEnableWord());
}

// Missing keys read as a disabled row at 0,0,0,0 with condition 0, colormap 0 and
// DefaultTemperature. setRow then derives a width and height of 1 from those edges.
void RoiModel::load(QSettings &settings)
{
    for (int row = 0; row < RowCount; ++row) {
        const bool enabled = settings.value(key(KeyEnabled, row), false).toBool();
        const int left = settings.value(key(KeyLeft, row), 0).toInt();
        const int top = settings.value(key(KeyTop, row), 0).toInt();
        const int right = settings.value(key(KeyRight, row), 0).toInt();
        const int bottom = settings.value(key(KeyBottom, row), 0).toInt();
        int condition = -1;
        float temperature = 0.0f;
        int colormap = -1;
        if (isArea(row)) {
            colormap = settings.value(key(KeyColormap, row), 0).toInt();
            temperature = settings.value(key(KeyTemperature, row), DefaultTemperature).toFloat();
            condition = settings.value(key(KeyCondition, row), 0).toInt();
            // setRow takes a negative index as "no alarm values" (the masks'
            // marker); a damaged file must not drop the area's threshold, so
            // negative indexes are clamped here like any other value.
            condition = qMax(condition, 0);
            colormap = qMax(colormap, 0);
        }
        setRow(row, enabled, left, top, right, bottom, condition, temperature, colormap);
    }
}

// Only the edges are stored, not X/Y/Width/Height, because load rebuilds those from the edges
// through setRow. Masks write only their edges and their enable flag.
void RoiModel::save(QSettings &settings) const
{
    for (int row = 0; row < RowCount; ++row) {
        const RoiRow &r = this->row(row);
        settings.setValue(key(KeyLeft, row), r.left);
        settings.setValue(key(KeyTop, row), r.top);
        settings.setValue(key(KeyRight, row), r.right);
        settings.setValue(key(KeyBottom, row), r.bottom);
        if (isArea(row)) {
            settings.setValue(key(KeyCondition, row), r.condition);
            settings.setValue(key(KeyTemperature, row), r.temperature);
            settings.setValue(key(KeyColormap, row), r.colormap);
        }
        settings.setValue(key(KeyEnabled, row), r.enabled);
    }
}
