#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

#include "AlarmEdges.h"
#include "AutomationPayloads.h"
#include "CameraSession.h"
#include "HomeAssistantDiscovery.h"
#include "MqttNetwork.h"
#include "MqttSettings.h"
#include "RoiRow.h"

class AlarmDesk;

// Publishes the session to an MQTT broker (plain or TLS) through libmosquitto:
//   <prefix>/state         retained {"link","stream","recording"} on change
//   <prefix>/availability  retained "online" while connected
//   <prefix>/temperatures  the 26 graph temperatures with a UTC time stamp,
//                          at most once per MqttSettings::temperatureMs
//   <prefix>/alarm/<n>     retained {"state","since","peak","acknowledged"}
//   <prefix>/camera        retained {"name","address","rtsp","frame","areas",
//                          "version"} (cameraJson), again on each change
//   <prefix>/event         {"event_type", "area", the alarm's fields} for each
//                          raise, acknowledge, clear and unknown
// With MqttSettings::commands it takes acknowledges from
// <prefix>/alarm/<n>/ack and <prefix>/alarm/ack_all (parseAlarmAck): exactly
// the raise the payload names, journalled as "mqtt <by>"; anything else is
// refused with one log line and changes nothing.
// and, with MqttSettings::discovery, Home Assistant's discovery configs
// (published again when Home Assistant says "online" on its status topic).
// After each (re)connect the retained topics are published again.
//
// The network runs in MqttNetwork, on a thread of its own; the GUI thread
// only queues messages, so a broker that is down, slow or gone quiet never
// holds up the window, a camera change or the end of the program.
//
// Nothing retained outlasts the console: availability, state and every
// alarm topic have a will each ("offline", the state of a console that is
// gone, "unknown"), which the broker publishes should the console vanish;
// on the way out the console publishes the same itself. The availability
// will sits on the connection that publishes everything, so availability
// says "offline" whenever the alarm topics cannot be kept true, even while
// the side connections that only hold wills stay up. When the
// prefix moves to another camera, the old prefix gets those goodbyes in the
// background while a new set of connections with wills for the new prefix
// starts.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    // The most quitting waits for the broker to confirm the goodbyes; a
    // broker that does not gets the wills instead.
    static constexpr int QUIT_GRACE_MS = 1000;
    // The same for the old prefix after a camera change, in the background.
    static constexpr int MOVE_GRACE_MS = 5000;

    MqttPublisher(CameraSession *session, const MqttSettings &settings, QObject *parent = nullptr);
    ~MqttPublisher() override;

    bool isStarted() const { return m_network != nullptr; }
    bool isBrokerConnected() const { return m_network && m_network->isUp(); }
    // The prefix the messages go to now (it follows the camera's address).
    QString topicPrefix() const;
    // The client id base of the current connections ("sorvik-<12 hex>").
    QByteArray clientIdBase() const { return m_clientIdBase; }

    // The area rows the console knows (areas 0 ... 9: enabled, condition
    // 1 over / 2 under); the discovery's area entities follow them. The
    // publisher also learns them from the frames (enable bits in every
    // frame, conditions from the region read-back).
    void setAreaRows(const QVector<RoiRow> &areas);

    // One area's alarm, retained under <prefix>/alarm/<area>, and sent
    // again after each reconnect. Until the alarm desk feeds it, the
    // publisher feeds it from the frames' alarm bits (active/normal, unknown
    // while the link is not live).
    void publishAlarm(int area, const AlarmTopicState &alarm);
    // From here on the alarm topics tell the desk's areas (debounced, with
    // acknowledgement, since and peak) instead of the frames' bits.
    void setAlarmDesk(AlarmDesk *desk);

    // What each retained topic says once the console is gone: its wills and
    // goodbyes, in the order of MqttNetwork::Config::wills (availability,
    // which the main connection carries with the alarm topics, then state,
    // alarm 0 ... 9).
    static QVector<MqttNetwork::Message> farewells(const QString &prefix);

signals:
    void brokerConnectionChanged(bool connected);

private:
    void startNetwork();
    // Hands the current connections their goodbyes and lets them end on
    // their own within graceMs.
    void retireNetwork(int graceMs);
    // Restarts the connections when the prefix has moved; true if it did.
    bool followPrefix();
    void onNetworkEvent(const MqttNetwork::Event &event);
    void onStatusFrame(const sDataRx &data);
    // Without a desk: active/normal from the frames' alarm bits.
    void publishFrameAlarms(const sDataRx &data, const QDateTime &now);
    void onLinkState(CameraSession::LinkState state);
    void learnAreas(const sDataRx &data);
    void publishState(bool force);
    void publishDiscovery();
    void publishCamera(bool force);
    // A message on an acknowledge topic (area 0 ... 9 or kAlarmAckAll).
    void onAcknowledge(int area, const QByteArray &topic, const QByteArray &payload);
    bool publish(const QString &subtopic, const QByteArray &payload, bool retain);
    QString shownBroker() const;

    CameraSession *m_session;
    MqttSettings m_settings;
    std::unique_ptr<MqttNetwork> m_network;
    // Connections of earlier prefixes still saying goodbye.
    std::vector<std::unique_ptr<MqttNetwork>> m_leaving;
    // The prefix of the current connections' messages and wills.
    QString m_clientPrefix;
    QByteArray m_clientIdBase;
    // Counts connection sets, so that a queued event of an ended one is dropped.
    int m_generation = 0;
    bool m_up = false;
    // A failure was told since the last connect: one line until the next.
    bool m_lostReported = false;
    QByteArray m_lastState;
    QByteArray m_lastCamera;

    AlarmEdges m_alarms;
    QPointer<AlarmDesk> m_desk;
    std::array<AlarmTopicState, kAreaCount> m_alarmStates{};

    std::array<RoiRow, kAreaCount> m_areas{};
    std::array<bool, kAreaCount> m_areaReadBack{};
    bool m_areasKnown = false;
    DiscoveryDevice m_device;
    quint16 m_serialWord = 0;     // the frames' S/N and H/W words behind m_device
    quint16 m_hardwareWord = 0;

    QElapsedTimer m_temperatureClock;
};
