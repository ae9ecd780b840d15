#pragma once

#include "GraphTemperatures.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <array>
#include <optional>

class QIODevice;

// The temperature track beside an alarm clip: tab-separated UTF-8 text,
// lines ending in "\n". A few lines starting with "#" describe the clip, then
// a header line names the columns, then one line per status frame:
//
//   # Sorvik alarm track<TAB>1
//   # frame<TAB>640<TAB>480
//   # area<TAB>3<TAB>10<TAB>20<TAB>200<TAB>150<TAB>1<TAB>120.00
//   Time<TAB>Clock<TAB>Center<TAB>FrameMin ... AreaMax9<TAB>ColorbarMin<TAB>ColorbarMax<TAB>Alarms
//   1.234<TAB>2026-03-14T02:03:04.567Z<TAB>36.5 ... <TAB>8
//
// - "frame": the camera's frame size, the pixels area edges are given in;
// - "area": each enabled area when the clip started: its number (0 ... 9),
//   left, top, right, bottom (inclusive camera pixels), condition (the
//   region row's code, AreaCondition) and alarm threshold in degrees; a
//   reader skips the line of any other number and a second line for the
//   same area;
// - Time: the second at which the status frame arrived, on the clip's own
//   presentation clock (the video frame shown at that second arrived with it);
// - Clock: the frame's arrival as UTC wall-clock time, to the millisecond;
// - the 26 temperatures of the temperature graph in degrees (one decimal,
//   the camera's resolution), named and ordered as GraphTemperatures.h has
//   them: centre, frame min, max, average, per area min and max, colour bar
//   min and max;
// - Alarms: the status frame's alarm bits as a number (bit n: area n).
//
// Lines are written whole, so a file cut short by a crash ends with its last
// whole line; a reader drops a last line without its line end.
class AlarmTrackFile
{
public:
    static constexpr int Version = 1;

    struct Area
    {
        int area = 0;
        QRect rect;           // camera pixels, inclusive edges
        int condition = 0;    // the region row's code (AreaCondition)
        double threshold = 0.0;
    };

    struct Header
    {
        QSize frame;
        QVector<Area> areas;
    };

    struct Sample
    {
        double seconds = 0.0;                  // on the clip's presentation clock
        qint64 clockMs = 0;                    // UTC, milliseconds since 1970
        std::array<float, kGraphValueCount> values{}; // degrees
        quint16 alarms = 0;
    };

    struct Track
    {
        Header header;
        QVector<Sample> samples;
        int skippedLines = 0;   // lines that could not be read (a cut last line included)
    };

    // The column names, in order.
    static QStringList columns();
    // The "#" lines and the header line.
    static QByteArray headerText(const Header &header);
    static QByteArray sampleLine(const Sample &sample);

    // Reads a whole track. Nothing, and `error` set, when the file has no
    // header line of a track; lines that cannot be read are skipped and counted.
    static std::optional<Track> read(QIODevice &device, QString *error = nullptr);
    static std::optional<Track> read(const QString &path, QString *error = nullptr);
};
