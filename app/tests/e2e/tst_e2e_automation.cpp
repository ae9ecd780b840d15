// The automation interfaces end to end: the real window's camera session
// driven over a private D-Bus session bus by a separate bus connection, and
// published to a real mosquitto broker read by mosquitto_sub, against the
// camera simulator. The broker starts only after the console (it must find
// it by itself); calls are refused with D-Bus errors before Connect; a
// command sent over the bus reaches the camera and is logged like a button;
// Snapshot and recording give files; Status and the temperatures carry the
// frames' values; an area alarm raised in the simulator comes out as the
// Alarm signal and alarm/<n> "active" then "cleared" (the alarm desk's word); Home Assistant's
// discovery configs name topics that carry values, follow the areas and come
// again when Home Assistant says "online"; a second console on the bus takes
// a name of its own; killing the camera changes LinkState; a console killed
// leaves its wills (the state of a console that is gone, "offline", every
// alarm "unknown"), one that moves to another camera leaves that under the
// old prefix, and one that quits publishes it itself.
#include "AlarmDesk.h"
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "CommandParams.h"
#include "ConsoleAutomation.h"
#include "ConsoleBusService.h"
#include "ConsoleWindow.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"
#include "MqttSubscription.h"
#include "PrivateSessionBus.h"
#include "StatusDecoding.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

PrivateSessionBus *privateBus = nullptr;

constexpr int CMD_DATA_TX_MODE = 0x2304;
constexpr int CMD_AREA_ENABLE = 0x2310;
constexpr int AREA_ROW_BASE = 0x2320;
constexpr int AREA_ROW_STRIDE = 16;
constexpr int ALARM_AREA = 6;

const QString IFACE = QString::fromLatin1(ConsoleBusService::INTERFACE);
const QString PATH = QString::fromLatin1(ConsoleBusService::PATH);
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");

sDataRx frameData(const QByteArray &frame)
{
    sDataRx data{};
    std::memcpy(&data, frame.constData(), std::min<size_t>(sizeof data, size_t(frame.size())));
    return data;
}

} // namespace

class TestE2eAutomation : public QObject
{
    Q_OBJECT

public slots:
    void onAlarm(int area, bool on) { alarms << qMakePair(area, on); }
    void onPropertiesChanged(const QString &iface, const QVariantMap &changed, const QStringList &)
    {
        if (iface == IFACE)
            for (auto it = changed.cbegin(); it != changed.cend(); ++it)
                propertyChanges << qMakePair(it.key(), it.value());
    }

private:
    CamSimProcess sim;
    MosquittoBroker broker;
    MqttSubscription mqtt;
    std::unique_ptr<ConsoleWindow> cw;
    std::unique_ptr<ConsoleAutomation> automation;
    std::unique_ptr<QDBusConnection> client;
    QString prefix;
    QList<QPair<int, bool>> alarms;
    QList<QPair<QString, QVariant>> propertyChanges;

    CameraSession *session() const { return cw->window()->cameraSession(); }

    // A method call from the other bus client, answered while this
    // process's event loop runs (the console lives here).
    QDBusMessage call(const QString &method, const QVariantList &args = {},
                      const QString &service = QString::fromLatin1(ConsoleBusService::SERVICE),
                      const QString &iface = IFACE)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, PATH, iface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(m, 60000);
        QElapsedTimer clock;
        clock.start();
        while (!pending.isFinished() && clock.elapsed() < 65000)
            QTest::qWait(20);
        return pending.reply();
    }

    QVariant property(const QString &name, const QString &service = QString::fromLatin1(ConsoleBusService::SERVICE))
    {
        const QDBusMessage reply = call(QStringLiteral("Get"), {IFACE, name}, service, PROPERTIES);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    QVariantMap statusProperty()
    {
        const QVariant v = property(QStringLiteral("Status"));
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    }

    bool propertyChangedTo(const QString &name, const std::function<bool(const QVariant &)> &pred, int from = 0) const
    {
        for (int i = from; i < propertyChanges.size(); ++i)
            if (propertyChanges.at(i).first == name && pred(propertyChanges.at(i).second))
                return true;
        return false;
    }

    QJsonObject stateMessage(const MqttSubscription::Message &m) const
    {
        return QJsonDocument::fromJson(m.second).object();
    }

    QString stateTopic() const { return prefix + QStringLiteral("/state"); }

    static QString alarmState(const MqttSubscription::Message &m)
    {
        return QJsonDocument::fromJson(m.second).object().value("state").toString();
    }

    // Publishes as another client would (Home Assistant announcing itself).
    bool mqttPublish(const QString &topic, const QByteArray &payload)
    {
        QProcess pub;
        pub.start(QStringLiteral("mosquitto_pub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                    QString::number(broker.port()), QStringLiteral("-t"), topic,
                                                    QStringLiteral("-m"), QString::fromUtf8(payload)});
        return pub.waitForFinished(10000) && pub.exitCode() == 0;
    }

    // The discovery messages seen from index `from` on: topic -> payload
    // (the latest per topic).
    QMap<QString, QByteArray> discovery(MqttSubscription &sub, int from = 0)
    {
        QMap<QString, QByteArray> configs;
        const auto all = sub.messages();
        for (int i = from; i < all.size(); ++i)
            configs.insert(all.at(i).first, all.at(i).second);
        return configs;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(privateBus, "no private session bus");
        CAMSIM_START_OR_SKIP(sim);
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));

        cw = std::make_unique<ConsoleWindow>();
        cw->setCamera(sim.address(), sim.controlPort());
        {
            QSettings settings(cw->workDir() + QStringLiteral("/Sorvik.ini"), QSettings::IniFormat);
            settings.setValue(MqttSettings::DISCOVERY_KEY, true);
            // The broker is not up yet: the console must not wait for it.
            automation = std::make_unique<ConsoleAutomation>(session(), settings, broker.hostPort());
        }
        automation->setAlarmDesk(cw->window()->alarmDesk());
        QVERIFY(automation->bus());
        QCOMPARE(automation->bus()->serviceName(), QString::fromLatin1(ConsoleBusService::SERVICE));
        QVERIFY(cw->findLog(QStringLiteral("D-Bus - remote control as org.sorvik.Console")) >= 0);
        QVERIFY(automation->mqtt());
        prefix = automation->mqtt()->topicPrefix();
        QCOMPARE(prefix, QStringLiteral("sorvik/") + sim.address());
        QVERIFY(cw->waitForLogPrefix(QStringLiteral("MQTT - publishing to ") + broker.hostPort(), 1000) >= 0);

        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(privateBus->address(), QStringLiteral("tst-client")));
        QVERIFY2(client->isConnected(), qPrintable(client->lastError().message()));
        const QString service = QString::fromLatin1(ConsoleBusService::SERVICE);
        QVERIFY(client->connect(service, PATH, IFACE, QStringLiteral("Alarm"), this, SLOT(onAlarm(int, bool))));
        QVERIFY(client->connect(service, PATH, PROPERTIES, QStringLiteral("PropertiesChanged"), this,
                                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    }

    void cleanupTestCase()
    {
        automation.reset();
        cw.reset();
        mqtt.stop();
        broker.stop();
        sim.stop();
    }

    void brokerStartedLaterIsFound()
    {
        QVERIFY(!automation->mqtt()->isBrokerConnected());
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QVERIFY2(cw->waitForLogText(QStringLiteral("MQTT - connected to %1 (clear text)").arg(broker.hostPort()), 60000) >= 0,
                 qPrintable(cw->logDump()));
        QVERIFY2(mqtt.start(broker.port(), prefix + QStringLiteral("/#")), qPrintable(mqtt.errorText()));
        // Retained: there for a subscriber that comes later.
        const int at = mqtt.waitForTopic(stateTopic(), 20000);
        QVERIFY2(at >= 0, qPrintable(mqtt.dump()));
        const QJsonObject state = stateMessage(mqtt.messages().at(at));
        QCOMPARE(state.value("link").toString(), QStringLiteral("Off"));
        QCOMPARE(state.value("stream").toString(), QStringLiteral("Off"));
        QCOMPARE(state.value("recording").toString(), QString());
        const int online = mqtt.waitForTopic(prefix + QStringLiteral("/availability"), 20000);
        QVERIFY2(online >= 0, qPrintable(mqtt.dump()));
        QCOMPARE(mqtt.messages().at(online).second, QByteArray("online"));
        // No frame yet: no alarm can be known.
        const int alarm = mqtt.waitForTopic(prefix + QStringLiteral("/alarm/0"), 20000);
        QVERIFY2(alarm >= 0, qPrintable(mqtt.dump()));
        QCOMPARE(alarmState(mqtt.messages().at(alarm)), QStringLiteral("unknown"));
    }

    void refusedBeforeConnect_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        const QString notConnected = QString::fromLatin1(ConsoleBusService::ERROR_NOT_CONNECTED);
        QTest::newRow("SendCommand") << "SendCommand"
                                     << QVariantList{QVariant::fromValue(ushort(CMD_DATA_TX_MODE)),
                                                     QVariant::fromValue(ushort(1))}
                                     << notConnected;
        QTest::newRow("Snapshot") << "Snapshot" << QVariantList{} << notConnected;
        QTest::newRow("StartRecording") << "StartRecording" << QVariantList{} << notConnected;
        QTest::newRow("StopRecording") << "StopRecording" << QVariantList{}
                                       << QString::fromLatin1(ConsoleBusService::ERROR_NOT_RECORDING);
    }

    void refusedBeforeConnect()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        const int events = sim.eventCount();
        const QDBusMessage reply = call(method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QVERIFY(!reply.errorMessage().isEmpty());
        QVERIFY(sim.commandsSince(events).isEmpty());
        // Still there and answering.
        QCOMPARE(property(QStringLiteral("LinkState")).toString(), QStringLiteral("Off"));
    }

    void connectOverTheBus()
    {
        const int changes = propertyChanges.size();
        const int events = sim.eventCount();
        const int mqttMark = mqtt.count();
        const QDBusMessage reply = call(QStringLiteral("Connect"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + cw->logDump()));
        QTRY_COMPARE_WITH_TIMEOUT(property(QStringLiteral("LinkState")).toString(), QStringLiteral("Live"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(propertyChangedTo(QStringLiteral("LinkState"),
                                                   [](const QVariant &v) { return v.toString() == "Live"; }, changes),
                                 20000);
        const int live = mqtt.waitFor(
            [this](const MqttSubscription::Message &m) {
                return m.first == stateTopic() && stateMessage(m).value("link").toString() == "Live";
            },
            20000, mqttMark);
        QVERIFY2(live >= 0, qPrintable(mqtt.dump(mqttMark)));
        // The window's own sequence after Connect: the read-back ends in Data Tx Mode 0.
        const int last = sim.waitForCommand(CMD_DATA_TX_MODE, 28, 30000, events);
        QVERIFY(last >= 0);
        QVERIFY(sim.waitForCommand(CMD_DATA_TX_MODE, 0, 10000, last) >= 0);
    }

    void sendCommandReachesCameraAndLog()
    {
        const int events = sim.eventCount();
        const int logMark = cw->logMark();
        const QDBusMessage reply = call(QStringLiteral("SendCommand"), {QVariant::fromValue(ushort(CMD_DATA_TX_MODE)),
                                                                        QVariant::fromValue(ushort(1))});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(reply.arguments().value(0).toBool(), true);
        QVERIFY(sim.waitForCommand(CMD_DATA_TX_MODE, 1, 10000, events) >= 0);
        // Logged exactly as the button would have logged it.
        const int line = cw->findLog(sendCmdLogLine(CMD_DATA_TX_MODE, 1, true), logMark);
        QVERIFY2(line >= 0, qPrintable(cw->logDump(logMark)));
        QVERIFY(!cw->log().at(line).error);
        QVERIFY(cw->waitForFrames(cw->frameCount() + 5, 20000));
    }

    void statusAndTemperaturesCarryTheFrames()
    {
        // Status: the decoded table by row names, as the window shows it.
        const int changes = propertyChanges.size();
        QTRY_VERIFY_WITH_TIMEOUT(propertyChangedTo(QStringLiteral("Status"), [](const QVariant &) { return true; },
                                                   changes),
                                 20000);
        const QVariantMap status = statusProperty();
        const QStringList labels = statusRowLabels();
        QVERIFY2(status.size() > 70, qPrintable(QString::number(status.size())));
        QVERIFY(status.contains(QStringLiteral("Frame Max Temp")));
        QVERIFY(status.contains(QStringLiteral("Area6 Alarm")));
        // Some frame the window decoded gave exactly these values.
        bool matched = false;
        for (const QByteArray &frame : cw->frames()) {
            const QStringList texts = statusRowTexts(frameData(frame));
            bool all = true;
            for (const QString &key : {QStringLiteral("Frame Max Temp"), QStringLiteral("Frame Min Temp"),
                                       QStringLiteral("Center Temp")}) {
                const int row = labels.indexOf(key);
                if (row < 0 || qAbs(status.value(key).toDouble() - texts.at(row).toDouble()) > 1e-4)
                    all = false;
            }
            matched = matched || all;
        }
        QVERIFY2(matched, qPrintable(QStringLiteral("Frame Max Temp %1").arg(status.value("Frame Max Temp").toString())));

        // Temperatures: the 26 graph values of a frame the window received.
        const QString topic = prefix + QStringLiteral("/temperatures");
        int at = mqtt.waitForTopic(topic, 20000);
        QVERIFY2(at >= 0, qPrintable(mqtt.dump()));
        at = mqtt.waitForTopic(topic, 20000, at + 1);   // two, for their spacing
        QVERIFY2(at >= 0, qPrintable(mqtt.dump()));
        QList<QJsonObject> messages;
        for (const auto &m : mqtt.messages())
            if (m.first == topic)
                messages << QJsonDocument::fromJson(m.second).object();
        QVERIFY(messages.size() >= 2);
        const QJsonObject last = messages.last();
        const QJsonArray values = last.value("temperatures").toArray();
        QCOMPARE(values.size(), kGraphValueCount);
        bool found = false;
        for (const QByteArray &frame : cw->frames()) {
            const auto graph = graphTemperatures(frameData(frame));
            bool same = true;
            for (int i = 0; i < kGraphValueCount && same; ++i)
                same = qAbs(values.at(i).toDouble() - graph[size_t(i)]) < 0.006;
            found = found || same;
        }
        QVERIFY2(found, QJsonDocument(last).toJson().constData());
        // A real reading: the frame maximum is no lower than its minimum, and
        // not all zero.
        QVERIFY(values.at(2).toDouble() >= values.at(1).toDouble());
        QVERIFY(values.at(2).toDouble() != 0.0);
        // UTC, recent, at most once a second.
        const QDateTime t1 = QDateTime::fromString(messages.at(messages.size() - 2).value("time").toString(), Qt::ISODateWithMs);
        const QDateTime t2 = QDateTime::fromString(last.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY(last.value("time").toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(t2.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(t2.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QVERIFY2(t1.msecsTo(t2) >= 990, qPrintable(QString::number(t1.msecsTo(t2))));
    }

    void snapshotAndRecordingGiveFiles()
    {
        QTRY_COMPARE_WITH_TIMEOUT(property(QStringLiteral("StreamState")).toString(), QStringLiteral("Playing"), 60000);
        QVERIFY(cw->waitForPictureChanges(2, 30000));

        QDBusMessage reply = call(QStringLiteral("Snapshot"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + cw->logDump()));
        const QString snapshot = reply.arguments().value(0).toString();
        QVERIFY2(QFileInfo(snapshot).isFile() && QFileInfo(snapshot).size() > 0, qPrintable(snapshot));
        QVERIFY(cw->findLog(QStringLiteral("Snapshot - ") + QFileInfo(snapshot).fileName()) >= 0);

        const int changes = propertyChanges.size();
        const int mqttMark = mqtt.count();
        reply = call(QStringLiteral("StartRecording"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + cw->logDump()));
        const QString recording = reply.arguments().value(0).toString();
        QVERIFY(recording.endsWith(QLatin1String(".mp4")));
        QCOMPARE(property(QStringLiteral("Recording")).toString(), recording);
        QTRY_VERIFY_WITH_TIMEOUT(propertyChangedTo(QStringLiteral("Recording"),
                                                   [&](const QVariant &v) { return v.toString() == recording; }, changes),
                                 10000);
        QVERIFY(mqtt.waitFor(
                    [&](const MqttSubscription::Message &m) {
                        return m.first == stateTopic() && stateMessage(m).value("recording").toString() == recording;
                    },
                    20000, mqttMark)
                >= 0);
        QVERIFY(cw->waitForPictureChanges(10, 30000));
        // The file starts at the stream's next key frame (one a second).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 0, 10000);
        reply = call(QStringLiteral("StopRecording"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QCOMPARE(property(QStringLiteral("Recording")).toString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 0, 10000);
    }

    void areaAlarmIsSignalledAndPublished()
    {
        const int alarmMark = alarms.size();
        const int mqttMark = mqtt.count();
        const int row = AREA_ROW_BASE + ALARM_AREA * AREA_ROW_STRIDE;
        // Area 6 over part of the picture, alarm while its maximum is above
        // -20.00 degrees (always), sent over the bus as the region dialog would.
        const QList<QPair<int, int>> commands{{row + 0, 200}, {row + 1, 150}, {row + 2, 299}, {row + 3, 249},
                                              {row + 4, 0xF830}, {row + 5, 1}, {row + 6, 0},
                                              {CMD_AREA_ENABLE, 1 << ALARM_AREA}};
        auto send = [this](int code, int param) {
            const QDBusMessage reply = call(QStringLiteral("SendCommand"),
                                            {QVariant::fromValue(ushort(code)), QVariant::fromValue(ushort(param))});
            return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
        };
        for (const auto &c : commands)
            QVERIFY(send(c.first, c.second));
        const QString alarmTopic = prefix + QStringLiteral("/alarm/%1").arg(ALARM_AREA);
        const int on = mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "active"; },
                                    30000, mqttMark);
        QVERIFY2(on >= 0, qPrintable(mqtt.dump(mqttMark)));
        const QJsonObject raised = QJsonDocument::fromJson(mqtt.messages().at(on).second).object();
        const QDateTime since = QDateTime::fromString(raised.value("since").toString(), Qt::ISODateWithMs);
        QVERIFY2(since.isValid() && raised.value("since").toString().endsWith(QLatin1Char('Z')),
                 mqtt.messages().at(on).second.constData());
        QVERIFY(qAbs(since.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QCOMPARE(raised.value("acknowledged").toBool(true), false);
        QVERIFY(raised.contains("peak"));
        QTRY_VERIFY_WITH_TIMEOUT(alarms.mid(alarmMark).contains(qMakePair(ALARM_AREA, true)), 20000);
        QCOMPARE(cw->status(QStringLiteral("Area6 Alarm")), QStringLiteral("1"));

        // Home Assistant's view: area 6 is enabled, so its temperatures
        // appear; a read-back (as the region dialog's Refresh asks for it)
        // tells the condition, and the alarm's binary sensor follows.
        MqttSubscription ha;
        QVERIFY2(ha.start(broker.port(), QStringLiteral("homeassistant/#")), qPrintable(ha.errorText()));
        QVERIFY(send(CMD_DATA_TX_MODE, 16));
        const QString node = QStringLiteral("sorvik_") + QString(prefix).mid(7).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString alarmConfig = QStringLiteral("homeassistant/binary_sensor/%1/area6_alarm/config").arg(node);
        QVERIFY2(ha.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmConfig && !m.second.isEmpty(); },
                            30000)
                     >= 0,
                 qPrintable(ha.dump()));
        const QMap<QString, QByteArray> configs = discovery(ha);
        const QJsonObject binary = QJsonDocument::fromJson(configs.value(alarmConfig)).object();
        QCOMPARE(binary.value("device_class").toString(), QStringLiteral("heat"));
        QCOMPARE(binary.value("state_topic").toString(), alarmTopic);
        QVERIFY(!configs.value(QStringLiteral("homeassistant/sensor/%1/area6_max_temperature/config").arg(node)).isEmpty());

        // Condition none: the alarm ends (after the desk's clear delay it
        // reads "cleared" until acknowledged).
        QVERIFY(send(row + 5, 0));
        const int off = mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "cleared"; },
                                     30000, on + 1);
        QVERIFY2(off >= 0, qPrintable(mqtt.dump(mqttMark)));
        QTRY_VERIFY_WITH_TIMEOUT(alarms.mid(alarmMark).contains(qMakePair(ALARM_AREA, false)), 20000);
        // Exactly one edge each way, and only for that area.
        QCOMPARE(alarms.mid(alarmMark), (QList<QPair<int, bool>>{{ALARM_AREA, true}, {ALARM_AREA, false}}));
        const auto all = mqtt.messages();
        for (int i = mqttMark; i < all.size(); ++i)
            if (all.at(i).first.startsWith(prefix + QStringLiteral("/alarm/")))
                QCOMPARE(all.at(i).first, alarmTopic);
        cw->window()->alarmDesk()->acknowledgeAll(QStringLiteral("test"));

        // Area 6 disabled: its entities are removed (an empty retained config).
        const int haMark = ha.count();
        QVERIFY(send(CMD_AREA_ENABLE, 0));
        QVERIFY2(ha.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmConfig && m.second.isEmpty(); },
                            30000, haMark)
                     >= 0,
                 qPrintable(ha.dump(haMark)));
    }

    // Home Assistant finds the console without configuration: every config
    // is valid JSON with an id of its own and names the availability topic
    // and a state topic that carries values; a second "online" of Home
    // Assistant (its restart) brings the configs again.
    void discoveryNamesLiveTopics()
    {
        MqttSubscription ha;
        QVERIFY2(ha.start(broker.port(), QStringLiteral("homeassistant/#")), qPrintable(ha.errorText()));
        QVERIFY(ha.waitFor([](const MqttSubscription::Message &m) { return m.first.endsWith("/link_state/config"); }, 20000)
                >= 0);
        QTest::qWait(500);   // the retained rest
        const QMap<QString, QByteArray> configs = discovery(ha);
        QSet<QString> ids;
        QSet<QString> stateTopics;
        int live = 0;
        for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
            if (it.value().isEmpty())
                continue;   // removed entities
            QJsonParseError error;
            const QJsonObject config = QJsonDocument::fromJson(it.value(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, it.value().constData());
            const QString id = config.value("unique_id").toString();
            QVERIFY2(!id.isEmpty() && !ids.contains(id), qPrintable(it.key()));
            ids.insert(id);
            QCOMPARE(config.value("availability_topic").toString(), prefix + QStringLiteral("/availability"));
            QCOMPARE(config.value("device").toObject().value("identifiers").toArray().size(), 1);
            // An event entity's topic carries a message only when something
            // happens (a raise, a clear), never a value to wait for.
            if (!it.key().startsWith(QLatin1String("homeassistant/event/")))
                stateTopics.insert(config.value("state_topic").toString());
            ++live;
        }
        QVERIFY2(live >= 6, qPrintable(ha.dump()));
        // The topics they name carry values.
        MqttSubscription values;
        QVERIFY2(values.start(broker.port(), prefix + QStringLiteral("/#")), qPrintable(values.errorText()));
        for (const QString &topic : stateTopics) {
            const int at = values.waitForTopic(topic, 20000);
            QVERIFY2(at >= 0, qPrintable(topic + '\n' + values.dump()));
            QVERIFY(!values.messages().at(at).second.isEmpty());
        }
        // Home Assistant restarts: the configs come again.
        const int mark = ha.count();
        QVERIFY(mqttPublish(QStringLiteral("homeassistant/status"), "online"));
        const int again = ha.waitFor([](const MqttSubscription::Message &m) { return m.first.endsWith("/link_state/config"); },
                                     20000, mark);
        QVERIFY2(again >= 0, qPrintable(ha.dump(mark)));
        QTest::qWait(500);
        int republished = 0;
        for (auto it = configs.cbegin(); it != configs.cend(); ++it)
            if (!it.value().isEmpty() && discovery(ha, mark).contains(it.key()))
                ++republished;
        QCOMPARE(republished, live);
    }

    void secondConsoleTakesANameOfItsOwn()
    {
        CameraSession other;
        QStringList lines;
        connect(&other, &CameraSession::logLine, this, [&lines](const QString &text, bool) { lines << text; });
        // Another client of the bus, as another console process would be.
        const QDBusConnection otherBus = QDBusConnection::connectToBus(privateBus->address(), QStringLiteral("tst-second"));
        QVERIFY(otherBus.isConnected());
        ConsoleBusService second(&other, otherBus);
        const QString own = QStringLiteral("org.sorvik.Console.i%1").arg(QCoreApplication::applicationPid());
        QCOMPARE(second.serviceName(), own);
        QVERIFY2(lines.contains(QStringLiteral("D-Bus - org.sorvik.Console is taken by another console, remote control as ")
                                + own),
                 qPrintable(lines.join('\n')));
        // Both answer, each for its own session.
        QCOMPARE(property(QStringLiteral("LinkState"), own).toString(), QStringLiteral("Off"));
        QCOMPARE(property(QStringLiteral("LinkState")).toString(), QStringLiteral("Live"));
        const QDBusMessage reply = call(QStringLiteral("Snapshot"), {}, own);
        QCOMPARE(reply.errorName(), QString::fromLatin1(ConsoleBusService::ERROR_NOT_CONNECTED));
    }

    // A camera whose control link answers but whose stream refuses the
    // login: there is no picture to save or record, and the bus says so.
    void refusedWithoutALivePicture_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("line");   // the session's red line, as for the window's button
        QTest::newRow("Snapshot") << "Snapshot" << "Snapshot Failed";
        QTest::newRow("StartRecording") << "StartRecording" << "Record Start Failed";
    }
    void refusedWithoutALivePicture()
    {
        QFETCH(QString, method);
        QFETCH(QString, line);
        CamSimProcess locked;
        if (!locked.start({"--user", "operator", "--password", "secret"})) {
            if (locked.needsPrivilege())
                QSKIP(qPrintable(locked.errorText()));
            QFAIL(qPrintable(locked.errorText()));
        }
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        CameraSession other;
        QStringList lines;
        connect(&other, &CameraSession::logLine, this, [&lines](const QString &text, bool error) {
            lines << (error ? QStringLiteral("E:") : QString()) + text;
        });
        CameraSession::Camera camera;
        camera.address = locked.address();
        camera.port = QString::number(locked.controlPort());
        other.setCamera(camera);
        other.setSaveFolder(folder.path());
        other.connectCamera(QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(other.streamState(), CameraSession::StreamState::Unauthorized, 30000);
        // The control link's completion and the stream's state come from
        // two threads, in either order.
        QTRY_VERIFY_WITH_TIMEOUT(other.isConnected(), 20000);
        const QDBusConnection otherBus = QDBusConnection::connectToBus(privateBus->address(), QStringLiteral("tst-locked"));
        QVERIFY(otherBus.isConnected());
        ConsoleBusService bus(&other, otherBus);
        QVERIFY(bus.isRegistered());

        const QDBusMessage reply = call(method, {}, bus.serviceName());
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QString::fromLatin1(ConsoleBusService::ERROR_NO_PICTURE));
        QVERIFY2(reply.errorMessage().contains(QStringLiteral("Stream: Unauthorized")), qPrintable(reply.errorMessage()));
        QVERIFY(!other.isRecording());
        QCOMPARE(property(QStringLiteral("Recording"), bus.serviceName()).toString(), QString());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        const QString said = QStringLiteral("E:%1 - no live picture (%2)").arg(line, other.noPictureReason());
        QVERIFY2(lines.contains(said), qPrintable(lines.join('\n')));
        QVERIFY2(reply.errorMessage().contains(other.noPictureReason()), qPrintable(reply.errorMessage()));
        other.shutdown();
    }

    void linkStateFollowsAKilledCamera()
    {
        const int changes = propertyChanges.size();
        const int mqttMark = mqtt.count();
        sim.kill();
        auto down = [](const QVariant &v) { return v.toString() == "Stale" || v.toString() == "Lost"; };
        QTRY_VERIFY_WITH_TIMEOUT(propertyChangedTo(QStringLiteral("LinkState"), down, changes), 60000);
        // Between its attempts to reconnect the link reads down; during one
        // it reads Connecting.
        QTRY_VERIFY_WITH_TIMEOUT(down(property(QStringLiteral("LinkState"))), 20000);
        const int at = mqtt.waitFor(
            [&](const MqttSubscription::Message &m) {
                return m.first == stateTopic() && down(stateMessage(m).value("link").toString());
            },
            30000, mqttMark);
        QVERIFY2(at >= 0, qPrintable(mqtt.dump(mqttMark)));
        const QDBusMessage reply = call(QStringLiteral("SendCommand"), {QVariant::fromValue(ushort(CMD_DATA_TX_MODE)),
                                                                        QVariant::fromValue(ushort(1))});
        // Refused or failed, but answered: never a hang.
        QVERIFY(reply.type() == QDBusMessage::ReplyMessage || reply.type() == QDBusMessage::ErrorMessage);
    }

    // A console that vanishes without a goodbye (here: killed) leaves its
    // will with the broker, which retains the state of a console that is
    // gone in place of the last state the console published.
    void vanishedConsoleLeavesItsWill()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString address = QStringLiteral("127.0.0.99");   // no camera there: a prefix of its own
        {
            QFile ini(QDir(work.path()).filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[General]\nlineEditIP=%1\n").arg(address).toUtf8());
        }
        const QString topic = QStringLiteral("sorvik/%1/state").arg(address);
        const QString deadPrefix = QStringLiteral("sorvik/%1").arg(address);
        MqttSubscription watch;
        QVERIFY2(watch.start(broker.port(), deadPrefix + QStringLiteral("/#")), qPrintable(watch.errorText()));

        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/sorvik-no-bus"));
        console.setProcessEnvironment(env);
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        console.start(QStringLiteral(SORVIK_BIN), {QStringLiteral("--workdir"), work.path(), QStringLiteral("--frame-size"),
                                                   QStringLiteral("640x480"), QStringLiteral("--mqtt"), broker.hostPort()});
        QVERIFY2(console.waitForStarted(30000), qPrintable(console.errorString()));
        const int own = watch.waitForTopic(topic, 60000);
        QVERIFY2(own >= 0, qPrintable(watch.dump()));
        QVERIFY(watch.waitFor([&](const MqttSubscription::Message &m) {
                    return m.first == deadPrefix + QStringLiteral("/availability") && m.second == "online";
                }, 20000) >= 0);
        // With no camera the console publishes its state once; whatever
        // comes after the kill is the broker's.
        QTest::qWait(500);
        const int mark = watch.count();
        console.kill();
        QVERIFY(console.waitForFinished(10000));
        const int will = watch.waitFor([&](const MqttSubscription::Message &m) {
            return m.first == topic && stateMessage(m).value("link").toString() == "Off";
        }, 30000, mark);
        QVERIFY2(will >= 0, qPrintable(watch.dump()));
        const QJsonObject gone = stateMessage(watch.messages().at(will));
        QCOMPARE(gone.value("link").toString(), QStringLiteral("Off"));
        QCOMPARE(gone.value("stream").toString(), QStringLiteral("Off"));
        QCOMPARE(gone.value("recording").toString(), QString());
        // Every other retained topic has its will too.
        const int offline = watch.waitFor(
            [&](const MqttSubscription::Message &m) {
                return m.first == deadPrefix + QStringLiteral("/availability") && m.second == "offline";
            },
            30000, mark);
        QVERIFY2(offline >= 0, qPrintable(watch.dump(mark)));
        for (int area = 0; area < 10; ++area) {
            const QString alarmTopic = deadPrefix + QStringLiteral("/alarm/%1").arg(area);
            QVERIFY2(watch.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "unknown"; },
                                   30000, mark)
                         >= 0,
                     qPrintable(alarmTopic + '\n' + watch.dump(mark)));
        }

        // Retained: a subscriber that comes later is told the same.
        MqttSubscription later;
        QVERIFY2(later.start(broker.port(), topic), qPrintable(later.errorText()));
        const int retained = later.waitForTopic(topic, 10000);
        QVERIFY2(retained >= 0, qPrintable(later.dump()));
        QCOMPARE(later.messages().at(retained).second, watch.messages().at(will).second);
    }

    // Connected to another camera, the console publishes under that
    // camera's prefix, and the old prefix, which said the link was lost, is
    // left saying the console is gone from it.
    void prefixFollowsAnotherCamera()
    {
        CamSimProcess other;
        CAMSIM_START_OR_SKIP(other);
        const QString otherPrefix = QStringLiteral("sorvik/") + other.address();
        MqttSubscription watch;
        QVERIFY2(watch.start(broker.port(), otherPrefix + QStringLiteral("/state")), qPrintable(watch.errorText()));
        const int mark = mqtt.count();
        const int logMark = cw->logMark();
        cw->setCamera(other.address(), other.controlPort());
        const QDBusMessage reply = call(QStringLiteral("Connect"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + cw->logDump(logMark)));

        const int gone = mqtt.waitFor(
            [&](const MqttSubscription::Message &m) {
                const QJsonObject state = stateMessage(m);
                return m.first == stateTopic() && state.value("link").toString() == "Off"
                       && state.value("stream").toString() == "Off";
            },
            20000, mark);
        QVERIFY2(gone >= 0, qPrintable(mqtt.dump(mark)));
        const int live = watch.waitFor(
            [&](const MqttSubscription::Message &m) { return stateMessage(m).value("link").toString() == "Live"; },
            30000);
        QVERIFY2(live >= 0, qPrintable(watch.dump()));
        QCOMPARE(automation->mqtt()->topicPrefix(), otherPrefix);
        QVERIFY(cw->findLog(QStringLiteral("MQTT - publishing to %1 under %2").arg(broker.hostPort(), otherPrefix),
                            logMark)
                >= 0);
        prefix = otherPrefix;
    }

    // A console that quits says goodbye itself: its state topic is left
    // saying the console is gone.
    void quittingConsoleSaysGoodbye()
    {
        MqttSubscription watch;
        QVERIFY2(watch.start(broker.port(), prefix + QStringLiteral("/#")), qPrintable(watch.errorText()));
        QVERIFY(watch.waitForTopic(stateTopic(), 10000) >= 0);   // the retained state first
        QTest::qWait(300);   // and the rest of the retained topics
        const int mark = watch.count();
        QElapsedTimer clock;
        clock.start();
        automation.reset();
        qInfo("quit took %lld ms", clock.elapsed());
        const int at = watch.waitFor(
            [&](const MqttSubscription::Message &m) {
                const QJsonObject state = stateMessage(m);
                return m.first == stateTopic() && state.value("link").toString() == "Off"
                       && state.value("stream").toString() == "Off";
            },
            10000, mark);
        QVERIFY2(at >= 0, qPrintable(watch.dump(mark)));
        QVERIFY(watch.waitFor([&](const MqttSubscription::Message &m) {
                    return m.first == prefix + QStringLiteral("/availability") && m.second == "offline";
                }, 10000, mark) >= 0);
        for (int area = 0; area < 10; ++area) {
            const QString alarmTopic = prefix + QStringLiteral("/alarm/%1").arg(area);
            QVERIFY2(watch.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "unknown"; },
                                   10000, mark)
                         >= 0,
                     qPrintable(alarmTopic + '\n' + watch.dump(mark)));
        }
    }
};

int main(int argc, char **argv)
{
    // The bus must be there before the application object, whose first
    // session bus use reads the address.
    PrivateSessionBus bus;
    if (!bus.start()) {
        fprintf(stderr, "%s\n", qPrintable(bus.errorText()));
        return 1;
    }
    privateBus = &bus;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestE2eAutomation test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    privateBus = nullptr;
    return result;
}

#include "tst_e2e_automation.moc"
