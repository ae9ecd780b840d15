/*
 * Writes and reads an alarm track as tab-separated text. The header is a run of '#' lines (the
 * magic with the version, the frame size, one line per area), then a line of column names. After
 * that comes one line per sample. headerText and sampleLine build the text; read parses it back.
 * read looks up columns by name, so a missing or reordered column only leaves those fields unset.
 * Cut-short or malformed lines are counted in skippedLines rather than failing the read.
 */
#include "AlarmTrackFile.h"

#include "AlarmClipPlan.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const char *const Magic = "# Sorvik alarm track";
const char *const FrameTag = "# frame";
const char *const AreaTag = "# area";
const char *const TimeColumn = "Time";
const char *const ClockColumn = "Clock";
const char *const AlarmsColumn = "Alarms";
const char Tab = '\t';
const char LineEnd = '\n';

// Example: -0.04 with one decimal formats as "-0.0"; its size is 4 and it holds 2 zeros (4 - 2),
// so the minus is dropped, giving "0.0". "-0.5" holds one zero and keeps its sign.
QByteArray number(double value, int decimals)
{
    // Never "-0.0": a reader compares text as often as numbers.
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text.startsWith('-') && text.count('0') == text.size() - 2)
        text.remove(0, 1);
    return text;
}

} // namespace

QStringList AlarmTrackFile::columns()
{
    // sampleLine writes values in this order, so Sample::values must follow graphTemperatureNames'
    // order between Clock and Alarms.
    return QStringList{QLatin1String(TimeColumn), QLatin1String(ClockColumn)} + graphTemperatureNames()
           + QStringList{QLatin1String(AlarmsColumn)};
}

QByteArray AlarmTrackFile::headerText(const Header &header)
{
    QByteArray text;
    text += Magic;
    text += Tab + QByteArray::number(Version) + LineEnd;
    text += FrameTag;
    text += Tab + QByteArray::number(header.frame.width()) + Tab + QByteArray::number(header.frame.height())
            + LineEnd;
    // Each area line has eight tab-separated fields: tag, area, left, top, right, bottom,
    // condition and a two-decimal threshold. The reader requires at least eight.
    for (const Area &a : header.areas) {
        text += AreaTag;
        for (int v : {a.area, a.rect.left(), a.rect.top(), a.rect.right(), a.rect.bottom(), a.condition})
            text += Tab + QByteArray::number(v);
        text += Tab + number(a.threshold, 2) + LineEnd;
    }
    text += columns().join(QLatin1Char(Tab)).toUtf8() + LineEnd;
    return text;
}

QByteArray AlarmTrackFile::sampleLine(const Sample &sample)
{
    QByteArray line = number(sample.seconds, 3);
    line += Tab;
    // The clock is written in UTC with milliseconds, which read parses back with the same ISO
    // format.
    line += QDateTime::fromMSecsSinceEpoch(sample.clockMs, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
    for (float value : sample.values)
        line += Tab + number(double(value), 1);
    line += Tab + QByteArray::number(sample.alarms) + LineEnd;
    return line;
}

std::optional<AlarmTrackFile::Track> AlarmTrackFile::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return read(file, error);
}

std::optional<AlarmTrackFile::Track> AlarmTrackFile::read(QIODevice &device, QString *error)
{
    Track track;
    QHash<QString, int> at;   // column name -> field index
    const QStringList names = graphTemperatureNames();
    bool headerSeen = false;

    while (!device.atEnd()) {
        QByteArray line = device.readLine();
        // readLine returns a line without its newline only at the device's end, so only a last,
        // unfinished line stops the loop.
        if (!line.endsWith(LineEnd)) {
            ++track.skippedLines;   // cut short: the writer died mid-line
            break;
        }
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> f = line.split(Tab);

        // Before the column line, '#' lines are metadata. Lines other than the frame and area
        // tags, including the magic, are ignored, and the version is not checked. The first line
        // without '#' is taken as the column names.
        if (!headerSeen) {
            if (line.startsWith('#')) {
                if (f.value(0) == FrameTag && f.size() >= 3)
                    track.header.frame = QSize(f[1].toInt(), f[2].toInt());
                else if (f.value(0) == AreaTag && f.size() >= 8) {
                    Area a;
                    bool numbered = false;
                    a.area = f[1].toInt(&numbered);
                    // The camera has ten areas, each told once: a line for
                    // any other, or a second line for one, is no area.
                    if (!numbered || a.area < 0 || a.area >= kAreaCount
                        || std::any_of(track.header.areas.cbegin(), track.header.areas.cend(),
                                       [&a](const Area &told) { return told.area == a.area; })) {
                        ++track.skippedLines;
                        continue;
                    }
                    a.rect = QRect(QPoint(f[2].toInt(), f[3].toInt()), QPoint(f[4].toInt(), f[5].toInt()));
                    a.condition = f[6].toInt();
                    a.threshold = f[7].toDouble();
                    track.header.areas << a;
                }
                continue;
            }
            for (int i = 0; i < f.size(); ++i)
                at.insert(QString::fromUtf8(f[i]), i);
            // Without a Time column no sample could be placed, so the whole read fails rather than
            // skipping lines.
            if (!at.contains(QLatin1String(TimeColumn))) {
                if (error)
                    *error = QStringLiteral("no header line with a \"Time\" column");
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }

        bool ok = false;
        Sample s;
        s.seconds = f.value(at.value(QLatin1String(TimeColumn))).toDouble(&ok);
        if (!ok || !std::isfinite(s.seconds)) {
            ++track.skippedLines;
            continue;
        }
        if (at.contains(QLatin1String(ClockColumn))) {
            const QDateTime clock = QDateTime::fromString(
                QString::fromLatin1(f.value(at.value(QLatin1String(ClockColumn)))), Qt::ISODateWithMs);
            // A missing column leaves clockMs as the Sample default; an unparsable clock gives 0.
            s.clockMs = clock.isValid() ? clock.toMSecsSinceEpoch() : 0;
        }
        for (int i = 0; i < kGraphValueCount; ++i) {
            const auto column = at.constFind(names.at(i));
            // A temperature is NaN when its column is absent or its text is not a number, so a
            // reader can tell gaps from zero readings.
            s.values[size_t(i)] = column == at.constEnd() ? NAN : f.value(*column).toFloat(&ok);
            if (column != at.constEnd() && !ok)
                s.values[size_t(i)] = NAN;
        }
        if (at.contains(QLatin1String(AlarmsColumn)))
            s.alarms = quint16(f.value(at.value(QLatin1String(AlarmsColumn))).toUInt());
        track.samples << s;
    }

    // An empty device, or one holding only '#' lines, never reaches the column line and fails
    // here.
    if (!headerSeen) {
        if (error)
            *error = QStringLiteral("no header line");
        return std::nullopt;
    }
    return track;
}
