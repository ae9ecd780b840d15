#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "AlarmTracker.h"
#include "AutomationPayloads.h"

// An area's alarm as the automation interfaces tell it, the same fields on
// D-Bus and over MQTT: state ("normal", "active", "cleared", "unknown"),
// since (UTC ISO 8601 with milliseconds, when the state began; none for
// "normal"), peak (degrees; none when there is no alarm to speak of) and
// acknowledged.

// The desk's area as <prefix>/alarm/<n> tells it.
AlarmTopicState alarmTopicState(const AlarmTracker::Area &area);
// {"state":"active","since":"2026-12-14T14:02:11.123Z","peak":134.2,"acknowledged":false};
// since and peak are null when there are none.
QByteArray alarmJson(const AlarmTracker::Area &area);
// What the topic of an alarm says when the console cannot know it (its
// will, its goodbye): {"state":"unknown","since":null,"peak":null,"acknowledged":false}.
QByteArray unknownAlarmJson();

// D-Bus: {"area": i, "state": s, "since": s, "peak": d, "acknowledged": b};
// since and peak are left out when there are none.
QVariantMap alarmValues(const AlarmTracker::Area &area);
// Every area, area 0 first (the Alarms property, aa{sv}).
QList<QVariantMap> alarmList(const AlarmTracker &tracker);

// ---- acknowledge over MQTT (MqttCommands=true)
// <prefix>/alarm/<n>/ack takes {"since": "<the raise's since, as
// <prefix>/alarm/<n> gives it>", "by": "<user>@<host>"} and acknowledges
// exactly that raise (the rule of D-Bus AcknowledgeRaise);
// <prefix>/alarm/ack_all takes {"by": ...} and acknowledges every area, or
// with "since" only the raises at or before that time.
constexpr int kAlarmAckMaxBytes = 1024;
constexpr int kAlarmAckMaxByChars = 128;
// ackTopicArea's answer for <prefix>/alarm/ack_all.
constexpr int kAlarmAckAll = -1;
// ackTopicArea's answer for a topic that is no acknowledge topic of the prefix.
constexpr int kAlarmAckNone = -2;

struct AlarmAck
{
    int64_t sinceUtcMs = -1;   // -1: not given
    QString by;
    QString error;             // not empty: the payload is refused, and why
};
// The ack payload read; one area's ack needs its since.
AlarmAck parseAlarmAck(const QByteArray &payload, bool sinceRequired);
// The area of an acknowledge topic under prefix (0 ... 9), kAlarmAckAll or kAlarmAckNone.
int ackTopicArea(const QString &prefix, const QByteArray &topic);
// The topics the console subscribes to for them.
QStringList ackTopics(const QString &prefix);
// Who acknowledged, as the journal keeps it: "mqtt <by>".
QString mqttAckSource(const QString &by);

// ---- the camera's event entity
// What happened to an area between two of its topic states: "raised",
// "acknowledged", "cleared" or "unknown"; empty when none of these.
QString alarmEventType(const AlarmTopicState &before, const AlarmTopicState &after);
// <prefix>/event: {"event_type": "raised", "area": 3, "state": "active",
// "since": ..., "peak": ..., "acknowledged": false} (not retained).
QByteArray alarmEventJson(int area, const QString &type, const AlarmTopicState &state);
