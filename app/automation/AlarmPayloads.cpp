#include "AlarmPayloads.h"

#include "AlarmWords.h"

#include <QDateTime>

#include <cmath>

namespace {

// Peaks come in tenths; no float noise past the hundredths.
double rounded(double degrees)
{
    return std::round(degrees * 100.0) / 100.0;
}

// A peak is worth telling while an alarm is on the desk: raised, or cleared
// and not yet acknowledged (also when the state cannot be known now). An
// alarm that was over and acknowledged before the link went has none.
bool hasPeak(const AlarmTracker::Area &area)
{
    if (std::isnan(area.peak) || area.raiseCount == 0 || area.state == AlarmTracker::State::Normal)
        return false;
    return area.state != AlarmTracker::State::Unknown || area.raised || !area.acknowledged;
}

} // namespace

AlarmTopicState alarmTopicState(const AlarmTracker::Area &area)
{
    AlarmTopicState topic;
    switch (area.state) {
    case AlarmTracker::State::Normal:
        topic.state = AlarmTopicState::Normal;
        break;
    case AlarmTracker::State::Active:
    case AlarmTracker::State::ActiveAcknowledged:
        topic.state = AlarmTopicState::Active;
        break;
    case AlarmTracker::State::Cleared:
        topic.state = AlarmTopicState::Cleared;
        break;
    case AlarmTracker::State::Unknown:
        topic.state = AlarmTopicState::Unknown;
        break;
    }
    if (area.sinceUtcMs() >= 0)
        topic.since = QDateTime::fromMSecsSinceEpoch(area.sinceUtcMs(), Qt::UTC);
    if (hasPeak(area))
        topic.peak = rounded(area.peak);
    topic.acknowledged = area.acknowledged;
    return topic;
}

QByteArray alarmJson(const AlarmTracker::Area &area)
{
    return alarmJson(alarmTopicState(area));
}

QByteArray unknownAlarmJson()
{
    return alarmJson(AlarmTopicState());
}

QVariantMap alarmValues(const AlarmTracker::Area &area)
{
    QVariantMap values{
        {QStringLiteral("area"), area.area},
        {QStringLiteral("state"), AlarmWords::stateWord(area.state)},
        {QStringLiteral("acknowledged"), area.acknowledged},
    };
    if (area.sinceUtcMs() >= 0)
        values.insert(QStringLiteral("since"), AlarmWords::isoUtc(area.sinceUtcMs()));
    if (hasPeak(area))
        values.insert(QStringLiteral("peak"), rounded(area.peak));
    return values;
}

QList<QVariantMap> alarmList(const AlarmTracker &tracker)
{
    QList<QVariantMap> list;
    for (const AlarmTracker::Area &area : tracker.areas())
        list.append(alarmValues(area));
    return list;
}
