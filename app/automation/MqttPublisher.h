#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CameraSession.h"
#include "MqttSettings.h"

class AlarmDesk;
struct mosquitto;

// Publishes the session to an MQTT broker through libmosquitto:
//   <prefix>/state         retained {"link","stream","recording"} on change
//   <prefix>/temperatures  the 26 graph temperatures with a UTC time stamp,
//                          at most once per MqttSettings::temperatureMs
//   <prefix>/alarm/<n>     retained {"acknowledged","peak","since","state"}:
//                          area n on the alarm desk, on every change
// The broker connection, its retries (1 s growing to 30 s) and all network
// traffic run off the GUI thread: libmosquitto's own network thread once a
// first connection attempt got under way, a small starter thread before
// that (libmosquitto's thread does not retry a first attempt that failed at
// once, as against a broker that is down). The GUI thread only queues
// messages, so a broker that is down or slow never holds up the window.
// After each (re)connect the retained topics are published again.
//
// The state topic never outlasts the console: on the way out it is set to
// the state of a console that is gone (link and stream "off", no
// recording), and the same message is the connection's will, which the
// broker publishes should the console vanish without that goodbye. When
// the prefix moves to another camera, the old prefix gets the goodbye and
// the broker is joined again with a will for the new one.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    MqttPublisher(CameraSession *session, const MqttSettings &settings, QObject *parent = nullptr);
    ~MqttPublisher() override;

    bool isStarted() const { return m_mosq != nullptr; }
    bool isBrokerConnected() const { return m_brokerUp.load(); }
    // The prefix the messages go to now (it follows the camera's address).
    QString topicPrefix() const;
    // The alarm desk whose areas alarm/<n> tells.
    void setAlarmDesk(AlarmDesk *desk);

signals:
    void brokerConnectionChanged(bool connected);

private:
    // The libmosquitto client with its will, and its network start; the
    // goodbye and the client's end.
    bool startClient();
    void stopClient();
    // Restarts the client when the prefix has moved; true if it did.
    bool followPrefix();
    static QByteArray goneState();
    void startNetwork();
    static void onConnect(mosquitto *mosq, void *user, int rc);
    static void onDisconnect(mosquitto *mosq, void *user, int rc);
    void brokerUp();
    void brokerDown(int rc);
    void onStatusFrame(const sDataRx &data);
    void publishState(bool force);
    void publishAlarm(int area);
    bool publish(const QString &subtopic, const QByteArray &payload, bool retain);

    CameraSession *m_session;
    MqttSettings m_settings;
    mosquitto *m_mosq = nullptr;
    std::atomic<bool> m_brokerUp{false};
    std::atomic<bool> m_loopStarted{false};
    std::thread m_starter;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    bool m_lostReported = false;
    QByteArray m_lastState;
    // The prefix of the current client's messages and will.
    QString m_clientPrefix;
    // Counts clients, so that a queued callback of an ended one is dropped.
    std::atomic<int> m_generation{0};
    AlarmDesk *m_desk = nullptr;
    QElapsedTimer m_temperatureClock;
};
