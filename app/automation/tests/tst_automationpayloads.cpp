// The automation's plain parts: alarm edges, the JSON and a{sv} payloads,
// the broker address and --mqtt option, and the MQTT settings with their
// ciphered password.
#include "AlarmEdges.h"
#include "AlarmPayloads.h"
#include "AutomationPayloads.h"
#include "HomeAssistantDiscovery.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// Lets QTest data columns hold a vector of changes.
Q_DECLARE_METATYPE(QVector<AlarmEdges::Change>)

class TestAutomationPayloads : public QObject
{
    Q_OBJECT

private slots:
    void alarmEdges_data()
    {
        QTest::addColumn<QList<int>>("words");
        QTest::addColumn<QVector<AlarmEdges::Change>>("lastChanges");
        // Each row feeds its words in order, and only the changes from the last update are
        // compared.
        QTest::newRow("first frame, none set") << QList<int>{0} << QVector<AlarmEdges::Change>{};
        // 0x041 has bits 0 and 6 set. A first frame reports each set bit as turned on and says
        // nothing for clear ones.
        QTest::newRow("first frame reports what holds") << QList<int>{0x041}
                                                        << QVector<AlarmEdges::Change>{{0, true}, {6, true}};
        QTest::newRow("steady: nothing") << QList<int>{0x040, 0x040} << QVector<AlarmEdges::Change>{};
        QTest::newRow("on then off") << QList<int>{0x040, 0x000} << QVector<AlarmEdges::Change>{{6, false}};
        // From 0x001 to 0x200, area 0 goes off and area 9 on, listed in area order.
        QTest::newRow("one on, one off") << QList<int>{0x001, 0x200}
                                         << QVector<AlarmEdges::Change>{{0, false}, {9, true}};
        // Bits 10 to 15 belong to no area, so no change is reported, yet the edges still count as
        // known afterwards.
        QTest::newRow("bits above 9 ignored") << QList<int>{0xFC00} << QVector<AlarmEdges::Change>{};
    }

    void alarmEdges()
    {
        QFETCH(QList<int>, words);
        QFETCH(QVector<AlarmEdges::Change>, lastChanges);
        AlarmEdges edges;
        // A fresh tracker is unknown until its first update.
        QVERIFY(!edges.known());
        QVector<AlarmEdges::Change> changes;
        for (int w : words)
            changes = edges.update(unsigned(w));
        QVERIFY(edges.known());
        QCOMPARE(changes.size(), lastChanges.size());
        for (int i = 0; i < changes.size(); ++i) {
            QCOMPARE(changes.at(i).area, lastChanges.at(i).area);
            QCOMPARE(changes.at(i).on, lastChanges.at(i).on);
        }
        // Only the ten area bits are kept: 0x3FF masks bits 0 to 9.
        QCOMPARE(edges.bits(), unsigned(words.last()) & 0x3FFU);
    }

    void stateNamesAndJson()
    {
        QCOMPARE(linkStateName(CameraSession::LinkState::Live), QStringLiteral("Live"));
        QCOMPARE(streamStateName(CameraSession::StreamState::NotFound), QStringLiteral("NotFound"));
        // Exactly three keys, and the recording path is passed through as given, space included.
        const QJsonObject o = QJsonDocument::fromJson(stateJson(CameraSession::LinkState::Stale,
                                                                CameraSession::StreamState::Playing,
                                                                QStringLiteral("/tmp/a b.mp4")))
                                  .object();
        QCOMPARE(o.value("link").toString(), QStringLiteral("Stale"));
        QCOMPARE(o.value("stream").toString(), QStringLiteral("Playing"));
        QCOMPARE(o.value("recording").toString(), QStringLiteral("/tmp/a b.mp4"));
        QCOMPARE(o.size(), 3);
    }

    void temperaturesJsonCarriesValuesAndUtcTime()
    {
        std::array<double, kGraphValueCount> values{};
        for (int i = 0; i < kGraphValueCount; ++i)
            values[size_t(i)] = -20.0 + i * 1.1f;   // float noise on purpose
        // 05:06:07.089 at UTC+01:00 must come out as 04:06:07.089Z, converted to UTC with
        // milliseconds.
        const QDateTime local(QDate(2026, 12, 14), QTime(5, 6, 7, 89), Qt::OffsetFromUTC, 3600);
        const QJsonObject o = QJsonDocument::fromJson(temperaturesJson(values, local)).object();
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-14T04:06:07.089Z"));
        const QJsonArray list = o.value("temperatures").toArray();
        QCOMPARE(list.size(), kGraphValueCount);
        for (int i = 0; i < kGraphValueCount; ++i) {
            // Within 0.006 of the input, which rounding to hundredths allows.
            QVERIFY(qAbs(list.at(i).toDouble() - values[size_t(i)]) < 0.006);
            // Hundredths at most.
            const double hundredths = list.at(i).toDouble() * 100.0;
            // On failure the value is printed with 17 digits to show any binary tail.
            QVERIFY2(qAbs(hundredths - std::round(hundredths)) < 1e-6, qPrintable(QString::number(list.at(i).toDouble(), 'g', 17)));
        }
    }

    void alarmJsonText_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<double>("peak");   // NaN: none
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<QByteArray>("json");
        const double none = std::numeric_limits<double>::quiet_NaN();
        // Exact bytes: keys in a fixed order, with null for a missing since or peak.
        QTest::newRow("unknown: the will") << int(AlarmTopicState::Unknown) << QDateTime() << none << false
                                           << QByteArray(R"({"state":"unknown","since":null,"peak":null,"acknowledged":false})");
        // 15:02:11.123 at +01:00 becomes 14:02:11.123Z.
        QTest::newRow("active, UTC from another zone")
            << int(AlarmTopicState::Active)
            << QDateTime(QDate(2026, 12, 14), QTime(15, 2, 11, 123), Qt::OffsetFromUTC, 3600) << 134.2 << false
            << QByteArray(R"({"state":"active","since":"2026-12-14T14:02:11.123Z","peak":134.2,"acknowledged":false})");
        // -12.3456 rounds to -12.35, and a time without milliseconds still shows .000.
        QTest::newRow("cleared, acknowledged, negative peak rounded")
            << int(AlarmTopicState::Cleared) << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC) << -12.3456 << true
            << QByteArray(R"({"state":"cleared","since":"2026-01-02T03:04:05.000Z","peak":-12.35,"acknowledged":true})");
        QTest::newRow("normal") << int(AlarmTopicState::Normal) << QDateTime() << none << false
                                << QByteArray(R"({"state":"normal","since":null,"peak":null,"acknowledged":false})");
    }

    void alarmJsonText()
    {
        QFETCH(int, state);
        QFETCH(QDateTime, since);
        QFETCH(double, peak);
        QFETCH(bool, acknowledged);
        QFETCH(QByteArray, json);
        AlarmTopicState alarm;
        alarm.state = AlarmTopicState::State(state);
        alarm.since = since;
        // For NaN rows the peak is left unset, which must come out as null.
        if (!std::isnan(peak))
            alarm.peak = peak;
        alarm.acknowledged = acknowledged;
        QCOMPARE(alarmJson(alarm), json);
        QJsonParseError error;
        // The expected text must also parse as JSON.
        QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // Wills and goodbyes: one per retained topic, each saying the console is gone.
    void farewellsCoverEveryRetainedTopic()
    {
        const auto messages = MqttPublisher::farewells(QStringLiteral("sorvik/10.0.0.7"));
        // 12 = availability, state and the ten area alarm topics.
        QCOMPARE(messages.size(), 12);
        // The first rides on the main connection, which carries the alarms.
        QCOMPARE(messages.at(0).topic, QByteArray("sorvik/10.0.0.7/availability"));
        QCOMPARE(messages.at(0).payload, QByteArray("offline"));
        QCOMPARE(messages.at(1).topic, QByteArray("sorvik/10.0.0.7/state"));
        // The state farewell reports the link as Off.
        QCOMPARE(QJsonDocument::fromJson(messages.at(1).payload).object().value("link").toString(), QStringLiteral("Off"));
        for (int area = 0; area < 10; ++area) {
            QCOMPARE(messages.at(2 + area).topic, QByteArray("sorvik/10.0.0.7/alarm/") + QByteArray::number(area));
            // Each area's farewell is the JSON of a default-built alarm state.
            QCOMPARE(messages.at(2 + area).payload, alarmJson(AlarmTopicState()));
        }
    }

    // Discovery: valid configs with unique ids naming the console's topics;
    // disabled areas removed, an "Under" alarm a problem, unknown rows left alone.
    void discoveryConfigs()
    {
        DiscoveryDevice device;
        device.topicPrefix = QStringLiteral("sorvik/192.168.0.100");
        device.cameraAddress = QStringLiteral("192.168.0.100");
        device.serialNumber = QStringLiteral("0x1234");
        device.consoleVersion = QStringLiteral("1.2");
        // Ten rows, each disabled and with no condition unless set below.
        QVector<RoiRow> areas(10);
        areas[3].enabled = true;
        areas[3].condition = 1;   // over
        areas[5].enabled = true;
        areas[5].condition = 2;   // under
        areas[7].enabled = true;  // no condition: no alarm entity
        areas[8].condition = 1;   // disabled: removed

        const QVector<DiscoveryMessage> messages = discoveryMessages(QStringLiteral("homeassistant"), device, areas);
        QSet<QString> uniqueIds, topics;
        QMap<QString, QJsonObject> byObject;
        QStringList removed;
        for (const DiscoveryMessage &m : messages) {
            // No topic may appear twice.
            QVERIFY2(!topics.contains(m.topic), qPrintable(m.topic));
            topics.insert(m.topic);
            QVERIFY2(m.topic.startsWith(QLatin1String("homeassistant/")) && m.topic.endsWith(QLatin1String("/config")),
                     qPrintable(m.topic));
            // The third level is the node id, the same for every message.
            QCOMPARE(m.topic.section(QLatin1Char('/'), 2, 2), QStringLiteral("sorvik_192_168_0_100"));
            const QString object = m.topic.section(QLatin1Char('/'), 3, 3);
            // An empty payload removes an entity; removals are collected and not parsed.
            if (m.payload.isEmpty()) {
                removed << object;
                continue;
            }
            QJsonParseError error;
            const QJsonObject config = QJsonDocument::fromJson(m.payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            const QString id = config.value("unique_id").toString();
            QVERIFY(!id.isEmpty() && !uniqueIds.contains(id));
            uniqueIds.insert(id);
            QCOMPARE(config.value("availability_topic").toString(), QStringLiteral("sorvik/192.168.0.100/availability"));
            // The acknowledge-all button has a command topic but no state topic.
            if (object != QLatin1String("acknowledge_all"))
                QVERIFY(config.value("state_topic").toString().startsWith(QLatin1String("sorvik/192.168.0.100/")));
            const QJsonObject dev = config.value("device").toObject();
            QCOMPARE(dev.value("identifiers").toArray().first().toString(), QStringLiteral("sorvik_192_168_0_100"));
            QCOMPARE(dev.value("serial_number").toString(), QStringLiteral("0x1234"));
            QCOMPARE(dev.value("sw_version").toString(), QStringLiteral("1.2"));
            byObject.insert(object, config);
        }
        // Temperatures: the console's own index into the temperatures array.
        const auto temperature = [&](const QString &object, int index) {
            const QJsonObject c = byObject.value(object);
            return c.value("state_topic").toString() == QLatin1String("sorvik/192.168.0.100/temperatures")
                   && c.value("value_template").toString() == QStringLiteral("{{ value_json.temperatures[%1] }}").arg(index)
                   && c.value("device_class").toString() == QLatin1String("temperature")
                   && c.value("state_class").toString() == QLatin1String("measurement")
                   && c.value("unit_of_measurement").toString() == QStringLiteral("°C")
                   // Temperatures that stop coming (link stale or lost) go
                   // unavailable: three messages missed, at least 10 s.
                   && c.value("expire_after").toInt(-1) == 10;
        };
        QVERIFY(temperature("centre_temperature", 0));
        QVERIFY(temperature("frame_min_temperature", 1));
        QVERIFY(temperature("frame_max_temperature", 2));
        QVERIFY(temperature("frame_average_temperature", 3));
        QVERIFY(temperature("area3_min_temperature", 10));
        QVERIFY(temperature("area3_max_temperature", 11));
        // Area 7 is enabled, so its temperatures are published even though it has no alarm
        // condition.
        QVERIFY(temperature("area7_max_temperature", 19));
        // An over condition gives the heat class and an under condition the cold class.
        QCOMPARE(byObject.value("area3_alarm").value("device_class").toString(), QStringLiteral("heat"));
        QCOMPARE(byObject.value("area5_alarm").value("device_class").toString(), QStringLiteral("cold"));
        QCOMPARE(byObject.value("area5_alarm").value("state_topic").toString(), QStringLiteral("sorvik/192.168.0.100/alarm/5"));
        QVERIFY(!byObject.contains("area7_alarm"));
        QCOMPARE(byObject.value("link_state").value("value_template").toString(), QStringLiteral("{{ value_json.link }}"));
        QCOMPARE(byObject.value("stream_state").value("state_topic").toString(), QStringLiteral("sorvik/192.168.0.100/state"));
        // Disabled areas (0, 8 and 9) lose all their entities, even area 8, which has a condition;
        // area 7 loses only its alarm.
        for (const char *gone : {"area0_min_temperature", "area0_alarm", "area7_alarm", "area8_max_temperature",
                                    "area8_alarm", "area9_min_temperature"})
            QVERIFY2(removed.contains(QLatin1String(gone)), gone);
        // The device's commands flag is left false, so the button is removed.
        QVERIFY(removed.contains(QLatin1String("acknowledge_all")));   // no MqttCommands
        // 8 fixed entities plus min, max and alarm for each of 10 areas: 38 messages, each either
        // a config or a removal.
        QCOMPARE(byObject.size() + removed.size(), 8 + 10 * 3);
        // Only temperatures expire; link and alarm entities keep their last state.
        QVERIFY(!byObject.value("link_state").contains("expire_after"));
        QVERIFY(!byObject.value("area3_alarm").contains("expire_after"));

        // Slower temperatures expire later, in whole seconds.
        for (const auto &[intervalMs, expireAfter] : {std::pair{5000, 15}, std::pair{4500, 14}, std::pair{3400, 11}}) {
            device.temperatureIntervalMs = intervalMs;
            const QJsonObject centre
                = QJsonDocument::fromJson(discoveryMessages(QStringLiteral("homeassistant"), device, {}).first().payload)
                      .object();
            QCOMPARE(centre.value("unique_id").toString(), QStringLiteral("sorvik_192_168_0_100_centre_temperature"));
            QCOMPARE(centre.value("expire_after").toInt(-1), expireAfter);
        }
        // Back to 1000 ms for the rest of the test.
        device.temperatureIntervalMs = 1000;

        // Rows not known yet: the area entities are neither added nor removed.
        const QVector<DiscoveryMessage> early = discoveryMessages(QStringLiteral("homeassistant"), device, {});
        // Only the 8 fixed messages; only the button may be empty, since commands are off.
        QCOMPARE(early.size(), 8);
        for (const DiscoveryMessage &m : early)
            QVERIFY(!m.topic.contains(QLatin1String("/area"))
                    && (!m.payload.isEmpty() || m.topic.contains(QLatin1String("/acknowledge_all/"))));
    }

    // The alarm entities: device class by condition, the alarm topic's
    // words as attributes, the camera's event entity, and the button only
    // with commands; the device named by CameraName.
    void discoveryAlarmEntities_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<QString>("cameraName");
        QTest::addColumn<QString>("deviceClass");   // empty: the area's alarm entity removed
        QTest::addColumn<QString>("deviceName");
        // Without a camera name the device name is built from the camera address.
        QTest::newRow("over") << 1 << true << false << QString() << "heat" << "Sorvik 10.0.0.7";
        QTest::newRow("under, named") << 2 << true << true << "Bunker east" << "cold" << "Bunker east";
        QTest::newRow("no condition") << 0 << true << true << QString() << QString() << "Sorvik 10.0.0.7";
        QTest::newRow("disabled") << 1 << false << false << QString() << QString() << "Sorvik 10.0.0.7";
    }

    void discoveryAlarmEntities()
    {
        QFETCH(int, condition);
        QFETCH(bool, enabled);
        QFETCH(bool, commands);
        QFETCH(QString, cameraName);
        QFETCH(QString, deviceClass);
        QFETCH(QString, deviceName);
        DiscoveryDevice device;
        device.topicPrefix = QStringLiteral("sorvik/10.0.0.7");
        device.cameraAddress = QStringLiteral("10.0.0.7");
        device.cameraName = cameraName;
        device.commands = commands;
        QVector<RoiRow> areas(10);
        areas[4].enabled = enabled;
        areas[4].condition = condition;
        QMap<QString, QByteArray> byTopic;
        for (const DiscoveryMessage &m : discoveryMessages(QStringLiteral("ha"), device, areas))
            byTopic.insert(m.topic, m.payload);
        const auto config = [&](const QString &topic) { return QJsonDocument::fromJson(byTopic.value(topic)).object(); };

        // Topic layout: discovery prefix, component, node id, object, then config.
        const QString alarmTopic = QStringLiteral("ha/binary_sensor/sorvik_10_0_0_7/area4_alarm/config");
        QVERIFY(byTopic.contains(alarmTopic));
        if (deviceClass.isEmpty()) {
            // No condition, or disabled, publishes an empty payload that removes the entity,
            // rather than leaving it out.
            QVERIFY(byTopic.value(alarmTopic).isEmpty());
        } else {
            const QJsonObject alarm = config(alarmTopic);
            QCOMPARE(alarm.value("device_class").toString(), deviceClass);
            QCOMPARE(alarm.value("json_attributes_topic").toString(), QStringLiteral("sorvik/10.0.0.7/alarm/4"));
            QCOMPARE(alarm.value("availability_topic").toString(), QStringLiteral("sorvik/10.0.0.7/availability"));
            QCOMPARE(alarm.value("device").toObject().value("name").toString(), deviceName);
        }

        // The event entity exists whatever the areas and commands are.
        const QJsonObject event = config(QStringLiteral("ha/event/sorvik_10_0_0_7/alarm_events/config"));
        QCOMPARE(event.value("state_topic").toString(), QStringLiteral("sorvik/10.0.0.7/event"));
        QCOMPARE(event.value("event_types").toVariant().toStringList(),
                 (QStringList{"raised", "acknowledged", "cleared", "unknown"}));
        QCOMPARE(event.value("device").toObject().value("name").toString(), deviceName);

        const QString buttonTopic = QStringLiteral("ha/button/sorvik_10_0_0_7/acknowledge_all/config");
        QVERIFY(byTopic.contains(buttonTopic));
        if (commands) {
            const QJsonObject button = config(buttonTopic);
            QCOMPARE(button.value("name").toString(), QStringLiteral("Acknowledge all"));
            QCOMPARE(button.value("command_topic").toString(), QStringLiteral("sorvik/10.0.0.7/alarm/ack_all"));
            // What it sends is an acknowledge the console takes.
            const AlarmAck ack = parseAlarmAck(button.value("payload_press").toString().toUtf8(), false);
            QVERIFY2(ack.error.isEmpty(), qPrintable(ack.error));
            QCOMPARE(ack.by, QStringLiteral("homeassistant"));
        } else {
            // Without commands the button is removed by an empty payload.
            QVERIFY(byTopic.value(buttonTopic).isEmpty());
        }
    }

    // <prefix>/camera: what a site view needs to show the camera, never the login.
    void cameraTopic_data()
    {
        QTest::addColumn<bool>("areasKnown");
        QTest::addColumn<QByteArray>("json");
        // QJsonObject writes keys sorted, so the order here follows from that. Condition 1, 2 and
        // 0 read as over, under and none. Each area gets the default name "Area n" and its
        // temperature as the threshold. No login fields appear.
        QTest::newRow("areas known")
            << true
            << QByteArray("{\"address\":\"10.0.0.7\",\"areas\":["
                          "{\"area\":0,\"condition\":\"over\",\"enabled\":true,\"name\":\"Area 0\",\"threshold\":120.5},"
                          "{\"area\":1,\"condition\":\"under\",\"enabled\":false,\"name\":\"Area 1\",\"threshold\":-5.25},"
                          "{\"area\":2,\"condition\":\"none\",\"enabled\":true,\"name\":\"Area 2\",\"threshold\":0}],"
                          "\"commands\":false,\"frame\":[640,480],\"name\":\"Bunker east\",\"rtsp\":\"rtsp://10.0.0.7/cam0_0\",\"version\":\"1.2\"}");
        // Unknown areas give an empty array; keepalive appears only once it has been set.
        QTest::newRow("areas not known yet")
            << false
            << QByteArray("{\"address\":\"10.0.0.7\",\"areas\":[],\"commands\":true,\"frame\":[640,480],\"keepalive\":30,"
                          "\"name\":\"Bunker east\",\"rtsp\":\"rtsp://10.0.0.7/cam0_0\",\"version\":\"1.2\"}");
    }

    void cameraTopic()
    {
        QFETCH(bool, areasKnown);
        QFETCH(QByteArray, json);
        CameraTopic camera;
        camera.name = QStringLiteral("Bunker east");
        camera.address = QStringLiteral("10.0.0.7");
        camera.rtsp = QStringLiteral("rtsp://10.0.0.7/cam0_0");
        camera.width = 640;
        camera.height = 480;
        camera.version = QStringLiteral("1.2");
        if (areasKnown) {
            camera.areas.resize(3);
            camera.areas[0].enabled = true;
            camera.areas[0].condition = 1;
            camera.areas[0].temperature = 120.5;
            // Area 1 keeps a condition while disabled, and reports both.
            camera.areas[1].condition = 2;
            camera.areas[1].temperature = -5.25;
            camera.areas[2].enabled = true;
        } else {
            camera.commands = true;
            camera.keepAliveS = 30;
        }
        // Compared byte for byte.
        QCOMPARE(cameraJson(camera), json);
    }

    void statusValuesKeyedByRowNames()
    {
        sDataRx data{};
        // Fills every byte with (i * 7 + 3) mod 256, so each field holds a varied value that is
        // not zero.
        auto *bytes = reinterpret_cast<unsigned char *>(&data);
        for (size_t i = 0; i < sizeof data; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        const QVariantMap values = statusValues(data);
        const QStringList labels = statusRowLabels();
        const QStringList texts = statusRowTexts(data);
        int filled = 0;
        for (int row = 0; row < labels.size(); ++row) {
            if (texts.at(row).isNull()) {
                // A row with no text adds no value, unless its label is shared with another row
                // that may have filled it.
                QVERIFY(!values.contains(labels.at(row)) || labels.count(labels.at(row)) > 1);
                continue;
            }
            ++filled;
            QVERIFY2(values.contains(labels.at(row)), qPrintable(labels.at(row)));
        }
        // More than 70 rows must produce a value.
        QVERIFY(filled > 70);
        // Numbers stay numbers: the same text comes back from the value.
        for (int row = 0; row < labels.size(); ++row) {
            // Shared labels are skipped, since the value may come from either row.
            if (texts.at(row).isNull() || labels.count(labels.at(row)) > 1)
                continue;
            const QVariant v = values.value(labels.at(row));
            bool isNumber = false;
            texts.at(row).toDouble(&isNumber);
            if (isNumber)
                QVERIFY2(v.type() == QVariant::LongLong || v.type() == QVariant::Double, qPrintable(labels.at(row)));
            else
                QCOMPARE(v.toString(), texts.at(row));
        }
    }

    void parseBroker_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        // 0 means no port was written, so the default is chosen later.
        QTest::addColumn<int>("port");   // 0: not given
        QTest::addColumn<int>("scheme");
        const int none = MqttSettings::Broker::SCHEME_NONE;
        const int plain = MqttSettings::Broker::SCHEME_PLAIN;
        const int tls = MqttSettings::Broker::SCHEME_TLS;
        QTest::newRow("host") << "broker.local" << true << "broker.local" << 0 << none;
        QTest::newRow("host:port") << "127.0.0.1:18830" << true << "127.0.0.1" << 18830 << none;
        // Brackets around an IPv6 host are removed from the host.
        QTest::newRow("v6 in brackets") << "[::1]:1884" << true << "::1" << 1884 << none;
        QTest::newRow("bare v6") << "[fe80::1]" << true << "fe80::1" << 0 << none;
        QTest::newRow("mqtts://") << "mqtts://broker.local" << true << "broker.local" << 0 << tls;
        // The scheme is matched in any letter case, and a trailing slash is accepted.
        QTest::newRow("mqtts:// with port") << "MQTTS://10.0.0.2:9883/" << true << "10.0.0.2" << 9883 << tls;
        QTest::newRow("mqtt://") << "mqtt://[::1]:1999" << true << "::1" << 1999 << plain;
        QTest::newRow("other scheme") << "http://broker" << false << "" << 0 << none;
        QTest::newRow("scheme, no host") << "mqtts://" << false << "" << 0 << none;
        // Accepted ports run from 1 to 65535; 0 and 65536 are refused.
        QTest::newRow("port 0") << "host:0" << false << "" << 0 << none;
        QTest::newRow("port too big") << "host:65536" << false << "" << 0 << none;
        QTest::newRow("port not a number") << "host:mqtt" << false << "" << 0 << none;
        QTest::newRow("no host") << ":1883" << false << "" << 0 << none;
        QTest::newRow("unclosed bracket") << "[::1:1883" << false << "" << 0 << none;
    }

    void parseBroker()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, scheme);
        MqttSettings::Broker broker;
        QString error;
        QCOMPARE(MqttSettings::parseBroker(text, &broker, &error), ok);
        if (ok) {
            QCOMPARE(broker.host, host);
            QCOMPARE(broker.port, port);
            QCOMPARE(int(broker.scheme), scheme);
        } else {
            // A refused address must always come with a reason.
            QVERIFY(!error.isEmpty());
        }
    }

    // The broker text and the TLS keys together: mqtts:// or MqttTls asks
    // for TLS; a written mqtt:// beside any TLS key is a conflict, said in
    // one line naming both, and TLS wins (the login never goes in clear by
    // a slip); the port follows TLS unless given; TLS files must be readable.
    void tlsSettings_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<bool>("onCommandLine");   // --mqtt rather than MqttHost
        QTest::addColumn<bool>("tlsKey");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("conflict");     // the warning; empty: none
        // Any file that can be read stands for a CA here.
        const QString readable = QCoreApplication::applicationFilePath();
        // 1883 is the default port, 8883 the default under TLS.
        QTest::newRow("plain stays plain") << "h" << false << false << "" << true << false << 1883 << "";
        QTest::newRow("mqtts:// defaults to 8883") << "mqtts://h" << false << false << "" << true << true << 8883 << "";
        QTest::newRow("MqttTls without scheme") << "h" << false << true << "" << true << true << 8883 << "";
        QTest::newRow("mqtt:// alone stays plain") << "mqtt://h" << false << false << "" << true << false << 1883 << "";
        QTest::newRow("mqtt:// beside MqttTls: TLS wins")
            << "mqtt://h" << false << true << "" << true << true << 8883
            << "MQTT - mqtt:// (clear text) in MqttHost conflicts with MqttTls: TLS is used";
        // A port that is written stays as written, even when TLS is forced on.
        QTest::newRow("mqtt:// beside a CA file: TLS wins")
            << "mqtt://h:1884" << false << false << readable << true << true << 1884
            << "MQTT - mqtt:// (clear text) in MqttHost conflicts with MqttCaFile: TLS is used";
        // The source is named --mqtt, and the TLS keys are listed in this order, joined by commas.
        QTest::newRow("--mqtt mqtt:// beside both: TLS wins")
            << "mqtt://h" << true << true << readable << true << true << 8883
            << "MQTT - mqtt:// (clear text) in --mqtt conflicts with MqttTls, MqttCaFile: TLS is used";
        QTest::newRow("given port kept") << "mqtts://h:1234" << false << false << "" << true << true << 1234 << "";
        // With TLS, a CA file that cannot be read is an error, and the settings are disabled.
        QTest::newRow("CA file missing") << "mqtts://h" << false << false << "/nonexistent/ca.pem" << false << false << 0
                                         << "";
        // Without TLS the CA file is not checked at all.
        QTest::newRow("CA file ignored without TLS") << "h" << false << false << "/nonexistent/ca.pem" << true << false
                                                     << 1883 << "";
    }

    void tlsSettings()
    {
        QFETCH(QString, broker);
        QFETCH(bool, onCommandLine);
        QFETCH(bool, tlsKey);
        QFETCH(QString, caFile);
        QFETCH(bool, ok);
        QFETCH(bool, tls);
        QFETCH(int, port);
        QFETCH(QString, conflict);
        QTemporaryDir dir;
        QSettings s(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        // The file's host turns TLS on, so if it leaked through, the host and scheme would differ
        // from the row's.
        if (onCommandLine)
            s.setValue(MqttSettings::HOST_KEY, QStringLiteral("mqtts://other"));   // the command line wins
        else
            s.setValue(MqttSettings::HOST_KEY, broker);
        // Always written, so a written false must count as no TLS and not as a conflict.
        s.setValue(MqttSettings::TLS_KEY, tlsKey);
        if (!caFile.isEmpty())
            s.setValue(MqttSettings::CA_FILE_KEY, caFile);
        QString error;
        QStringList warnings;
        const MqttSettings m = MqttSettings::load(s, onCommandLine ? broker : QString(), &error, &warnings);
        // Success, no error and enabled settings always go together.
        QCOMPARE(error.isEmpty(), ok);
        QCOMPARE(m.enabled(), ok);
        if (ok) {
            QCOMPARE(m.host, QStringLiteral("h"));
            QCOMPARE(m.tls, tls);
            QCOMPARE(m.port, port);
            QCOMPARE(warnings, conflict.isEmpty() ? QStringList() : QStringList{conflict});
        } else {
            // The error names the CA path.
            QVERIFY2(error.contains(caFile), qPrintable(error));
        }
    }

    // The yes-or-no keys as an operator writes them in "Sorvik.ini": only
    // true, false (any letter case), 1 and 0 are words; anything else is
    // false and said, naming the key and the value.
    void switchKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");   // the line's text after "="
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("said");

        const QString insecure = QString::fromLatin1(MqttSettings::TLS_INSECURE_KEY);
        // Words such as no, off and yes are not accepted: each reads as false and is reported.
        QTest::newRow("insecure no") << insecure << "no" << false << true;
        QTest::newRow("insecure off") << insecure << "off" << false << true;
        QTest::newRow("insecure yes") << insecure << "yes" << false << true;
        QTest::newRow("insecure 2") << insecure << "2" << false << true;
        // An unquoted comma makes the INI reader return a list; the warning still quotes the value
        // as written.
        QTest::newRow("insecure with a comma") << insecure << "no, thanks" << false << true;
        QTest::newRow("insecure true") << insecure << "true" << true << false;
        QTest::newRow("insecure TRUE") << insecure << "TRUE" << true << false;
        QTest::newRow("insecure 1") << insecure << "1" << true << false;
        QTest::newRow("insecure False") << insecure << "False" << false << false;
        QTest::newRow("insecure 0") << insecure << "0" << false << false;
        // An empty value reads as false without a warning.
        QTest::newRow("insecure empty") << insecure << "" << false << false;
        const QString tls = QString::fromLatin1(MqttSettings::TLS_KEY);
        QTest::newRow("tls on") << tls << "on" << false << true;
        QTest::newRow("tls True") << tls << "True" << true << false;
        const QString discovery = QString::fromLatin1(MqttSettings::DISCOVERY_KEY);
        QTest::newRow("discovery no") << discovery << "no" << false << true;
        QTest::newRow("discovery 1") << discovery << "1" << true << false;
    }

    void switchKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(bool, value);
        QFETCH(bool, said);
        QTemporaryDir dir;
        const QString path = dir.filePath("Sorvik.ini");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written as raw text, not through QSettings, so the value is exactly what an operator
            // types.
            file.write(QStringLiteral("[General]\nMqttHost=broker.local\n%1=%2\n").arg(key, written).toUtf8());
        }
        const QSettings s(path, QSettings::IniFormat);
        QString error;
        QStringList warnings;
        const MqttSettings m = MqttSettings::load(s, QString(), &error, &warnings);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Picks the loaded field that belongs to the key under test.
        const QMap<QString, bool> read{{QString::fromLatin1(MqttSettings::TLS_INSECURE_KEY), m.tlsInsecure},
                                       {QString::fromLatin1(MqttSettings::TLS_KEY), m.tls},
                                       {QString::fromLatin1(MqttSettings::DISCOVERY_KEY), m.discovery}};
        QCOMPARE(read.value(key), value);
        if (said) {
            QCOMPARE(warnings.size(), 1);
            // One warning that names both the key and the value.
            QCOMPARE(warnings.first(), QStringLiteral("MQTT - %1=\"%2\" is not true, false, 1 or 0: taken as false")
                                           .arg(key, written));
        } else {
            QCOMPARE(warnings, QStringList());
        }
    }

    void mqttOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("value");
        QTest::newRow("absent") << QStringList{"Sorvik", "--connect"} << QString();
        QTest::newRow("separate") << QStringList{"Sorvik", "--mqtt", "h:1"} << "h:1";
        // The value can follow as the next argument or after "=", among other options.
        QTest::newRow("with =") << QStringList{"Sorvik", "--workdir", "/x", "--mqtt=h"} << "h";
        QTest::newRow("single dash") << QStringList{"Sorvik", "-mqtt", "h"} << "h";
        // Arguments after "--" are not options.
        QTest::newRow("after --") << QStringList{"Sorvik", "--", "--mqtt", "h"} << QString();
        // The first element is taken as the program name and never read as an option.
        QTest::newRow("program name only") << QStringList{"--mqtt"} << QString();
        // If the option appears more than once, the last value wins.
        QTest::newRow("last wins") << QStringList{"Sorvik", "--mqtt", "a", "--mqtt", "b"} << "b";
    }

    void mqttOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, value);
        QCOMPARE(mqttOptionFromArguments(arguments), value);
    }

    void settingsWithoutPassword()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Sorvik.ini");
        QSettings s(file, QSettings::IniFormat);
        s.setValue(MqttSettings::HOST_KEY, "10.1.2.3:1999");
        s.setValue(MqttSettings::USER_KEY, "plant");
        s.setValue(MqttSettings::PASSWORD_KEY, "in-clear");
        s.setValue(MqttSettings::TEMPERATURE_MS_KEY, 5000);
        s.setValue(MqttSettings::DISCOVERY_KEY, true);
        s.setValue(MqttSettings::DISCOVERY_PREFIX_KEY, "ha/");
        QString error;
        const MqttSettings m = MqttSettings::load(s, QString(), &error);
        QVERIFY(error.isEmpty());
        QVERIFY(m.enabled());
        QCOMPARE(m.host, QStringLiteral("10.1.2.3"));
        QCOMPARE(m.port, 1999);
        QCOMPARE(m.user, QStringLiteral("plant"));
        QCOMPARE(m.password, QString());   // the password store reads it
        QCOMPARE(m.temperatureMs, 5000);
        QVERIFY(m.discovery);
        // A trailing slash is removed from the discovery prefix.
        QCOMPARE(m.discoveryPrefix, QStringLiteral("ha"));
        // The keyring key is user@host:port under the mqtt/ prefix.
        QCOMPARE(m.keyringKey(), QStringLiteral("mqtt/plant@10.1.2.3:1999"));
        // Leading zeros in the camera address's parts are dropped in the default prefix.
        QCOMPARE(m.topicPrefix(QStringLiteral("192.168.000.100")), QStringLiteral("sorvik/192.168.0.100"));
        // The command line wins over the file's host.
        s.setValue(MqttSettings::TOPIC_KEY, "plant/cam7/");
        const MqttSettings again = MqttSettings::load(s, QStringLiteral("localhost"), &error);
        QCOMPARE(again.host, QStringLiteral("localhost"));
        // A host given without a port falls back to the default port, not to the file's port.
        QCOMPARE(again.port, MqttSettings::DEFAULT_PORT);
        QCOMPARE(again.topicPrefix(QStringLiteral("192.168.0.100")), QStringLiteral("plant/cam7"));
        // Other keys are still read from the file when the host comes from the command line.
        QVERIFY(again.discovery);
    }

    // A scheme or port change must not lose the keyring's broker password:
    // the same user at the same host under each scheme's default port is
    // where it was kept before.
    void formerKeyringKeys_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QStringList>("keys");
        // At a scheme's default port only the other scheme's default is an earlier key; at any
        // other port both defaults are.
        QTest::newRow("plain default") << "10.1.2.3" << QStringList{"mqtt/plant@10.1.2.3:8883"};
        QTest::newRow("mqtts default") << "mqtts://10.1.2.3" << QStringList{"mqtt/plant@10.1.2.3:1883"};
        QTest::newRow("another port")
            << "10.1.2.3:1999" << QStringList{"mqtt/plant@10.1.2.3:1883", "mqtt/plant@10.1.2.3:8883"};
        // IPv6 hosts keep their brackets in keyring keys.
        QTest::newRow("IPv6") << "mqtts://[fd00::7]:8884"
                              << QStringList{"mqtt/plant@[fd00::7]:1883", "mqtt/plant@[fd00::7]:8883"};
    }

    void formerKeyringKeys()
    {
        QFETCH(QString, broker);
        QFETCH(QStringList, keys);
        QTemporaryDir dir;
        QSettings s(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        s.setValue(MqttSettings::USER_KEY, "plant");
        QString error;
        const MqttSettings m = MqttSettings::load(s, broker, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(m.formerKeyringKeys(), keys);
        // The current key is never among the earlier ones.
        QVERIFY(!m.formerKeyringKeys().contains(m.keyringKey()));
    }

    // Client ids: the same console (host, folder, process, connection set)
    // keeps its id; any other differs, also where only the process id agrees.
    void clientIds()
    {
        const QByteArray base = mqttClientIdBase(QStringLiteral("hostA"), QStringLiteral("/srv/a"), 42, 1);
        QCOMPARE(base, mqttClientIdBase(QStringLiteral("hostA"), QStringLiteral("/srv/a"), 42, 1));
        QVERIFY(base.startsWith("sorvik-"));
        // The base is 19 characters long.
        QCOMPARE(base.size(), 19);   // with "-w11" 23, MQTT 3.1's longest id
        const QList<QByteArray> others{mqttClientIdBase(QStringLiteral("hostB"), QStringLiteral("/srv/a"), 42, 1),
                                       mqttClientIdBase(QStringLiteral("hostA"), QStringLiteral("/srv/b"), 42, 1),
                                       mqttClientIdBase(QStringLiteral("hostA"), QStringLiteral("/srv/a"), 43, 1),
                                       mqttClientIdBase(QStringLiteral("hostA"), QStringLiteral("/srv/a"), 42, 2)};
        for (const QByteArray &other : others)
            QVERIFY(other != base);
        // The four other ids also differ from each other, not just from the base.
        QCOMPARE(QSet<QByteArray>(others.begin(), others.end()).size(), others.size());
    }

    void offUnlessAsked()
    {
        QTemporaryDir dir;
        QSettings s(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        QString error;
        // With no host anywhere, MQTT is off and there is no error.
        QVERIFY(!MqttSettings::load(s, QString(), &error).enabled());
        QVERIFY(error.isEmpty());
        // 99999 is above 65535, so loading fails, and a bad port or scheme disables MQTT with an
        // error.
        QVERIFY(!MqttSettings::load(s, QStringLiteral("host:99999"), &error).enabled());
        QVERIFY(!error.isEmpty());
        QVERIFY(!MqttSettings::load(s, QStringLiteral("ftp://host"), &error).enabled());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAutomationPayloads)
#include "tst_automationpayloads.moc"
