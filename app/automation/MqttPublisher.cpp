#include "MqttPublisher.h"

#include "AlarmDesk.h"
#include "AlarmPayloads.h"
#include "AutomationPayloads.h"
#include "StatusDecoding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcMqtt, "sorvik.mqtt")
// Every message sent: off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcMqttMessages, "sorvik.mqtt.messages", QtWarningMsg)

namespace {

constexpr int KEEPALIVE_S = 30;
constexpr unsigned RECONNECT_MIN_S = 1;
constexpr unsigned RECONNECT_MAX_S = 30;
constexpr int QOS = 0;
constexpr int RETAINED_QOS = 1;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString brokerText(const MqttSettings &s)
{
    return s.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(s.host).arg(s.port)
                                             : QStringLiteral("%1:%2").arg(s.host).arg(s.port);
}

} // namespace

MqttPublisher::MqttPublisher(CameraSession *session, const MqttSettings &settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings)
{
    initLibrary();
    if (!startClient())
        return;

    connect(m_session, &CameraSession::statusFrame, this, [this](const sDataRx &data, bool) { onStatusFrame(data); });
    connect(m_session, &CameraSession::linkStateChanged, this, [this] { publishState(false); });
    connect(m_session, &CameraSession::streamStateChanged, this, [this] { publishState(false); });
    connect(m_session, &CameraSession::recordingChanged, this, [this] { publishState(false); });
}

MqttPublisher::~MqttPublisher()
{
    stopClient();
}

QByteArray MqttPublisher::goneState()
{
    return stateJson(CameraSession::LinkState::Off, CameraSession::StreamState::Off, QString());
}

bool MqttPublisher::startClient()
{
    const QByteArray clientId = QStringLiteral("sorvik-console-%1").arg(QCoreApplication::applicationPid()).toUtf8();
    m_mosq = mosquitto_new(clientId.constData(), true, this);
    if (!m_mosq) {
        m_session->log(tr("MQTT - client could not be created"), true);
        return false;
    }
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  m_settings.password.isEmpty() ? nullptr : password.constData());
    }
    // The broker's will for us: should the connection end without our
    // goodbye (the console crashed, was killed or lost the network), the
    // broker itself retains the state of a console that is gone. A retained
    // "live" would otherwise outlast the console for good.
    m_clientPrefix = topicPrefix();
    const QByteArray willTopic = (m_clientPrefix + QStringLiteral("/state")).toUtf8();
    const QByteArray gone = goneState();
    const int will = mosquitto_will_set(m_mosq, willTopic.constData(), gone.size(), gone.constData(), RETAINED_QOS, true);
    if (will != MOSQ_ERR_SUCCESS)
        qCWarning(lcMqtt) << "no will on" << willTopic << ":" << mosquitto_strerror(will);
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_reconnect_delay_set(m_mosq, RECONNECT_MIN_S, RECONNECT_MAX_S, true);

    m_stopping = false;
    m_loopStarted = false;
    m_brokerUp = false;
    m_lostReported = false;
    m_lastState.clear();
    m_starter = std::thread([this] { startNetwork(); });
    m_session->log(tr("MQTT - publishing to %1 under %2").arg(brokerText(m_settings), m_clientPrefix), false);
    return true;
}

void MqttPublisher::stopClient()
{
    if (!m_mosq)
        return;
    // Our goodbye says what the will would have said; a clean disconnect
    // makes the broker drop the will.
    publish(QStringLiteral("state"), goneState(), true);
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopWake.notify_all();
    if (m_starter.joinable())
        m_starter.join();
    mosquitto_disconnect(m_mosq);
    // The network thread ends with the disconnect (or out of a retry wait).
    if (m_loopStarted)
        mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_brokerUp = false;
    // Callbacks the old client queued and the GUI thread has not run yet
    // belong to a connection that is gone.
    ++m_generation;
}

bool MqttPublisher::followPrefix()
{
    if (!m_mosq || topicPrefix() == m_clientPrefix)
        return false;
    // Another camera, another prefix: the old prefix is left saying the
    // console is gone from it, and the broker is joined again with a will
    // for the new one (a will is fixed for the life of a connection).
    stopClient();
    startClient();
    return true;
}

// On the starter thread: the first connection attempt, repeated with the
// same back-off as the network thread's until it gets under way, then
// libmosquitto's network thread takes over for good.
void MqttPublisher::startNetwork()
{
    const QByteArray host = m_settings.host.toUtf8();
    unsigned delay = RECONNECT_MIN_S;
    bool reported = false;
    for (;;) {
        const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, KEEPALIVE_S);
        if (rc == MOSQ_ERR_SUCCESS)
            break;
        if (!reported) {
            reported = true;
            const QString reason = QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc));
            QMetaObject::invokeMethod(
                this, [this, reason] {
                    m_session->log(tr("MQTT - %1 not reachable (%2) - retrying").arg(brokerText(m_settings), reason),
                                   true);
                },
                Qt::QueuedConnection);
        }
        std::unique_lock<std::mutex> lock(m_stopMutex);
        if (m_stopWake.wait_for(lock, std::chrono::seconds(delay), [this] { return m_stopping; }))
            return;
        delay = std::min(delay * 2, RECONNECT_MAX_S);
    }
    const int loop = mosquitto_loop_start(m_mosq);
    if (loop != MOSQ_ERR_SUCCESS) {
        const QString reason = QString::fromUtf8(mosquitto_strerror(loop));
        QMetaObject::invokeMethod(
            this, [this, reason] { m_session->log(tr("MQTT - network thread not started: ") + reason, true); },
            Qt::QueuedConnection);
        return;
    }
    m_loopStarted = true;
}

QString MqttPublisher::topicPrefix() const
{
    QString address = m_session->address();
    if (address.isEmpty())
        address = m_session->camera().address;
    if (address.trimmed().isEmpty() && m_settings.topic.isEmpty())
        address = QStringLiteral("unconnected");
    return m_settings.topicPrefix(address);
}

// ---------------------------------------------------------------- network thread

void MqttPublisher::onConnect(mosquitto *, void *user, int rc)
{
    auto *self = static_cast<MqttPublisher *>(user);
    const int generation = self->m_generation;
    if (rc == 0) {
        self->m_brokerUp = true;
        QMetaObject::invokeMethod(
            self, [self, generation] { if (generation == self->m_generation) self->brokerUp(); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            self, [self, generation, rc] { if (generation == self->m_generation) self->brokerDown(rc); },
            Qt::QueuedConnection);
    }
}

void MqttPublisher::onDisconnect(mosquitto *, void *user, int rc)
{
    auto *self = static_cast<MqttPublisher *>(user);
    const int generation = self->m_generation;
    self->m_brokerUp = false;
    if (rc != 0)   // 0: our own disconnect on the way out
        QMetaObject::invokeMethod(
            self, [self, generation, rc] { if (generation == self->m_generation) self->brokerDown(-rc); },
            Qt::QueuedConnection);
}

// ---------------------------------------------------------------- GUI thread

void MqttPublisher::brokerUp()
{
    m_lostReported = false;
    m_session->log(tr("MQTT - connected to ") + brokerText(m_settings), false);
    // Retained topics may be missing (a new broker) or old (our own absence).
    publishState(true);
    for (int area = 0; area < AlarmTracker::AreaCount; ++area)
        publishAlarm(area);
    emit brokerConnectionChanged(true);
}

// rc > 0: the broker's CONNACK refusal; rc < 0: the connection ended.
void MqttPublisher::brokerDown(int rc)
{
    if (m_lostReported)
        return;
    m_lostReported = true;
    QString reason;
    if (rc > 0)
        reason = QString::fromUtf8(mosquitto_connack_string(rc));
    else
        reason = QString::fromUtf8(mosquitto_strerror(-rc));
    m_session->log(tr("MQTT - %1 lost (%2) - retrying").arg(brokerText(m_settings), reason), true);
    emit brokerConnectionChanged(false);
}

void MqttPublisher::onStatusFrame(const sDataRx &data)
{
    // The prefix is followed on state changes alone: a Connect, the only
    // thing that moves it, always changes the link state too.
    if (m_temperatureClock.isValid() && m_temperatureClock.elapsed() < m_settings.temperatureMs)
        return;
    if (!m_brokerUp)
        return;   // nothing to catch up: temperatures are only worth it fresh
    m_temperatureClock.start();
    publish(QStringLiteral("temperatures"),
            temperaturesJson(graphTemperatures(data), QDateTime::currentDateTimeUtc()), false);
}

void MqttPublisher::publishState(bool force)
{
    if (followPrefix())
        return;   // the new connection publishes the state once it is up
    const QByteArray state = stateJson(m_session->linkState(), m_session->streamState(), m_session->recordingPath());
    if (!force && state == m_lastState)
        return;
    if (publish(QStringLiteral("state"), state, true))
        m_lastState = state;
}

void MqttPublisher::setAlarmDesk(AlarmDesk *desk)
{
    if (m_desk)
        disconnect(m_desk, nullptr, this, nullptr);
    m_desk = desk;
    if (!m_desk)
        return;
    connect(m_desk, &AlarmDesk::areaStateChanged, this, &MqttPublisher::publishAlarm);
    for (int area = 0; area < AlarmTracker::AreaCount; ++area)
        publishAlarm(area);
}

// The desk's word on the area, retained: "unknown" included, so a
// subscriber never reads a stale "active" or "normal".
void MqttPublisher::publishAlarm(int area)
{
    if (m_desk)
        publish(QStringLiteral("alarm/%1").arg(area), alarmJson(m_desk->area(area)), true);
}

bool MqttPublisher::publish(const QString &subtopic, const QByteArray &payload, bool retain)
{
    if (!m_mosq || !m_brokerUp)
        return false;   // the retained topics go out again on the next connect
    const QByteArray topic = (m_clientPrefix + QLatin1Char('/') + subtopic).toUtf8();
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.constData(), payload.size(), payload.constData(),
                                     retain ? RETAINED_QOS : QOS, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        qCDebug(lcMqttMessages) << "not published to" << topic << ":" << mosquitto_strerror(rc);
        return false;
    }
    qCDebug(lcMqttMessages).noquote() << "published" << topic << payload;
    return true;
}
