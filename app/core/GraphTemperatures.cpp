/*
 * Names each graph value index in two ways from one shared switch: as plain text for file headers
 * and translated for display, so the two lists always name the same values in the same order.
 */
#include "GraphTemperatures.h"

#include <QCoreApplication>

namespace {

// One name per value, the areas' as patterns of their number; translated
// or not, the same texts.
template <typename Say>
QString nameOf(int index, Say say)
{
    using namespace GraphTemperature;
    switch (index) {
    case Centre:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "Center"));
    case FrameMin:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "FrameMin"));
    case FrameMax:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "FrameMax"));
    case FrameAverage:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "FrameAvg"));
    case ColourBarMin:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "ColorbarMin"));
    case ColourBarMax:
        return say(QT_TRANSLATE_NOOP("GraphTemperatures", "ColorbarMax"));
    default:
        break;
    }
    // Past the fixed names come the area slots. Any index outside area 0's minimum to the last
    // area's maximum, negatives included, gets an empty name.
    if (index < areaMin(0) || index > areaMax(kAreaCount - 1))
        return QString();
    // Each area has two slots. With areaMin(0) = 4, index 7 gives (7 - 4) / 2 = area 1, and 7 is
    // not areaMin(1) = 6, so the name is "AreaMax1".
    const int area = (index - areaMin(0)) / 2;
    return index == areaMin(area) ? say(QT_TRANSLATE_NOOP("GraphTemperatures", "AreaMin%1")).arg(area)
                                  : say(QT_TRANSLATE_NOOP("GraphTemperatures", "AreaMax%1")).arg(area);
}

} // namespace

QString graphTemperatureName(int index)
{
    // These untranslated names go into files, so saved headers do not change with the operator's
    // language.
    return nameOf(index, [](const char *text) { return QString::fromLatin1(text); });
}

QStringList graphTemperatureNames()
{
    QStringList names;
    for (int i = 0; i < kGraphValueCount; ++i)
        names << graphTemperatureName(i);
    return names;
}

QString graphTemperatureLabel(int index)
{
    // This context must match the one the QT_TRANSLATE_NOOP marks use, or no translation is found.
    return nameOf(index, [](const char *text) { return QCoreApplication::translate("GraphTemperatures", text); });
}
