#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include "RoiRow.h"

// Home Assistant's MQTT discovery for one camera: the retained config
// messages under <discovery prefix>/<component>/<node>/<object>/config that
// let Home Assistant (or any client following its convention) find the
// console's values without hand-written configuration. Plain values in,
// messages out; the publisher sends them.
//
// One device per camera (node = the topic prefix with every character
// outside [A-Za-z0-9_-] made '_', so "sorvik/192.168.0.100" gives
// "sorvik_192_168_0_100"), with:
// - sensors for the centre and the frame's minimum, maximum and average
//   temperature, and for each enabled area's minimum and maximum (°C,
//   device class temperature, state class measurement), read from
//   <prefix>/temperatures, and shown unavailable once three temperature
//   messages in a row have not come (expire_after, at least 10 s);
// - a binary sensor per enabled area with an alarm condition, read from
//   <prefix>/alarm/<n>'s "state" ("active" on, "normal"/"cleared" off,
//   anything else unknown), device class heat ("Over") or cold ("Under"),
//   with that topic's state, since, peak and acknowledged as attributes;
// - the link and stream states from <prefix>/state;
// - one event entity for the camera's alarms (<prefix>/event, the types
//   raised, acknowledged, cleared, unknown);
// - with MqttCommands a button "Acknowledge all" (<prefix>/alarm/ack_all),
//   removed without.
// Each names <prefix>/availability. The area entities of disabled areas (and
// alarms of areas without a condition) get an empty retained payload, which
// removes them.
struct DiscoveryDevice
{
    QString topicPrefix;       // "sorvik/192.168.0.100"
    QString cameraAddress;     // "192.168.0.100"
    QString serialNumber;      // the camera's, empty until a status frame told it
    QString hardwareVersion;   // the camera's, empty until known
    QString consoleVersion;    // this program's
    // The least time between two temperature messages (MqttTemperatureMs).
    int temperatureIntervalMs = 1000;
    QString cameraName;        // CameraName; empty: "Sorvik <address>"
    bool commands = false;     // MqttCommands: the acknowledge button
};

// The event entity's types, as <prefix>/event's "event_type" says them.
constexpr const char *kDiscoveryEventTypes[] = {"raised", "acknowledged", "cleared", "unknown"};
// Who the journal names for Home Assistant's "Acknowledge all".
constexpr const char *kDiscoveryAckBy = "homeassistant";

struct DiscoveryMessage
{
    QString topic;
    QByteArray payload;   // empty: remove the entity
};

// The node id (see above) of a topic prefix.
QString discoveryNodeId(const QString &topicPrefix);
// The topic Home Assistant announces itself on ("online" after a start).
QString discoveryStatusTopic(const QString &discoveryPrefix);

// The device's configs. areas: rows 0 ... 9 as the console knows them; an
// empty list leaves the area entities out (neither added nor removed) until
// the rows are known.
QVector<DiscoveryMessage> discoveryMessages(const QString &discoveryPrefix, const DiscoveryDevice &device,
                                            const QVector<RoiRow> &areas);
