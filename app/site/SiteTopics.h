#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <optional>

#include "AutomationPayloads.h"
#include "CameraAreas.h"
#include "GraphTemperatures.h"

// The consoles' MQTT topics as the site view reads them, and the
// acknowledgements it writes back. Plain values: no network in here.
//
// A console publishes under its prefix (any number of levels, "sorvik/<address>"
// unless MqttTopic says otherwise):
//   <prefix>/camera        retained {"name","address","rtsp","frame":[w,h],
//                          "areas":[{"area","name","condition","threshold","enabled"}],
//                          "version","commands","keepalive"}
//   <prefix>/state         retained {"link","stream","recording"}
//   <prefix>/availability  retained "online" / "offline"
//   <prefix>/temperatures  {"time","temperatures":[26 numbers]}
//   <prefix>/alarm/<n>     retained {"state","since","peak","acknowledged"[,"by"]}
// and, where it takes commands (MqttCommands), reads
//   <prefix>/alarm/<n>/ack {"since":<the area's since as given>,"by":"user@host"}
//   <prefix>/alarm/ack_all {"by":"user@host"}
namespace SiteTopics {

// Payloads over this are ignored whole (a console never sends one).
constexpr int kMaxPayloadBytes = 1024;
// The camera description names ten areas, so it may be longer.
constexpr int kMaxCameraPayloadBytes = 8192;

enum class Kind { None, Camera, State, Availability, Temperatures, Alarm };

// A topic split into the console's prefix and what the topic is.
struct Topic
{
    Kind kind = Kind::None;
    QString prefix;
    int area = -1;   // Alarm: 0 ... 9
};
// Kind::None for any topic a console does not publish (the acknowledgement
// topics, Home Assistant's, other devices').
Topic parseTopic(const QByteArray &topic);

struct AreaDescription
{
    int area = 0;
    QString name;
    AreaCondition condition = AreaCondition::None;
    double threshold = 0.0;
    bool enabled = false;
};

struct CameraDescription
{
    QString name;
    QString address;
    QString rtsp;
    QSize frame;
    QVector<AreaDescription> areas;
    QString version;
    // The console takes acknowledgements over MQTT (MqttCommands=true).
    bool commands = false;
    // How often at most the console stays silent, in ms (0: not said).
    int64_t keepAliveMs = 0;
};

struct LinkState
{
    QString link;     // "Live", "Off", ... (CameraSession's names)
    QString stream;   // "Playing", "Off", ...
    QString recording;
};

struct Temperatures
{
    std::array<double, kGraphValueCount> values{};
};

// An alarm topic as read: the console's words plus the since text exactly
// as it came (the acknowledgement echoes it).
struct AlarmState
{
    AlarmTopicState::State state = AlarmTopicState::Unknown;
    QString sinceText;           // empty: null
    int64_t sinceUtcMs = -1;
    std::optional<double> peak;
    bool acknowledged = false;
    QString by;                  // who acknowledged, where the console says
};

// Each returns nothing for a payload that is not such a message (not JSON,
// a field of the wrong type, a state word the console never writes, an
// area outside 0 ... 9, an over-long payload); *error then says why.
std::optional<CameraDescription> parseCamera(const QByteArray &payload, QString *error);
std::optional<LinkState> parseState(const QByteArray &payload, QString *error);
// true: "online", false: "offline".
std::optional<bool> parseAvailability(const QByteArray &payload, QString *error);
std::optional<Temperatures> parseTemperatures(const QByteArray &payload, QString *error);
std::optional<AlarmState> parseAlarm(const QByteArray &payload, QString *error);

struct Message
{
    QByteArray topic;
    QByteArray payload;
};
// {"since":"2026-12-14T14:02:11.123Z","by":"anna@desk1"} to <prefix>/alarm/<n>/ack
Message ackMessage(const QString &prefix, int area, const QString &sinceText, const QString &by);
// {"by":"anna@desk1"} to <prefix>/alarm/ack_all
Message ackAllMessage(const QString &prefix, const QString &by);

} // namespace SiteTopics
