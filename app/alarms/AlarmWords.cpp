/*
 * Turns alarm tracker state into text: translated words for the operator (panel state, banner,
 * alarm sentence) and fixed, untranslated words for scripts and the journal. alarmSentence is
 * built from areaName, conditionText, temperatureText and clockText, and bannerText wraps the
 * sentence of the area first in the tracker's desk order. isoUtc and fromIsoUtc are inverses:
 * fromIsoUtc accepts only text that isoUtc would write back character for character.
 */
#include "AlarmWords.h"

#include <QDateTime>

#include <cmath>

QString AlarmWords::stateText(const AlarmTracker::Area &area)
{
    using State = AlarmTracker::State;
    switch (area.state) {
    case State::Normal:
        return tr("Normal");
    case State::Active:
        return tr("Active");
    case State::ActiveAcknowledged:
        return tr("Active, acknowledged");
    case State::Cleared:
        return tr("Cleared, unacknowledged");
    case State::Unknown:
        // Unknown is the only state whose text depends on the acknowledged flag; the other states
        // carry acknowledgement in the state value itself.
        return area.acknowledged ? tr("Unknown") : tr("Unknown, unacknowledged");
    }
    // Reached only for a value outside the listed cases, which yields an empty string.
    return QString();
}

QString AlarmWords::stateWord(AlarmTracker::State state)
{
    using State = AlarmTracker::State;
    switch (state) {
    case State::Normal:
        return QStringLiteral("normal");
    case State::Active:
    // Both active states give the same fixed word, so acknowledgement does not show in this word.
    case State::ActiveAcknowledged:
        return QStringLiteral("active");
    case State::Cleared:
        return QStringLiteral("cleared");
    case State::Unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

QString AlarmWords::conditionWord(AlarmTracker::Condition condition)
{
    switch (condition) {
    case AlarmTracker::Condition::Over:
        return QStringLiteral("over");
    case AlarmTracker::Condition::Under:
        return QStringLiteral("under");
    case AlarmTracker::Condition::None:
        break;
    }
    return QString();
}

QString AlarmWords::conditionText(AlarmTracker::Condition condition, double threshold)
{
    switch (condition) {
    case AlarmTracker::Condition::Over:
        return tr("over %1").arg(temperatureText(threshold));
    case AlarmTracker::Condition::Under:
        return tr("under %1").arg(temperatureText(threshold));
    case AlarmTracker::Condition::None:
        break;
    }
    return QString();
}

QString AlarmWords::temperatureText(double degrees)
{
    if (std::isnan(degrees))
        return QStringLiteral("-");
    // Fixed notation with one decimal: 134.24 gives "134.2 °C".
    return QStringLiteral("%1 \u00B0C").arg(degrees, 0, 'f', 1);
}

QString AlarmWords::areaName(int area)
{
    return tr("Area %1").arg(area);
}

QString AlarmWords::clockText(int64_t utcMs)
{
    // A negative time means none and gives an empty string rather than a clock.
    if (utcMs < 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toLocalTime().toString(QStringLiteral("hh:mm:ss"));
}

QString AlarmWords::isoUtc(int64_t utcMs)
{
    if (utcMs < 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz'Z'"));
}

int64_t AlarmWords::fromIsoUtc(const QString &text)
{
    // Date and time apart: read as local time, a UTC time could fall into a
    // daylight saving gap.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // Characters 0-9 are the date, 10 is the 'T' and 11-22 the time with milliseconds; the
    // trailing 'Z' is not parsed here but is checked by the round trip below.
    const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("hh:mm:ss.zzz"));
    if (!date.isValid() || !time.isValid())
        return -1;
    const int64_t utcMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // The round trip rejects any text isoUtc would not write exactly: "2026-12-14T14:02:11.123"
    // without the 'Z' parses but fails the comparison, giving -1.
    return utcMs >= 0 && isoUtc(utcMs) == text ? utcMs : -1;
}

QString AlarmWords::alarmSentence(const AlarmTracker::Area &area)
{
    QString text = areaName(area.area);
    const QString condition = conditionText(area.condition, area.threshold);
    if (!condition.isEmpty())
        text += QLatin1Char(' ') + condition;
    text += tr(" - peak %1 since %2").arg(temperatureText(area.peak), clockText(area.raisedUtcMs));
    // Only Cleared and Unknown add a tail; the other states end at the raise time.
    if (area.state == AlarmTracker::State::Cleared)
        text += tr(", cleared %1").arg(clockText(area.clearedUtcMs));
    else if (area.state == AlarmTracker::State::Unknown)
        text += tr(", now unknown");
    return text;
}

QString AlarmWords::bannerText(const AlarmTracker &tracker)
{
    const int waiting = tracker.unacknowledgedCount();
    // Returning here means constFirst is reached only while at least one raise waits.
    if (waiting == 0)
        return QString();
    // The desk's order puts the newest unacknowledged raise first.
    const AlarmTracker::Area &first = tracker.area(tracker.deskOrder().constFirst());
    QString text = tr("ALARM %1").arg(alarmSentence(first));
    // The count excludes the alarm already shown: with 3 waiting the tail is " (2 more)".
    if (waiting > 1)
        text += tr(" (%1 more)").arg(waiting - 1);
    return text;
}

