#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <array>
#include <optional>

#include "CameraSession.h"
#include "RoiRow.h"
#include "StatusDecoding.h"

// What the automation interfaces say about the session, as plain values:
// the same words on D-Bus and in the MQTT messages, and no transport in here.

// The enumerator's name: "Off", "Live", "Playing", "NotFound", ...
QString linkStateName(CameraSession::LinkState state);
QString streamStateName(CameraSession::StreamState state);

// The status table's values keyed by its row names ("Frame Max Temp", ...):
// numbers where the table shows a number, text otherwise. Rows the table
// never fills are left out.
QVariantMap statusValues(const sDataRx &data);

// {"link":"Live","recording":"/path/or empty","stream":"Playing"}
QByteArray stateJson(CameraSession::LinkState link, CameraSession::StreamState stream, const QString &recording);

// {"time":"2026-12-14T04:05:06.789Z","temperatures":[26 numbers]}: the graph
// values in series order (centre; frame min, max, average; area 0 min, max,
// ... area 9 max; colour bar min, max), time in UTC with milliseconds.
QByteArray temperaturesJson(const std::array<double, kGraphValueCount> &values, const QDateTime &time);

// One area's alarm as <prefix>/alarm/<n> carries it (retained):
// {"state":"active","since":"2026-12-14T14:02:11.123Z","peak":134.2,"acknowledged":false}
// state: "normal", "active", "cleared" or "unknown"; since: UTC with
// milliseconds, or null; peak: degrees, or null.
struct AlarmTopicState
{
    enum State { Normal, Active, Cleared, Unknown };
    State state = Unknown;
    QDateTime since;               // invalid: null
    std::optional<double> peak;    // none: null
    bool acknowledged = false;
};
QString alarmStateName(AlarmTopicState::State state);
// Keys in the order above.
QByteArray alarmJson(const AlarmTopicState &alarm);

// <prefix>/availability: "online" while the console publishes, "offline"
// (its goodbye and the broker's will) once it is gone.
constexpr const char *kAvailabilityOnline = "online";
constexpr const char *kAvailabilityOffline = "offline";

// <prefix>/camera (retained, published again whenever any of it changes):
// {"name": "Bunker east", "address": "192.168.0.100",
//  "rtsp": "rtsp://192.168.0.100/cam0_0" (never with the login),
//  "frame": [640, 480],
//  "areas": [{"area": 0, "name": "Area 0", "condition": "over", "threshold": 120.5, "enabled": true}, ...],
//  "version": "<the console's version>"}
// condition: "over", "under" or "none"; areas: empty until the console knows them.
struct CameraTopic
{
    QString name;      // CameraName, the address when not set
    QString address;
    QString rtsp;
    int width = 0;
    int height = 0;
    QVector<RoiRow> areas;
    QString version;
    bool commands = false;   // MqttCommands: acknowledgements taken on the ack topics
    int keepAliveS = 0;      // the console says something at least this often (0: not said)
};
QByteArray cameraJson(const CameraTopic &camera);
