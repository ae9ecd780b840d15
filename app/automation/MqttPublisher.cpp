/*
 * Mirrors one camera session onto MQTT: its link and stream state, availability, per-area alarms,
 * throttled temperatures, a camera description and optional discovery messages, all retained under
 * a topic prefix taken from the camera's address. Session signals and status frames end in
 * publish(), which hands messages to the current MqttNetwork only while the broker is connected; a
 * dropped retained topic is caught up because the Up event republishes all of them. When the
 * prefix moves, the old network is retired with its goodbyes into m_leaving and a new one starts
 * under a fresh generation, so events still queued from the old set are ignored. Acknowledge
 * commands on subscribed topics go to the alarm desk, and the area's retained state is republished
 * as the answer.
 */
#include "MqttPublisher.h"

#include "AlarmDesk.h"
#include "AlarmPayloads.h"
#include "AlarmWords.h"

#include "FrameSize.h"
#include "StatusDecoding.h"
#include "StreamLocation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

// General connection and life-cycle lines; the messages category below is separate so the traffic
// can be switched on alone.
Q_LOGGING_CATEGORY(lcMqtt, "sorvik.mqtt")
// Every message sent: off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcMqttMessages, "sorvik.mqtt.messages", QtWarningMsg)

namespace {

// Where the system keeps its CA certificates (Debian's ca-certificates),
// unless OpenSSL's own variables name another place.
const char *const SYSTEM_CA_PATH = "/etc/ssl/certs";

// With TLS off only enabled=false is set. Without a CA file in the settings, the file comes from
// SSL_CERT_FILE (may be empty) and the directory from the first entry of SSL_CERT_DIR, else the
// system path.
MqttNetwork::Tls tlsConfig(const MqttSettings &s)
{
    MqttNetwork::Tls tls;
    tls.enabled = s.tls;
    if (!s.tls)
        return tls;
    if (!s.caFile.isEmpty()) {
        tls.caFile = QFile::encodeName(s.caFile);
    } else {
        tls.caFile = qgetenv("SSL_CERT_FILE");
        const QByteArray dirs = qgetenv("SSL_CERT_DIR");
        // SSL_CERT_DIR="/a:/b" gives caPath "/a"; later entries are not used.
        tls.caPath = dirs.isEmpty() ? QByteArray(SYSTEM_CA_PATH) : dirs.split(':').value(0);
    }
    tls.certFile = QFile::encodeName(s.certFile);
    tls.keyFile = QFile::encodeName(s.keyFile);
    tls.insecure = s.tlsInsecure;
    return tls;
}

// What the connected line ends with: how far the connection can be trusted.
QString connectionKind(const MqttSettings &s)
{
    if (!s.tls)
        return QStringLiteral(" (clear text)");
    return s.tlsInsecure ? QStringLiteral(" (TLS, NOT verified)") : QStringLiteral(" (TLS, verified)");
}

// Four upper-case hex digits after a lower-case "0x": 10 gives "0x000A", 0x1a2b gives "0x1A2B".
QString hexWord(quint16 value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The network is started before any session signal is connected, so m_network exists for the first
// handler that runs.
MqttPublisher::MqttPublisher(CameraSession *session, const MqttSettings &settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings)
{
    startNetwork();

    connect(m_session, &CameraSession::statusFrame, this, [this](const sDataRx &data, bool) { onStatusFrame(data); });
    connect(m_session, &CameraSession::linkStateChanged, this, &MqttPublisher::onLinkState);
    connect(m_session, &CameraSession::streamStateChanged, this, [this] { publishState(false); });
    connect(m_session, &CameraSession::recordingChanged, this, [this] { publishState(false); });

    // A console with nothing to say (no camera, nothing changing) still says
    // it is there once a keep-alive, so a site view tells it from a silent one.
    auto *heartbeat = new QTimer(this);
    // The heartbeat runs at the keep-alive period, 30 s with the default.
    heartbeat->setInterval(MqttNetwork::KEEPALIVE_S * 1000);
    connect(heartbeat, &QTimer::timeout, this, [this] {
        // Skipped while disconnected; the Up event publishes availability anyway.
        if (isBrokerConnected())
            publish(QStringLiteral("availability"), kAvailabilityOnline, true);
    });
    heartbeat->start();
}

// The current set is retired first so it joins m_leaving and gets the same bounded wait as any set
// already leaving.
MqttPublisher::~MqttPublisher()
{
    if (m_network)
        retireNetwork(QUIT_GRACE_MS);
    // Bounded: a broker that does not confirm the goodbyes in time gets the
    // wills, and a connection set still busy is left to end by itself.
    QElapsedTimer clock;
    clock.start();
    // Every wait shares one budget of QUIT_GRACE_MS + TICK_MS: each gets what remains of it,
    // clamped at 0, so once the budget is spent the later sets are only polled.
    for (const auto &network : m_leaving)
        network->waitFinished(int(std::max<qint64>(0, QUIT_GRACE_MS + MqttNetwork::TICK_MS - clock.elapsed())));
    qCDebug(lcMqtt) << "ended in" << clock.elapsed() << "ms";
}

// The order is a contract with MqttNetwork and onNetworkEvent: wills[0] (availability) rides the
// main connection, connection 1 carries state, and connection 2 + n carries area n's alarm. The
// same list serves as wills and as goodbyes.
QVector<MqttNetwork::Message> MqttPublisher::farewells(const QString &prefix)
{
    // Availability first: its will rides on the main connection, the one
    // that carries the alarm topics, so that "offline" follows that
    // connection and never a side one.
    QVector<MqttNetwork::Message> messages;
    messages.push_back({(prefix + QStringLiteral("/availability")).toUtf8(), QByteArray(kAvailabilityOffline)});
    messages.push_back({(prefix + QStringLiteral("/state")).toUtf8(),
                        stateJson(CameraSession::LinkState::Off, CameraSession::StreamState::Off, QString())});
    // A default AlarmTopicState is the state the rest of this file treats as unknown.
    const QByteArray unknown = alarmJson(AlarmTopicState());
    for (int area = 0; area < kAreaCount; ++area)
        messages.push_back({(prefix + QStringLiteral("/alarm/%1").arg(area)).toUtf8(), unknown});
    return messages;
}

// Only the TLS case gets a scheme prefix; the clear-text case is the bare broker text.
QString MqttPublisher::shownBroker() const
{
    return (m_settings.tls ? QStringLiteral("mqtts://") : QString()) + m_settings.brokerText();
}

// Resets the caches that belong to one connection set, so the new set's first Up publishes from
// scratch rather than comparing against the old set's last messages.
void MqttPublisher::startNetwork()
{
    m_clientPrefix = topicPrefix();
    // The generation is bumped before the sink captures it; only events carrying the newest
    // generation are handled.
    ++m_generation;
    m_clientIdBase = mqttClientIdBase(m_generation);
    m_up = false;
    m_lostReported = false;
    m_lastState.clear();
    m_lastCamera.clear();

    MqttNetwork::Config config;
    config.host = m_settings.host.toUtf8();
    config.port = m_settings.port;
    config.user = m_settings.user.toUtf8();
    config.password = m_settings.password.toUtf8();
    // An empty password means no password is sent at all, not an empty one.
    config.withPassword = !m_settings.password.isEmpty();
    config.tls = tlsConfig(m_settings);
    config.clientIdBase = m_clientIdBase;
    // The wills are built from m_clientPrefix, which was just set, so they name the new prefix.
    config.wills = farewells(m_clientPrefix);
    // The discovery status topic is followed so discovery can be republished when it reports
    // online.
    if (m_settings.discovery)
        config.subscriptions.push_back(discoveryStatusTopic(m_settings.discoveryPrefix).toUtf8());
    // Acknowledge topics are only subscribed when commands are enabled; onNetworkEvent checks the
    // same setting again before acting.
    if (m_settings.commands) {
        for (const QString &topic : ackTopics(m_clientPrefix))
            config.subscriptions.push_back(topic.toUtf8());
    }

    const int generation = m_generation;
    // The sink runs on the network thread, so each event is posted to this object's thread and
    // handled there only if its generation is still current; a retired set's events that are
    // already queued die at that check.
    m_network = std::make_unique<MqttNetwork>(config, [this, generation](const MqttNetwork::Event &event) {
        // On the network thread; the network is muted before this object goes.
        QMetaObject::invokeMethod(
            this, [this, generation, event] { if (generation == m_generation) onNetworkEvent(event); },
            Qt::QueuedConnection);
    });
    // The log shows the prefix actually used, which can differ from the settings when the topic is
    // derived from the camera address.
    m_session->log(QStringLiteral("MQTT - publishing to %1 under %2").arg(shownBroker(), m_clientPrefix), false);
    qCDebug(lcMqtt) << "client id" << m_clientIdBase;
    if (m_settings.commands)
        m_session->log(QStringLiteral("MQTT - acknowledges taken on %1")
                           .arg(ackTopics(m_clientPrefix).join(QStringLiteral(" and "))),
                       false);
    if (m_settings.tls && m_settings.tlsInsecure)
        m_session->log(QStringLiteral("MQTT TLS - the broker's certificate is not verified (MqttTlsInsecure) - %1")
                           .arg(m_settings.brokerText()),
                       true);
}

// Precondition: m_network is set. Finished sets are pruned first, waitFinished(0) only polling, so
// m_leaving does not grow with every prefix move.
void MqttPublisher::retireNetwork(int graceMs)
{
    // Finished sets are gone for good.
    m_leaving.erase(std::remove_if(m_leaving.begin(), m_leaving.end(),
                                   [](const std::unique_ptr<MqttNetwork> &n) { return n->waitFinished(0); }),
                    m_leaving.end());
    // Muted before finish() so the retiring set sends no more events into this object once it has
    // been replaced.
    m_network->mute();
    // The goodbyes name the old prefix, because m_clientPrefix changes only in the following
    // startNetwork().
    m_network->finish(farewells(m_clientPrefix), graceMs);
    m_leaving.push_back(std::move(m_network));
    ++m_generation;   // queued events of the old set are dropped
    // The connected signal goes false here because the new set reports its own Up later.
    if (m_up) {
        m_up = false;
        emit brokerConnectionChanged(false);
    }
}

// Returns true only when the network was replaced. Called from publishState, which runs on every
// link-state change, so a new camera address is noticed there.
bool MqttPublisher::followPrefix()
{
    if (!m_network || topicPrefix() == m_clientPrefix)
        return false;
    // Another camera, another prefix: the old prefix is left saying the
    // console is gone from it, and new connections carry wills for the new
    // one (a will is fixed for the life of a connection). Nothing here waits.
    retireNetwork(MOVE_GRACE_MS);
    // Alarm edges, published alarm states, area rows and device data all belong to the old camera
    // and are cleared before the new set starts.
    m_alarms = AlarmEdges();
    m_alarmStates.fill(AlarmTopicState());
    m_areas.fill(RoiRow());
    m_areaReadBack.fill(false);
    m_areasKnown = false;
    m_device = DiscoveryDevice();
    startNetwork();
    return true;
}

// Falls back from the session's live address to the configured camera address; a blank address
// with no configured topic uses "unconnected" so the prefix is never built from nothing.
QString MqttPublisher::topicPrefix() const
{
    QString address = m_session->address();
    if (address.isEmpty())
        address = m_session->camera().address;
    if (address.trimmed().isEmpty() && m_settings.topic.isEmpty())
        address = QStringLiteral("unconnected");
    return m_settings.topicPrefix(address);
}

// ---------------------------------------------------------------- network events

void MqttPublisher::onNetworkEvent(const MqttNetwork::Event &event)
{
    switch (event.kind) {
    // Every retained topic is published again with force, because the broker may be new or may
    // hold the values the wills left there.
    case MqttNetwork::Event::Up:
        m_up = true;
        m_lostReported = false;
        m_session->log(QStringLiteral("MQTT - connected to ") + shownBroker() + connectionKind(m_settings), false);
        // Retained topics may be missing (a new broker) or say what the
        // wills said (our own absence).
        publishState(true);
        publish(QStringLiteral("availability"), kAvailabilityOnline, true);
        publishCamera(true);
        // Alarms are republished from m_alarmStates, the last state each area was given even while
        // disconnected.
        for (int area = 0; area < kAreaCount; ++area)
            publishAlarm(area, m_alarmStates[size_t(area)]);
        publishDiscovery();
        emit brokerConnectionChanged(true);
        break;
    case MqttNetwork::Event::Down:
    case MqttNetwork::Event::Unreachable:
        // Only Down clears m_up; a failed attempt (Unreachable) happens while already down.
        if (event.kind == MqttNetwork::Event::Down && m_up) {
            m_up = false;
            emit brokerConnectionChanged(false);
        }
        // One log line per outage: m_lostReported is reset only by Up or a new network, and
        // TlsFailed shares the flag.
        if (!m_lostReported) {
            m_lostReported = true;
            const QString text = event.kind == MqttNetwork::Event::Down ? QStringLiteral("MQTT - %1 lost (%2) - retrying")
                                                                        : QStringLiteral("MQTT - %1 not reachable (%2) - retrying");
            m_session->log(text.arg(shownBroker(), event.reason), true);
        }
        break;
    case MqttNetwork::Event::TlsFailed:
        // One line for a broker whose certificate (or handshake) fails,
        // however many connections and attempts meet it.
        if (!m_lostReported) {
            m_lostReported = true;
            m_session->log(QStringLiteral("MQTT TLS - %1 - %2").arg(event.reason, m_settings.brokerText()), true);
        }
        break;
    // The connection number follows the farewells order; availability (connection 0) needs nothing
    // here since Up republishes it.
    case MqttNetwork::Event::WillUp:
        // The broker published that connection's will when it was lost.
        if (event.connection == 1)
            publishState(true);
        else if (event.connection >= 2 && event.connection < 2 + kAreaCount)
            publishAlarm(event.connection - 2, m_alarmStates[size_t(event.connection - 2)]);
        break;
    // A message on an acknowledge topic is consumed there and never checked as a discovery status.
    case MqttNetwork::Event::Received:
        if (m_settings.commands) {
            const int area = ackTopicArea(m_clientPrefix, event.topic);
            if (area != kAlarmAckNone) {
                onAcknowledge(area, event.topic, event.payload);
                break;
            }
        }
        // Only the exact payload "online" (after trimming) on the discovery status topic
        // republishes discovery.
        if (m_settings.discovery && event.topic == discoveryStatusTopic(m_settings.discoveryPrefix).toUtf8()
            && event.payload.trimmed() == "online") {
            qCDebug(lcMqtt) << "Home Assistant is online: discovery published again";
            publishDiscovery();
        }
        break;
    }
}

// ---------------------------------------------------------------- session events

void MqttPublisher::onStatusFrame(const sDataRx &data)
{
    // The prefix is followed on state changes alone: a Connect, the only
    // thing that moves it, always changes the link state too.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Frames drive alarm topics only without a desk; with one, setAlarmDesk's signal connection
    // publishes them.
    if (!m_desk)
        publishFrameAlarms(data, now);

    // Areas are learned from every frame, even while the temperature publish below is throttled or
    // skipped.
    learnAreas(data);

    // The clock is invalid until the first publish, so the first connected frame always goes out;
    // after that at most one publish per temperatureMs, e.g. frames each second with 5000 ms send
    // about every fifth frame.
    if (m_temperatureClock.isValid() && m_temperatureClock.elapsed() < m_settings.temperatureMs)
        return;
    if (!isBrokerConnected())
        return;   // nothing to catch up: temperatures are only worth it fresh
    // Restarted only when actually publishing, so frames arriving while disconnected do not
    // consume the interval.
    m_temperatureClock.start();
    publish(QStringLiteral("temperatures"), temperaturesJson(graphTemperatures(data), now), false);
}

void MqttPublisher::publishFrameAlarms(const sDataRx &data, const QDateTime &now)
{
    // Read before update(), which makes the edges known for every later frame.
    const bool first = !m_alarms.known();
    const QVector<AlarmEdges::Change> changes = m_alarms.update(data.alarmBits);
    // Example: a first frame with only area 3's bit set gives area 3 Active since now and every
    // other area Normal with no since.
    if (first) {
        // After a start or a link that was not live every topic said
        // "unknown": all ten get the frame's truth.
        for (int area = 0; area < kAreaCount; ++area) {
            AlarmTopicState alarm;
            alarm.state = m_alarms.isOn(area) ? AlarmTopicState::Active : AlarmTopicState::Normal;
            if (m_alarms.isOn(area))
                alarm.since = now;
            publishAlarm(area, alarm);
        }
    } else {
        // After the first frame only the areas whose bit changed are published, each with now as
        // its since.
        for (const AlarmEdges::Change &change : changes) {
            AlarmTopicState alarm;
            alarm.state = change.on ? AlarmTopicState::Active : AlarmTopicState::Normal;
            alarm.since = now;
            publishAlarm(change.area, alarm);
        }
    }
}

// Live and Connecting keep the current alarms; any other state resets the edges so the next frame
// counts as first and republishes all areas.
void MqttPublisher::onLinkState(CameraSession::LinkState state)
{
    publishState(false);
    if (state == CameraSession::LinkState::Live || state == CameraSession::LinkState::Connecting)
        return;
    if (m_desk)
        return;   // the desk tells its own Unknown
    // Without frames the console cannot know an alarm: unknown until the
    // next frame tells again.
    m_alarms = AlarmEdges();
    // Only areas not already unknown are published, so repeated non-live states send nothing more.
    for (int area = 0; area < kAreaCount; ++area) {
        if (m_alarmStates[size_t(area)].state != AlarmTopicState::Unknown)
            publishAlarm(area, AlarmTopicState());
    }
}

// Serial and hardware words come from every frame and are shown as hex; area enables and one
// read-back row per frame fill m_areas. Discovery and the camera topic are republished only when
// something visible changed.
void MqttPublisher::learnAreas(const sDataRx &data)
{
    bool changed = false;
    if (m_device.serialNumber.isEmpty() || data.snVersion != m_serialWord || data.hwVersion != m_hardwareWord) {
        m_serialWord = data.snVersion;
        m_hardwareWord = data.hwVersion;
        m_device.serialNumber = hexWord(data.snVersion);
        m_device.hardwareVersion = hexWord(data.hwVersion);
        changed = true;
    }
    for (int area = 0; area < kAreaCount; ++area) {
        // One bit per area: enableBits 0b101 enables areas 0 and 2.
        const bool enabled = (data.enableBits >> area) & 1U;
        if (m_areas[size_t(area)].enabled != enabled) {
            m_areas[size_t(area)].enabled = enabled;
            // Before all rows are known, enable changes are recorded but do not republish; the
            // moment the areas become known publishes them all once.
            changed = changed || m_areasKnown;
        }
    }
    if (const auto readBack = regionReadBack(data, false)) {
        // A read-back row outside the area range is ignored entirely.
        if (readBack->row < kAreaCount) {
            RoiRow &row = m_areas[size_t(readBack->row)];
            changed = changed || (m_areasKnown && row.condition != readBack->condition);
            row.condition = readBack->condition;
            row.temperature = readBack->temperature;
            m_areaReadBack[size_t(readBack->row)] = true;
            // The areas become known once every row has been read back at least once, in any
            // order.
            if (!m_areasKnown && std::all_of(m_areaReadBack.begin(), m_areaReadBack.end(), [](bool b) { return b; })) {
                m_areasKnown = true;
                changed = true;
            }
        }
    }
    if (changed) {
        publishDiscovery();
        publishCamera(false);
    }
}

// Rows handed in directly count as known at once; the first call always republishes, later ones
// only on a change of enable or condition. Rows past kAreaCount are ignored, and missing ones keep
// their earlier value.
void MqttPublisher::setAreaRows(const QVector<RoiRow> &areas)
{
    bool changed = !m_areasKnown;
    for (int area = 0; area < kAreaCount && area < areas.size(); ++area) {
        RoiRow &row = m_areas[size_t(area)];
        changed = changed || row.enabled != areas.at(area).enabled || row.condition != areas.at(area).condition;
        row = areas.at(area);
    }
    m_areasKnown = true;
    if (changed) {
        publishDiscovery();
        publishCamera(false);
    }
}

// ---------------------------------------------------------------- publishing

void MqttPublisher::publishState(bool force)
{
    // After a prefix move the old state is not compared; the new set's Up publishes it with force.
    if (followPrefix())
        return;   // the new connections publish the state once they are up
    const QByteArray state = stateJson(m_session->linkState(), m_session->streamState(), m_session->recordingPath());
    // m_lastState is set only when the publish was handed on, so a state dropped while
    // disconnected is not taken as sent.
    if (!force && state == m_lastState)
        return;
    if (publish(QStringLiteral("state"), state, true))
        m_lastState = state;
}

// Out-of-range areas are ignored. The state is stored even when disconnected, so Up can republish
// it.
void MqttPublisher::publishAlarm(int area, const AlarmTopicState &alarm)
{
    if (area < 0 || area >= kAreaCount)
        return;
    // The event type is derived from the previous and the new state, before the stored one is
    // overwritten; an empty type sends no event message.
    const QString event = alarmEventType(m_alarmStates[size_t(area)], alarm);
    m_alarmStates[size_t(area)] = alarm;
    publish(QStringLiteral("alarm/%1").arg(area), alarmJson(alarm), true);
    if (!event.isEmpty())
        publish(QStringLiteral("event"), alarmEventJson(area, event, alarm), false);
}

// Signals of the previous desk to this object are cut before the new desk is taken; a null desk
// leaves alarms to the frames again.
void MqttPublisher::setAlarmDesk(AlarmDesk *desk)
{
    if (m_desk)
        disconnect(m_desk, nullptr, this, nullptr);
    m_desk = desk;
    if (!m_desk)
        return;
    connect(m_desk, &AlarmDesk::areaStateChanged, this,
            [this](int area) { publishAlarm(area, alarmTopicState(m_desk->area(area))); });
    // The new desk's view replaces whatever the frames or a previous desk last published, area by
    // area.
    for (int area = 0; area < kAreaCount; ++area)
        publishAlarm(area, alarmTopicState(m_desk->area(area)));
}

void MqttPublisher::publishDiscovery()
{
    // Returns unless discovery is enabled and the broker is connected.
    if (!m_settings.discovery || !isBrokerConnected())
        return;
    m_device.topicPrefix = m_clientPrefix;
    m_device.cameraAddress = m_session->address().isEmpty() ? m_session->camera().address : m_session->address();
    m_device.consoleVersion = QCoreApplication::applicationVersion();
    m_device.temperatureIntervalMs = m_settings.temperatureMs;
    m_device.cameraName = m_settings.cameraName;
    m_device.commands = m_settings.commands;
    // Area rows are passed only once known; until then the list is empty.
    const QVector<DiscoveryMessage> messages
        = discoveryMessages(m_settings.discoveryPrefix, m_device,
                            m_areasKnown ? QVector<RoiRow>(m_areas.begin(), m_areas.end()) : QVector<RoiRow>());
    for (const DiscoveryMessage &m : messages) {
        qCDebug(lcMqttMessages).noquote() << "discovery" << m.topic << m.payload;
        // Sent straight to the network: discovery topics are full topics under the discovery
        // prefix, not under the client prefix that publish() adds.
        m_network->publish(m.topic.toUtf8(), m.payload, true);
    }
}

void MqttPublisher::publishCamera(bool force)
{
    // Built fresh each call and compared as JSON against the last one sent, so unchanged
    // descriptions are not re-sent.
    if (!isBrokerConnected())
        return;   // published on the next connect
    CameraTopic camera;
    camera.address = m_session->address().isEmpty() ? m_session->camera().address : m_session->address();
    camera.name = m_settings.cameraName.isEmpty() ? camera.address : m_settings.cameraName;
    // Where the picture is, never with the login.
    camera.rtsp = camera.address.trimmed().isEmpty() ? QString() : streamLocation(camera.address, m_session->camera().channel);
    camera.width = realWidth;
    camera.height = realHeight;
    if (m_areasKnown)
        camera.areas = QVector<RoiRow>(m_areas.begin(), m_areas.end());
    camera.version = QCoreApplication::applicationVersion();
    camera.commands = m_settings.commands;
    camera.keepAliveS = MqttNetwork::KEEPALIVE_S;
    const QByteArray json = cameraJson(camera);
    if (!force && json == m_lastCamera)
        return;
    // m_lastCamera changes only on a publish that was handed on, as with the state topic.
    if (publish(QStringLiteral("camera"), json, true))
        m_lastCamera = json;
}

// Refuses a payload that fails to parse or that arrives without a desk, logging the reason either
// way. An all-areas acknowledge handles every area; a single-area one must name that area's latest
// raise.
void MqttPublisher::onAcknowledge(int area, const QByteArray &topic, const QByteArray &payload)
{
    const QString where = QString::fromUtf8(topic);
    const AlarmAck ack = parseAlarmAck(payload, area != kAlarmAckAll);
    if (!ack.error.isEmpty()) {
        m_session->log(QStringLiteral("MQTT - acknowledge on %1 refused: %2").arg(where, ack.error), true);
        return;
    }
    if (!m_desk) {
        m_session->log(QStringLiteral("MQTT - acknowledge on %1 by %2 refused: no alarm desk").arg(where, ack.by), true);
        return;
    }
    const QString source = mqttAckSource(ack.by);
    if (area == kAlarmAckAll) {
        int count = 0;
        // A negative since acknowledges every area through acknowledgeAll.
        if (ack.sinceUtcMs < 0) {
            count = m_desk->acknowledgeAll(source);
        } else {
            // Only what the sender could have seen: raises up to its since.
            for (int n = 0; n < kAreaCount; ++n) {
                const AlarmTracker::Area &a = m_desk->area(n);
                // Only unacknowledged areas raised at or before the sender's since are taken: with
                // since 1000, an area raised at 900 is acknowledged and one raised at 1100 is
                // left.
                if (!a.acknowledged && a.raisedUtcMs >= 0 && a.raisedUtcMs <= ack.sinceUtcMs
                    && m_desk->acknowledgeRaise(n, a.raisedUtcMs, source))
                    ++count;
            }
        }
        m_session->log(QStringLiteral("MQTT - %1 alarm(s) acknowledged on %2 by %3").arg(count).arg(where, ack.by), false);
        // Every area is republished, whether or not it changed.
        for (int n = 0; n < kAreaCount; ++n)
            publishAlarm(n, alarmTopicState(m_desk->area(n)));
        return;
    }
    // acknowledgeRaise refusing means the given since is not the area's latest raise; the log
    // gives the area's current state and since so the sender can see why.
    if (!m_desk->acknowledgeRaise(area, ack.sinceUtcMs, source)) {
        const AlarmTracker::Area &now = m_desk->area(area);
        QString state = alarmStateName(alarmTopicState(now).state);
        if (now.sinceUtcMs() >= 0)
            state += QStringLiteral(" since ") + AlarmWords::isoUtc(now.sinceUtcMs());
        m_session->log(QStringLiteral("MQTT - acknowledge on %1 by %2 refused: %3 is not area %4's latest raise (the area: %5)")
                           .arg(where, ack.by, AlarmWords::isoUtc(ack.sinceUtcMs), QString::number(area), state),
                       true);
        return;
    }
    m_session->log(QStringLiteral("MQTT - area %1 acknowledged on %2 by %3").arg(QString::number(area), where, ack.by), false);
    // The sender waits for the retained state to say so.
    publishAlarm(area, alarmTopicState(m_desk->area(area)));
}

// Returns whether the message was handed to the network. The topic is the client prefix plus the
// subtopic: prefix "x" and "alarm/3" give "x/alarm/3". Even when handed on, the network drops it
// if the main connection is down when its thread gets to it.
bool MqttPublisher::publish(const QString &subtopic, const QByteArray &payload, bool retain)
{
    if (!isBrokerConnected())
        return false;   // the retained topics go out again on the next connect
    const QByteArray topic = (m_clientPrefix + QLatin1Char('/') + subtopic).toUtf8();
    m_network->publish(topic, payload, retain);
    qCDebug(lcMqttMessages).noquote() << "published" << topic << payload;
    return true;
}
