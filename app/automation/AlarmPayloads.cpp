/*
 * Turns an AlarmTracker area into what the automation interfaces report: the topic state and its
 * JSON, and the D-Bus map and list. It also reads MQTT acknowledge payloads and topics, and names
 * the event between two topic states. hasPeak decides whether a peak is reported, for both the
 * MQTT and the D-Bus forms. The JSON text itself comes from the AlarmTopicState writer in
 * AutomationPayloads, so both alarm topics and events share one key order and one rounding.
 */
#include "AlarmPayloads.h"

#include "AlarmWords.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// Peaks come in tenths; no float noise past the hundredths.
double rounded(double degrees)
{
    // Example: 134.2000001 becomes 13420.00001, rounds to 13420 and divides back to 134.2.
    return std::round(degrees * 100.0) / 100.0;
}

// A peak is worth telling while an alarm is on the desk: raised, or cleared
// and not yet acknowledged (also when the state cannot be known now). An
// alarm that was over and acknowledged before the link went has none.
bool hasPeak(const AlarmTracker::Area &area)
{
    // A NaN peak, an area never raised, or one back to normal reports no peak whatever else holds.
    if (std::isnan(area.peak) || area.raiseCount == 0 || area.state == AlarmTracker::State::Normal)
        return false;
    // Active, ActiveAcknowledged and Cleared keep their peak. Unknown keeps it only if the area
    // was still raised or still waits for an acknowledgement.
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
    // Both active states become "active"; whether it was acknowledged travels separately in the
    // acknowledged field.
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
    // A negative sinceUtcMs means no start time, so since stays invalid and is written as null.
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
    // Unlike the MQTT text, which writes null, the D-Bus map leaves since and peak out altogether.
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

// ---------------------------------------------------------------- acknowledge over MQTT

AlarmAck parseAlarmAck(const QByteArray &payload, bool sinceRequired)
{
    AlarmAck ack;
    // The size is checked before parsing, so a payload over kAlarmAckMaxBytes is never handed to
    // the JSON parser.
    if (payload.size() > kAlarmAckMaxBytes) {
        ack.error = QStringLiteral("%1 bytes, more than %2").arg(payload.size()).arg(kAlarmAckMaxBytes);
        return ack;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parseError);
    // A parse error and valid JSON that is not an object (an array, a number) are both refused,
    // each with its own message.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        ack.error = parseError.error != QJsonParseError::NoError
                        ? QStringLiteral("not JSON (%1)").arg(parseError.errorString())
                        : QStringLiteral("not a JSON object");
        return ack;
    }
    const QJsonObject object = doc.object();
    const QJsonValue by = object.value(QLatin1String("by"));
    // "by" must be a string with something left after trimming; a number or "   " is refused.
    if (!by.isString() || by.toString().trimmed().isEmpty()) {
        ack.error = QStringLiteral("no \"by\" text naming who acknowledges");
        return ack;
    }
    const QString byText = by.toString().trimmed();
    // Printability is checked on the trimmed text, so an inner tab or newline refuses the payload.
    const bool printable = std::all_of(byText.cbegin(), byText.cend(), [](QChar c) { return c.isPrint(); });
    if (byText.size() > kAlarmAckMaxByChars || !printable) {
        ack.error = QStringLiteral("\"by\" is not a name of at most %1 printable characters").arg(kAlarmAckMaxByChars);
        return ack;
    }
    const QJsonValue since = object.value(QLatin1String("since"));
    // A missing "since" and a JSON null are treated alike; they are only an error when the caller
    // needs one raise named.
    if (since.isUndefined() || since.isNull()) {
        if (sinceRequired) {
            ack.error = QStringLiteral("no \"since\" naming the raise");
            return ack;
        }
    } else {
        // A "since" that is not a string, such as a number, is set to -1 so it fails the same
        // negative check as a string fromIsoUtc rejects.
        ack.sinceUtcMs = since.isString() ? AlarmWords::fromIsoUtc(since.toString()) : -1;
        if (ack.sinceUtcMs < 0) {
            // The message shows the expected format by formatting epoch zero.
            ack.error = QStringLiteral("\"since\" is not a time as the alarm topic gives it, like %1")
                            .arg(AlarmWords::isoUtc(0));
            return ack;
        }
    }
    // by is filled only on success, so a refused ack has an empty by and a non-empty error.
    ack.by = byText;
    return ack;
}

int ackTopicArea(const QString &prefix, const QByteArray &topic)
{
    const QString text = QString::fromUtf8(topic);
    const QString base = prefix + QStringLiteral("/alarm/");
    // The prefix comparison is exact and case-sensitive.
    if (!text.startsWith(base))
        return kAlarmAckNone;
    const QString rest = text.mid(base.size());
    if (rest == QLatin1String("ack_all"))
        return kAlarmAckAll;
    if (!rest.endsWith(QLatin1String("/ack")))
        return kAlarmAckNone;
    // chopped(4) drops "/ack": "3/ack" gives "3", while "a/b/ack" gives "a/b", which toInt
    // refuses.
    const QString number = rest.chopped(4);
    bool ok = false;
    const int area = number.toInt(&ok);
    // Only the topic's own spelling ("3", never "03" or "+3").
    if (!ok || area < 0 || area >= kAreaCount || QString::number(area) != number)
        return kAlarmAckNone;
    return area;
}

QStringList ackTopics(const QString &prefix)
{
    // The "+" wildcard matches any single level, so "x/ack" also arrives; ackTopicArea then
    // refuses it.
    return {prefix + QStringLiteral("/alarm/+/ack"), prefix + QStringLiteral("/alarm/ack_all")};
}

QString mqttAckSource(const QString &by)
{
    return QStringLiteral("mqtt ") + by;
}

// ---------------------------------------------------------------- events

QString alarmEventType(const AlarmTopicState &before, const AlarmTopicState &after)
{
    // Becoming unknown is reported once; unknown to unknown reports nothing.
    if (after.state == AlarmTopicState::Unknown)
        return before.state == AlarmTopicState::Unknown ? QString() : QStringLiteral("unknown");
    // A new raise is a move into Active or a changed since while Active. Coming back from Unknown
    // with the same valid since is the same raise seen again, so it is not reported twice.
    if (after.state == AlarmTopicState::Active
        && (before.state != AlarmTopicState::Active || before.since != after.since)
        && !(before.state == AlarmTopicState::Unknown && before.since.isValid() && before.since == after.since))
        return QStringLiteral("raised");
    // These checks run in order, so an unacknowledged Active that turns Cleared and acknowledged
    // together reports "cleared", not "acknowledged".
    if ((after.state == AlarmTopicState::Cleared || after.state == AlarmTopicState::Normal)
        && before.state == AlarmTopicState::Active)
        return QStringLiteral("cleared");
    // An acknowledged alarm that had cleared leaves the desk: normal again.
    const bool waited = (before.state == AlarmTopicState::Active || before.state == AlarmTopicState::Cleared)
                        && !before.acknowledged;
    const bool clearedLeft = before.state == AlarmTopicState::Cleared && after.state == AlarmTopicState::Normal;
    // Example: Cleared and unacknowledged turning Normal still reports "acknowledged", because
    // only an acknowledgement takes a cleared alarm off the desk.
    if (waited && (after.acknowledged || clearedLeft))
        return QStringLiteral("acknowledged");
    return QString();
}

QByteArray alarmEventJson(int area, const QString &type, const AlarmTopicState &state)
{
    // The topic JSON is parsed back into an object to add the event fields; QJsonObject sorts its
    // keys, so the event does not keep the topic's key order.
    QJsonObject object = QJsonDocument::fromJson(alarmJson(state)).object();
    object.insert(QStringLiteral("event_type"), type);
    object.insert(QStringLiteral("area"), area);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
