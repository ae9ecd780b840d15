#pragma once

#include <QByteArray>
#include <QList>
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
