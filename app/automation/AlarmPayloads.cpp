#include "AlarmPayloads.h"

#include "AlarmWords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Peaks come in tenths; no float noise past the hundredths.
double rounded(double degrees)
{
    return std::round(degrees * 100.0) / 100.0;
}

// A peak is worth telling while an alarm is on the desk (or was, when the
// state cannot be known now).
bool hasPeak(const AlarmTracker::Area &area)
{
    return !std::isnan(area.peak) && area.raiseCount > 0 && area.state != AlarmTracker::State::Normal;
}

} // namespace

QByteArray alarmJson(const AlarmTracker::Area &area)
{
    const qint64 since = area.sinceUtcMs();
    const QJsonObject message{
        {QStringLiteral("state"), AlarmWords::stateWord(area.state)},
        {QStringLiteral("since"), since >= 0 ? QJsonValue(AlarmWords::isoUtc(since)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("peak"), hasPeak(area) ? QJsonValue(rounded(area.peak)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("acknowledged"), area.acknowledged},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray unknownAlarmJson()
{
    const QJsonObject message{
        {QStringLiteral("state"), QStringLiteral("unknown")},
        {QStringLiteral("since"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("peak"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("acknowledged"), false},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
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
