#pragma once

#include "CameraAreas.h"

#include <QString>
#include <QStringList>

// The 26 temperatures the console takes from each status frame, in the one
// order every view and file of them uses (the temperature graph's series,
// the alarm track's columns, the clip review's chart, the MQTT temperatures
// message): centre; frame minimum, maximum, average; area 0 minimum, area 0
// maximum, ... area 9 maximum; colour bar minimum, maximum. In degrees.
namespace GraphTemperature {
constexpr int Centre = 0;
constexpr int FrameMin = 1;
constexpr int FrameMax = 2;
constexpr int FrameAverage = 3;
constexpr int areaMin(int area) { return FrameAverage + 1 + 2 * area; }
constexpr int areaMax(int area) { return areaMin(area) + 1; }
constexpr int ColourBarMin = areaMin(kAreaCount);
constexpr int ColourBarMax = ColourBarMin + 1;
} // namespace GraphTemperature

constexpr int kGraphValueCount = GraphTemperature::ColourBarMax + 1;

// Their names, as the alarm track's header line writes them: "Center",
// "FrameMin", "FrameMax", "FrameAvg", "AreaMin0", "AreaMax0", ... "AreaMax9",
// "ColorbarMin", "ColorbarMax".
QString graphTemperatureName(int index);
QStringList graphTemperatureNames();
// The same in the operator's language, for the graph's series list.
QString graphTemperatureLabel(int index);
