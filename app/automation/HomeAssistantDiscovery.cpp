/*
 * Turns plain camera and area values into Home Assistant MQTT discovery messages.
 * discoveryMessages first fills a Builder with the device block and node id, then asks it for the
 * fixed entities and, for each known area, either an entity or its removal. Each Builder call
 * appends one topic and payload pair to out, built on the fields that common() shares. An empty
 * payload removes an entity. Nothing is published here.
 */
#include "HomeAssistantDiscovery.h"

#include "AutomationPayloads.h"
#include "CameraAreas.h"
#include "CameraSession.h"
#include "GraphTemperatures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

namespace {

// A temperature sensor goes unavailable once three messages in a row have
// not come (the link is stale or lost, the console stopped), never sooner
// than this.
constexpr int EXPIRE_MISSED_MESSAGES = 3;
// Lower limit in seconds for expire_after, applied whatever the temperature interval.
constexpr int EXPIRE_MIN_S = 10;
constexpr int MS_PER_S = 1000;

// discoveryPrefix, device, node and deviceJson must be set before any entity call, because topic()
// and common() read them.
struct Builder
{
    QString discoveryPrefix;
    DiscoveryDevice device;
    QString node;
    QJsonObject deviceJson;
    QVector<DiscoveryMessage> out;

    QString topic(const QString &component, const QString &object) const
    {
        // Example: prefix "homeassistant", component "sensor", node "sorvik_192_168_0_100" and
        // object "centre_temperature" give
        // "homeassistant/sensor/sorvik_192_168_0_100/centre_temperature/config".
        return QStringLiteral("%1/%2/%3/%4/config").arg(discoveryPrefix, component, node, object);
    }

    QJsonObject common(const QString &object, const QString &name) const
    {
        // unique_id and object_id are both node_object, so the same object on two cameras stays
        // distinct. Every entity points at the same per-device availability topic.
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("unique_id"), node + QLatin1Char('_') + object},
                           {QStringLiteral("object_id"), node + QLatin1Char('_') + object},
                           {QStringLiteral("availability_topic"), device.topicPrefix + QStringLiteral("/availability")},
                           {QStringLiteral("payload_available"), QString::fromLatin1(kAvailabilityOnline)},
                           {QStringLiteral("payload_not_available"), QString::fromLatin1(kAvailabilityOffline)},
                           {QStringLiteral("device"), deviceJson}};
    }

    void add(const QString &component, const QString &object, const QJsonObject &config)
    {
        // The JSON is written in compact form.
        out.push_back({topic(component, object), QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }

    void remove(const QString &component, const QString &object)
    {
        // An empty payload on the config topic is the removal message.
        out.push_back({topic(component, object), QByteArray()});
    }

    void temperature(const QString &object, const QString &name, int index)
    {
        QJsonObject config = common(object, name);
        config.insert(QStringLiteral("state_topic"), device.topicPrefix + QStringLiteral("/temperatures"));
        // Every temperature entity reads the same message and picks its value by array index.
        config.insert(QStringLiteral("value_template"),
                      QStringLiteral("{{ value_json.temperatures[%1] }}").arg(index));
        config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°C"));
        config.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        // Whole seconds, rounded up.
        const qint64 missedMs = qint64(EXPIRE_MISSED_MESSAGES) * qMax(0, device.temperatureIntervalMs);
        config.insert(QStringLiteral("expire_after"),
                      qMax<qint64>(EXPIRE_MIN_S, (missedMs + MS_PER_S - 1) / MS_PER_S));
        add(QStringLiteral("sensor"), object, config);
    }

    template <typename Enum>
    void state(const QString &object, const QString &name, const QString &key)
    {
        QJsonArray options;
        // The options are the enum's key names in declaration order, so Enum must be known to Qt's
        // meta-object system. The value template reads value_json.<key>.
        const QMetaEnum meta = QMetaEnum::fromType<Enum>();
        for (int i = 0; i < meta.keyCount(); ++i)
            options.append(QString::fromLatin1(meta.key(i)));
        QJsonObject config = common(object, name);
        config.insert(QStringLiteral("state_topic"), device.topicPrefix + QStringLiteral("/state"));
        config.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key));
        config.insert(QStringLiteral("device_class"), QStringLiteral("enum"));
        config.insert(QStringLiteral("options"), options);
        config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        add(QStringLiteral("sensor"), object, config);
    }

    void alarm(int area, AreaCondition condition)
    {
        const QString object = QStringLiteral("area%1_alarm").arg(area);
        QJsonObject config = common(object, QStringLiteral("Area %1 alarm").arg(area));
        // The state topic doubles as json_attributes_topic below, so a single alarm message feeds
        // both the on/off state and the attributes.
        config.insert(QStringLiteral("state_topic"), device.topicPrefix + QStringLiteral("/alarm/%1").arg(area));
        // "None" is Home Assistant's word for a state it cannot know: an
        // alarm the console cannot see (link lost, console gone) is shown
        // as unknown, never as off.
        config.insert(QStringLiteral("value_template"),
                      QStringLiteral("{% if value_json.state == 'active' %}ON"
                                     "{% elif value_json.state in ['normal', 'cleared'] %}OFF"
                                     "{% else %}None{% endif %}"));
        config.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        config.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        config.insert(QStringLiteral("device_class"),
                      condition == AreaCondition::Under ? QStringLiteral("cold") : QStringLiteral("heat"));
        // The alarm topic's own words as attributes: state, since, peak, acknowledged.
        config.insert(QStringLiteral("json_attributes_topic"),
                      device.topicPrefix + QStringLiteral("/alarm/%1").arg(area));
        add(QStringLiteral("binary_sensor"), object, config);
    }

    // One event entity per camera: every raise, acknowledge, clear and
    // unknown of any area, from <prefix>/event.
    void events()
    {
        const QString object = QStringLiteral("alarm_events");
        QJsonObject config = common(object, QStringLiteral("Alarm events"));
        config.insert(QStringLiteral("state_topic"), device.topicPrefix + QStringLiteral("/event"));
        QJsonArray types;
        // The event types are taken from kDiscoveryEventTypes, the same list the header exposes.
        for (const char *type : kDiscoveryEventTypes)
            types.append(QString::fromLatin1(type));
        config.insert(QStringLiteral("event_types"), types);
        add(QStringLiteral("event"), object, config);
    }

    // "Acknowledge all" publishes to <prefix>/alarm/ack_all; only where the
    // console takes commands (MqttCommands), removed otherwise.
    void acknowledgeAll()
    {
        const QString object = QStringLiteral("acknowledge_all");
        // Without commands the button is removed, not just skipped, so a button announced earlier
        // disappears.
        if (!device.commands) {
            remove(QStringLiteral("button"), object);
            return;
        }
        QJsonObject config = common(object, QStringLiteral("Acknowledge all"));
        config.insert(QStringLiteral("command_topic"), device.topicPrefix + QStringLiteral("/alarm/ack_all"));
        // Example payload: {"by":"homeassistant"}.
        config.insert(QStringLiteral("payload_press"),
                      QStringLiteral("{\"by\":\"%1\"}").arg(QLatin1String(kDiscoveryAckBy)));
        add(QStringLiteral("button"), object, config);
    }
};

} // namespace

// Replaces each character outside [A-Za-z0-9_-] with '_', one for one, so the length never
// changes. A non-ASCII letter is replaced as well, and an empty prefix gives an empty node id.
QString discoveryNodeId(const QString &topicPrefix)
{
    QString node = topicPrefix;
    for (QChar &c : node) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                          || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                          || c == QLatin1Char('-');
        if (!keep)
            c = QLatin1Char('_');
    }
    return node;
}

QString discoveryStatusTopic(const QString &discoveryPrefix)
{
    return discoveryPrefix + QStringLiteral("/status");
}

QVector<DiscoveryMessage> discoveryMessages(const QString &discoveryPrefix, const DiscoveryDevice &device,
                                            const QVector<RoiRow> &areas)
{
    Builder b;
    b.discoveryPrefix = discoveryPrefix;
    b.device = device;
    b.node = discoveryNodeId(device.topicPrefix);
    b.deviceJson = QJsonObject{{QStringLiteral("identifiers"), QJsonArray{b.node}},
                               {QStringLiteral("name"), device.cameraName.isEmpty()
                                                            ? QStringLiteral("Sorvik %1").arg(device.cameraAddress)
                                                            : device.cameraName},
                               {QStringLiteral("model"), QStringLiteral("Thermal camera")}};
    // Serial, hardware and software versions are added only when known, so the device block grows
    // as the camera reports them.
    if (!device.serialNumber.isEmpty())
        b.deviceJson.insert(QStringLiteral("serial_number"), device.serialNumber);
    if (!device.hardwareVersion.isEmpty())
        b.deviceJson.insert(QStringLiteral("hw_version"), device.hardwareVersion);
    if (!device.consoleVersion.isEmpty())
        b.deviceJson.insert(QStringLiteral("sw_version"), device.consoleVersion);

    // The sensors read the temperatures message's array by index.
    using namespace GraphTemperature;
    b.temperature(QStringLiteral("centre_temperature"), QStringLiteral("Centre temperature"), Centre);
    b.temperature(QStringLiteral("frame_min_temperature"), QStringLiteral("Frame minimum temperature"), FrameMin);
    b.temperature(QStringLiteral("frame_max_temperature"), QStringLiteral("Frame maximum temperature"), FrameMax);
    b.temperature(QStringLiteral("frame_average_temperature"), QStringLiteral("Frame average temperature"),
                  FrameAverage);
    // Link and stream are exposed as enum sensors listing every value the session's state types
    // can take.
    b.state<CameraSession::LinkState>(QStringLiteral("link_state"), QStringLiteral("Link"), QStringLiteral("link"));
    b.state<CameraSession::StreamState>(QStringLiteral("stream_state"), QStringLiteral("Stream"),
                                        QStringLiteral("stream"));
    b.events();
    b.acknowledgeAll();

    // Bounded by both kAreaCount and the rows given. An empty list produces no area messages at
    // all, and rows beyond kAreaCount are ignored.
    for (int area = 0; area < kAreaCount && area < areas.size(); ++area) {
        const RoiRow &row = areas.at(area);
        const QString minObject = QStringLiteral("area%1_min_temperature").arg(area);
        const QString maxObject = QStringLiteral("area%1_max_temperature").arg(area);
        // A disabled area removes both of its temperature sensors.
        if (row.enabled) {
            b.temperature(minObject, QStringLiteral("Area %1 minimum temperature").arg(area), areaMin(area));
            b.temperature(maxObject, QStringLiteral("Area %1 maximum temperature").arg(area), areaMax(area));
        } else {
            b.remove(QStringLiteral("sensor"), minObject);
            b.remove(QStringLiteral("sensor"), maxObject);
        }
        const AreaCondition condition = areaCondition(row.condition);
        // The alarm entity exists only for an enabled area with a condition. A disabled area that
        // still has a condition gets its alarm removed too.
        if (row.enabled && condition != AreaCondition::None)
            b.alarm(area, condition);
        else
            b.remove(QStringLiteral("binary_sensor"), QStringLiteral("area%1_alarm").arg(area));
    }
    return b.out;
}
