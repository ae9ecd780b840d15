// The site chain end to end: a real mosquitto broker, two stations
// (`Sorvik --station`, each in a process of its own with its own folder,
// topic prefix and private session bus) against two simulators, and the
// site view's window in this process reading the broker. One station takes
// acknowledgements over MQTT, the other does not. An area alarm raised on
// each shows in the site's one list; the console without commands has its
// Acknowledge disabled with the reason; a stale acknowledgement, malformed
// JSON and a payload of 1 MiB on the ack topic change nothing; Acknowledge
// clicked in the site view is journalled at the station as "mqtt <user>@<host>"
// and comes back acknowledged; a station killed with SIGKILL turns its tile
// Unknown through its will.
#include "AlarmJournal.h"
#include "AlarmWords.h"
#include "CamSimProcess.h"
#include "ConsoleBusService.h"
#include "MosquittoBroker.h"
#include "MqttSettings.h"
#include "MqttSubscription.h"
#include "PrivateSessionBus.h"
#include "SiteTile.h"
#include "SiteWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

PrivateSessionBus *busOf[2] = {nullptr, nullptr};

constexpr int CMD_DATA_TX_MODE = 0x2304;
constexpr int CMD_AREA_ENABLE = 0x2310;
constexpr int AREA_ROW_BASE = 0x2320;
constexpr int AREA_ROW_STRIDE = 16;
constexpr int ALARM_AREA = 6;
// The alarm list's columns (SiteAlarmList).
constexpr int COL_CAMERA = 0;
constexpr int COL_BY = 6;
constexpr int COL_ACK = 7;

const QString NAMES[2] = {QStringLiteral("East"), QStringLiteral("West")};
const QString PREFIXES[2] = {QStringLiteral("site/east"), QStringLiteral("site/west")};

QJsonObject payloadObject(const MqttSubscription::Message &m)
{
    return QJsonDocument::fromJson(m.second).object();
}

// Who the site view says acknowledges: as the window names its operator.
QString siteOperator()
{
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("USERNAME"));
    if (user.isEmpty())
        user = QStringLiteral("operator");
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

} // namespace

class TestE2eSite : public QObject
{
    Q_OBJECT

private:
    struct Station
    {
        CamSimProcess sim;
        QTemporaryDir folder;
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QDBusConnection> bus;
        QString err;
    };
    Station stations[2];
    MosquittoBroker broker;
    std::unique_ptr<SiteWindow> site;

    QDBusMessage call(int s, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(ConsoleBusService::SERVICE),
                                                        QString::fromLatin1(ConsoleBusService::PATH),
                                                        QString::fromLatin1(ConsoleBusService::INTERFACE), method);
        m.setArguments(args);
        return stations[s].bus->call(m, QDBus::Block, 30000);
    }

    bool send(int s, int code, int param)
    {
        const QDBusMessage reply = call(s, QStringLiteral("SendCommand"),
                                        {QVariant::fromValue(ushort(code)), QVariant::fromValue(ushort(param))});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    // A station's standard error so far.
    QString stationOutput(int s)
    {
        stations[s].err += QString::fromUtf8(stations[s].process->readAllStandardError());
        return stations[s].err;
    }

    // The journal's acknowledgements of the alarm area, as their detail.
    QStringList journalledAcks(int s)
    {
        QStringList details;
        const QString name = QStringLiteral("site-journal-%1").arg(s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(stations[s].folder.filePath(QString::fromLatin1(AlarmJournal::FILE_NAME)));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT detail FROM events WHERE kind = '%1' AND area = %2")
                               .arg(QLatin1String(AlarmJournal::KIND_ACKNOWLEDGE))
                               .arg(ALARM_AREA))) {
                    while (q.next())
                        details << q.value(0).toString();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return details;
    }

    // The retained alarm state of a station's alarm area, as a newcomer
    // to the broker reads it.
    QJsonObject retainedAlarm(int s)
    {
        MqttSubscription sub;
        if (!sub.start(broker.port(), PREFIXES[s] + QStringLiteral("/alarm/%1").arg(ALARM_AREA)))
            return {};
        const int i = sub.waitFor([](const MqttSubscription::Message &) { return true; }, 20000);
        return i < 0 ? QJsonObject() : payloadObject(sub.messages().at(i));
    }

    // mosquitto_pub, the payload on its standard input.
    bool publish(const QString &topic, const QByteArray &payload)
    {
        QProcess pub;
        pub.start(QStringLiteral("mosquitto_pub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                                     QStringLiteral("-p"), QString::number(broker.port()),
                                                     QStringLiteral("-t"), topic, QStringLiteral("-s")});
        if (!pub.waitForStarted(10000))
            return false;
        pub.write(payload);
        pub.closeWriteChannel();
        return pub.waitForFinished(30000) && pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
    }

    QTableWidget *alarmTable() const { return site->findChild<QTableWidget *>(); }

    // The list's row of a camera; -1 when it has none.
    int rowOf(const QString &camera) const
    {
        QTableWidget *table = alarmTable();
        for (int r = 0; table && r < table->rowCount(); ++r)
            if (table->item(r, COL_CAMERA) && table->item(r, COL_CAMERA)->text() == camera)
                return r;
        return -1;
    }

    QPushButton *ackButton(const QString &camera) const
    {
        const int r = rowOf(camera);
        return r < 0 ? nullptr : qobject_cast<QPushButton *>(alarmTable()->cellWidget(r, COL_ACK));
    }

    QString tileText(const QString &camera) const
    {
        for (SiteTile *tile : site->findChildren<SiteTile *>())
            if (tile->accessibleName() == QStringLiteral("Camera ") + camera)
                return tile->accessibleDescription();
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(busOf[0] && busOf[1], "no private session buses");
        for (Station &st : stations)
            CAMSIM_START_OR_SKIP(st.sim);
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        for (int s = 0; s < 2; ++s) {
            Station &st = stations[s];
            QVERIFY(st.folder.isValid());
            QFile ini(st.folder.filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[General]\nlineEditIP=%1\nlineEditPort=%2\nMqttHost=%3\nMqttTopic=%4\n"
                                     "CameraName=%5\n%6")
                          .arg(st.sim.address())
                          .arg(st.sim.controlPort())
                          .arg(broker.hostPort(), PREFIXES[s], NAMES[s],
                               s == 0 ? QStringLiteral("MqttCommands=true\n") : QString())
                          .toUtf8());
            ini.close();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
                env.remove(QString::fromLatin1(name));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busOf[s]->address());
            st.process = std::make_unique<QProcess>();
            st.process->setProcessEnvironment(env);
            st.process->start(QStringLiteral(SORVIK_BIN),
                              {QStringLiteral("--station"), QStringLiteral("--frame-size"), QStringLiteral("640x480"),
                               QStringLiteral("--workdir"), st.folder.path()});
            QVERIFY2(st.process->waitForStarted(30000), qPrintable(st.process->errorString()));
            st.bus = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(busOf[s]->address(), QStringLiteral("tst-site-%1").arg(s)));
            QVERIFY2(st.bus->isConnected(), qPrintable(st.bus->lastError().message()));
        }

        MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = broker.port();
        site = std::make_unique<SiteWindow>(settings);
        site->show();
        QVERIFY(QTest::qWaitForWindowExposed(site.get()));
    }

    void cleanupTestCase()
    {
        site.reset();
        for (Station &st : stations) {
            if (st.process && st.process->state() != QProcess::NotRunning) {
                st.process->kill();
                st.process->waitForFinished(10000);
            }
        }
    }

    // A raise on each station reaches the site's list; the console without
    // commands offers no Acknowledge and says why; acknowledgements that
    // are stale, malformed or too big change nothing; the site view's own
    // is journalled at the console with its operator and comes back.
    void raiseListAndAcknowledge()
    {
        MqttSubscription alarms;
        QVERIFY2(alarms.start(broker.port(), QStringLiteral("site/+/alarm/%1").arg(ALARM_AREA)),
                 qPrintable(alarms.errorText()));
        const int row = AREA_ROW_BASE + ALARM_AREA * AREA_ROW_STRIDE;
        // Area 6 over part of the picture, alarm while its maximum is above
        // -20.00 degrees (always), then the read-back tells the station.
        const QList<QPair<int, int>> commands{{row + 0, 200}, {row + 1, 150}, {row + 2, 299},
                                              {row + 3, 249}, {row + 4, 0xF830}, {row + 5, 1},
                                              {row + 6, 0},   {CMD_AREA_ENABLE, 1 << ALARM_AREA},
                                              {CMD_DATA_TX_MODE, 16}};
        for (int s = 0; s < 2; ++s) {
            // The station's control link may still be on its way up.
            QTRY_VERIFY_WITH_TIMEOUT(send(s, commands.first().first, commands.first().second), 60000);
            for (const auto &c : commands)
                QVERIFY(send(s, c.first, c.second));
        }
        QString since[2];
        for (int s = 0; s < 2; ++s) {
            const QString topic = PREFIXES[s] + QStringLiteral("/alarm/%1").arg(ALARM_AREA);
            const int i = alarms.waitFor(
                [&](const MqttSubscription::Message &m) {
                    return m.first == topic && payloadObject(m).value(QStringLiteral("state")).toString() == "active";
                },
                60000);
            QVERIFY2(i >= 0, qPrintable(alarms.dump() + stationOutput(s)));
            since[s] = payloadObject(alarms.messages().at(i)).value(QStringLiteral("since")).toString();
        }

        // Both in the one list, each with its Acknowledge: the console that
        // takes none has it disabled with the reason as its tooltip.
        QTRY_VERIFY_WITH_TIMEOUT(ackButton(NAMES[0]) && ackButton(NAMES[1]), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ackButton(NAMES[0])->isEnabled(), 30000);
        QVERIFY(!ackButton(NAMES[1])->isEnabled());
        QVERIFY2(ackButton(NAMES[1])->toolTip().contains(QStringLiteral("MqttCommands is off")),
                 qPrintable(ackButton(NAMES[1])->toolTip()));
        // The tiles say it in words.
        for (const QString &name : NAMES)
            QTRY_VERIFY2_WITH_TIMEOUT(tileText(name).contains(QStringLiteral(": Active")), qPrintable(tileText(name)),
                                      30000);

        // What the console refuses: a stale raise, malformed JSON, 1 MiB.
        const QString ackTopic = PREFIXES[0] + QStringLiteral("/alarm/%1/ack").arg(ALARM_AREA);
        const qint64 sinceMs = AlarmWords::fromIsoUtc(since[0]);
        QVERIFY(sinceMs > 0);
        const QByteArray stale = QStringLiteral("{\"since\":\"%1\",\"by\":\"old@desk\"}")
                                     .arg(AlarmWords::isoUtc(sinceMs - 60000))
                                     .toUtf8();
        const QByteArray big = "{\"since\":\"" + since[0].toUtf8() + "\",\"by\":\"big@desk\",\"pad\":\""
                               + QByteArray(1 << 20, 'x') + "\"}";
        QVERIFY(publish(ackTopic, stale));
        QVERIFY(publish(ackTopic, "{\"since\": \"" + since[0].toUtf8() + "\", \"by\": "));
        QVERIFY(publish(ackTopic, big));
        QVERIFY(publish(PREFIXES[0] + QStringLiteral("/alarm/ack_all"), big));
        // The console reads them all, each refused with its line.
        const QString refused = QStringLiteral("E MQTT - acknowledge on ") + ackTopic;
        const QString refusedAll = QStringLiteral("E MQTT - acknowledge on %1/alarm/ack_all refused: %2 bytes, more than")
                                       .arg(PREFIXES[0])
                                       .arg(big.size());
        QTRY_VERIFY2_WITH_TIMEOUT(stationOutput(0).count(QStringLiteral("] ") + refused) >= 3
                                      && stationOutput(0).contains(refusedAll),
                                  qPrintable(stationOutput(0)), 30000);
        const QString out = stationOutput(0);
        QVERIFY2(out.contains(refused + QStringLiteral(" by old@desk refused: ")), qPrintable(out));
        QVERIFY2(out.contains(refused + QStringLiteral(" refused: %1 bytes, more than").arg(big.size())),
                 qPrintable(out));
        QVERIFY2(journalledAcks(0).isEmpty(), qPrintable(journalledAcks(0).join('\n')));
        QCOMPARE(stations[0].process->state(), QProcess::Running);
        {
            const QJsonObject retained = retainedAlarm(0);
            QCOMPARE(retained.value(QStringLiteral("state")).toString(), QStringLiteral("active"));
            QCOMPARE(retained.value(QStringLiteral("acknowledged")).toBool(true), false);
        }
        QVERIFY(ackButton(NAMES[0])->isEnabled());
        QVERIFY(alarmTable()->item(rowOf(NAMES[0]), COL_BY)->text().isEmpty());

        // The site view's Acknowledge: journalled with "mqtt" and who, and
        // the retained state comes back acknowledged, to the list as well.
        QElapsedTimer clock;
        clock.start();
        ackButton(NAMES[0])->click();
        // Acknowledging until the console's own state says acknowledged.
        QVERIFY(!ackButton(NAMES[0])->isEnabled());
        QCOMPARE(ackButton(NAMES[0])->toolTip(), QStringLiteral("Acknowledging"));
        QVERIFY(alarmTable()->item(rowOf(NAMES[0]), COL_BY)->text().isEmpty());
        const QString by = siteOperator();
        QTRY_VERIFY_WITH_TIMEOUT(alarmTable()->item(rowOf(NAMES[0]), COL_BY)->text() == by, 30000);
        qInfo("site acknowledge to the list's \"acknowledged by\": %lld ms", clock.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(journalledAcks(0), QStringList{QStringLiteral("mqtt ") + by}, 30000);
        QVERIFY(!ackButton(NAMES[0])->isEnabled());
        QVERIFY2(tileText(NAMES[0]).contains(QStringLiteral(": Active, acknowledged")), qPrintable(tileText(NAMES[0])));
        QCOMPARE(retainedAlarm(0).value(QStringLiteral("acknowledged")).toBool(), true);
        // The other console was never asked.
        QVERIFY(journalledAcks(1).isEmpty());
        QCOMPARE(retainedAlarm(1).value(QStringLiteral("acknowledged")).toBool(true), false);
    }

    // A station killed without a goodbye: the broker gives its will, and
    // the site view turns its tile Unknown while the other stays as it was.
    void killedStationTurnsUnknown()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!tileText(NAMES[1]).isEmpty(), 30000);
        QVERIFY2(!tileText(NAMES[1]).contains(QStringLiteral("Unknown")), qPrintable(tileText(NAMES[1])));
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(stations[1].process->processId()), SIGKILL);
        QVERIFY(stations[1].process->waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(tileText(NAMES[1]).contains(QStringLiteral("Unknown: the console is offline")), 60000);
        qInfo("SIGKILL to the tile's Unknown: %lld ms", clock.elapsed());
        QVERIFY2(!tileText(NAMES[0]).contains(QStringLiteral("Unknown")), qPrintable(tileText(NAMES[0])));
    }
};

int main(int argc, char **argv)
{
    // The buses must be there before the application object, whose first
    // session bus use reads the address; each station has its own, so both
    // hold the console's name.
    PrivateSessionBus buses[2];
    for (PrivateSessionBus &bus : buses) {
        if (!bus.start()) {
            fprintf(stderr, "%s\n", qPrintable(bus.errorText()));
            return 1;
        }
    }
    busOf[0] = &buses[0];
    busOf[1] = &buses[1];
    QApplication app(argc, argv);
    TestE2eSite test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    busOf[0] = busOf[1] = nullptr;
    return result;
}

#include "tst_e2e_site.moc"
