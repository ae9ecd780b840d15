// The alarm desk end to end: the real window against the camera simulator,
// whose hot spot (switched by a signal) heats area 6 over its threshold as a
// fire would, on a private session bus with a notification server of the
// test's own in another process, and a real MQTT broker. A raise reaches the
// panel, the banner, the notification, the journal, MQTT and D-Bus; it is
// acknowledged from the notification and over D-Bus; the log pane shows the
// edges only while the log file keeps a line a frame; a camera that stops
// talking turns the alarm Unknown everywhere, and the same alarm comes back
// when it talks again; after a restart History still lists it.
#include "AlarmBanner.h"
#include "AlarmDesk.h"
#include "AlarmHistoryDlg.h"
#include "AlarmJournal.h"
#include "AlarmPanel.h"
#include "CamSimProcess.h"
#include "ConsoleAutomation.h"
#include "ConsoleBusService.h"
#include "ConsoleWindow.h"
#include "LogFile.h"
#include "ModalAnswerer.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "MqttSubscription.h"
#include "NotificationServerProcess.h"
#include "PrivateSessionBus.h"

#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

PrivateSessionBus *privateBus = nullptr;

constexpr int AREA = 6;
// Area 6 around the simulator's hot spot (250, 200), "over 200 °C": nothing
// in the scene but the hot spot (400 °C) gets there.
const QString HOT_SPOT = QStringLiteral("250,200,10,400");
constexpr int AREA_BASE = 0x2320 + 16 * AREA;
const QList<QPair<int, int>> AREA_ROW{{AREA_BASE + 0, 230}, {AREA_BASE + 1, 180}, {AREA_BASE + 2, 269},
                                      {AREA_BASE + 3, 219}, {AREA_BASE + 4, 20000}, {AREA_BASE + 5, 1},
                                      {AREA_BASE + 6, 0},   {0x2310, 1 << AREA}};

// A sound repeated every second, so that silencing can be seen in a test's time.
const QString SETTINGS = QStringLiteral("[General]\nAlarmSoundRepeatS=1\nAlarmClearMs=2000\n");

const QString IFACE = QString::fromLatin1(ConsoleBusService::INTERFACE);
const QString PATH = QString::fromLatin1(ConsoleBusService::PATH);
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

class TestE2eAlarms : public QObject
{
    Q_OBJECT

public slots:
    void onPropertiesChanged(const QString &iface, const QVariantMap &changed, const QStringList &)
    {
        if (iface == IFACE && changed.contains(QStringLiteral("Alarms")))
            alarmChanges << changed.value(QStringLiteral("Alarms"));
    }

private:
    CamSimProcess sim;
    MosquittoBroker broker;
    MqttSubscription mqtt;
    NotificationServerProcess notifications;
    std::unique_ptr<ConsoleWindow> cw;
    std::unique_ptr<ConsoleAutomation> automation;
    std::unique_ptr<QDBusConnection> client;
    ModalAnswerer answerer;
    QString alarmTopic;
    QList<QVariant> alarmChanges;

    AlarmDesk *desk() const { return cw->window()->alarmDesk(); }
    AlarmPanel *panel() const { return cw->child<AlarmPanel>("alarmPanel"); }
    AlarmBanner *banner() const { return cw->child<AlarmBanner>("labelAlarmBanner"); }

    // The panel's row of the area: its texts by column.
    QStringList panelRow(int area) const
    {
        QStringList texts;
        const int row = panel()->rowOfArea(area);
        for (int column = 0; column < AlarmPanel::COL_COUNT_OF_COLUMNS; ++column) {
            const QTableWidgetItem *item = panel()->table()->item(row, column);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }
    QString panelState(int area) const { return panelRow(area).value(AlarmPanel::COL_STATE); }

    QDBusMessage call(const QString &method, const QVariantList &args = {}, const QString &iface = IFACE)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QString::fromLatin1(ConsoleBusService::SERVICE), PATH, iface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(m, 30000);
        QElapsedTimer clock;
        clock.start();
        while (!pending.isFinished() && clock.elapsed() < 35000)
            QTest::qWait(20);
        return pending.reply();
    }

    // The Alarms property as the bus tells it: area -> its map.
    QMap<int, QVariantMap> alarmsProperty()
    {
        const QDBusMessage reply = call(QStringLiteral("Get"), {IFACE, QStringLiteral("Alarms")}, PROPERTIES);
        QMap<int, QVariantMap> areas;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return areas;
        const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
        for (const QVariantMap &m : qdbus_cast<QList<QVariantMap>>(value.value<QDBusArgument>()))
            areas.insert(m.value(QStringLiteral("area")).toInt(), m);
        return areas;
    }

    // The newest MQTT message of the area's topic from `from` on satisfying pred; its index.
    int waitForAlarmMessage(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from)
    {
        return mqtt.waitFor(
            [&](const MqttSubscription::Message &m) {
                return m.first == alarmTopic && pred(QJsonDocument::fromJson(m.second).object());
            },
            timeoutMs, from);
    }

    QVector<AlarmJournal::Row> journalRows(const QString &kind)
    {
        desk()->journal()->flush();
        QVector<AlarmJournal::Row> rows;
        for (const auto &row : AlarmJournal::read(desk()->journal()->path(), {}))
            if (row.kind == kind && row.area == AREA)
                rows << row;
        return rows;
    }

    int notifyCallsFrom(int from, const QString &method)
    {
        int n = 0;
        const auto calls = notifications.calls();
        for (int i = from; i < calls.size(); ++i)
            if (calls.at(i).value(QStringLiteral("call")).toString() == method)
                ++n;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(privateBus, "no private session bus");
        QVERIFY2(notifications.start(), qPrintable(notifications.errorText()));
        if (!sim.start({QStringLiteral("--hot-spot"), HOT_SPOT})) {
            if (sim.needsPrivilege())
                QSKIP(qPrintable(sim.errorText()));
            QFAIL(qPrintable(sim.errorText()));
        }
        // Area 6 as the camera holds it before the console connects: the
        // console learns its condition and threshold from the read-back.
        QVERIFY(sim.sendDirect(AREA_ROW));
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        cw = std::make_unique<ConsoleWindow>(640, 480, SETTINGS);
        cw->setCamera(sim.address(), sim.controlPort());
        {
            QSettings settings(cw->workDir() + QStringLiteral("/Sorvik.ini"), QSettings::IniFormat);
            automation = std::make_unique<ConsoleAutomation>(cw->window()->cameraSession(), settings, broker.hostPort());
        }
        automation->setAlarmDesk(desk());
        QVERIFY(automation->mqtt());
        alarmTopic = automation->mqtt()->topicPrefix() + QStringLiteral("/alarm/%1").arg(AREA);
        QVERIFY2(mqtt.start(broker.port(), automation->mqtt()->topicPrefix() + QStringLiteral("/alarm/#")),
                 qPrintable(mqtt.errorText()));

        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(privateBus->address(), QStringLiteral("tst-alarms-client")));
        QVERIFY2(client->isConnected(), qPrintable(client->lastError().message()));
        qDBusRegisterMetaType<QList<QVariantMap>>();
        QVERIFY(client->connect(QString::fromLatin1(ConsoleBusService::SERVICE), PATH, PROPERTIES,
                                QStringLiteral("PropertiesChanged"), this,
                                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));

        // Before any frame every area reads Unknown, and says so everywhere.
        QCOMPARE(panelState(AREA), QStringLiteral("Unknown"));
        QVERIFY(banner()->isHidden());

        const int mark = cw->logMark();
        cw->pressConnect(answerer);
        QVERIFY2(cw->waitForLogPrefix(QStringLiteral("sendCmd - 0x2304 / 0x001C"), 30000, mark) >= 0,
                 qPrintable(cw->logDump(mark)));
        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Normal"), 20000);
        // The read-back told the desk what area 6 watches.
        QTRY_COMPARE_WITH_TIMEOUT(panelRow(AREA).value(AlarmPanel::COL_CONDITION), QStringLiteral("over 200.0 \u00B0C"),
                                  20000);
    }

    void cleanupTestCase()
    {
        automation.reset();
        cw.reset();
        mqtt.stop();
        broker.stop();
        sim.stop();
        notifications.stop();
    }

    // The hot spot appears: one raise, seen on the panel, in the banner (in
    // words, as its accessible name), as a notification with an Acknowledge
    // action, as a journal row, on MQTT and on D-Bus; the pane gets one
    // "areaAlarm6 - 1" however many frames follow, the log file one a frame.
    void raiseReachesEveryPlace()
    {
        const int notifyMark = notifications.calls().size();
        const int mqttMark = mqtt.count();
        const int changeMark = alarmChanges.size();
        QVERIFY(sim.showHotSpot(true));

        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Active"), 15000);
        QCOMPARE(panel()->rowOfArea(AREA), 0);   // unacknowledged first
        QCOMPARE(panelRow(AREA).value(AlarmPanel::COL_COUNT), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), 5000);
        const QString bannerText = banner()->text();
        QVERIFY2(bannerText.startsWith(QStringLiteral("ALARM Area 6 over 200.0 \u00B0C - peak ")), qPrintable(bannerText));
        QVERIFY(bannerText.contains(QStringLiteral(" since ")));
        QCOMPARE(banner()->accessibleName(), bannerText);

        const int notify = notifications.waitForCall(QStringLiteral("Notify"), 15000, notifyMark);
        QVERIFY2(notify >= 0, "no notification");
        const QJsonObject n = notifications.calls().at(notify);
        QVERIFY2(n.value("summary").toString().contains(QStringLiteral("Area 6")), qPrintable(n.value("summary").toString()));
        QVERIFY(n.value("body").toString().startsWith(QStringLiteral("Area 6 over 200.0 \u00B0C - peak ")));
        QCOMPARE(n.value("actions").toArray(), (QJsonArray{"acknowledge", "Acknowledge"}));
        QCOMPARE(n.value("app").toString(), QStringLiteral("Sorvik"));

        const int active = waitForAlarmMessage(
            [](const QJsonObject &o) { return o.value("state").toString() == "active"; }, 15000, mqttMark);
        QVERIFY2(active >= 0, qPrintable(mqtt.dump(mqttMark)));
        const QJsonObject message = QJsonDocument::fromJson(mqtt.messages().at(active).second).object();
        QCOMPARE(message.value("acknowledged").toBool(true), false);
        QVERIFY2(message.value("peak").toDouble() > 200.0, qPrintable(mqtt.dump(mqttMark)));
        QVERIFY(message.value("since").toString().endsWith(QLatin1Char('Z')));

        QTRY_VERIFY_WITH_TIMEOUT(alarmChanges.size() > changeMark, 10000);
        const QVariantMap dbus = alarmsProperty().value(AREA);
        QCOMPARE(dbus.value("state").toString(), QStringLiteral("active"));
        QCOMPARE(dbus.value("acknowledged").toBool(), false);
        QCOMPARE(dbus.value("since").toString(), message.value("since").toString());
        QVERIFY(dbus.value("peak").toDouble() > 200.0);

        // The sound played (ALSA's null device): no word of a missing one.
        QTRY_VERIFY_WITH_TIMEOUT(desk()->soundsPlayed() >= 1, 5000);
        QVERIFY2(cw->waitForLogPrefix(QStringLiteral("Alarm sound - not played"), 1000) < 0, qPrintable(cw->logDump()));

        QTRY_COMPARE_WITH_TIMEOUT(journalRows(QStringLiteral("raise")).size(), 1, 10000);
        const AlarmJournal::Row raise = journalRows(QStringLiteral("raise")).first();
        QCOMPARE(raise.condition, QStringLiteral("over"));
        QCOMPARE(*raise.threshold, 200.0);
        QCOMPARE(AlarmJournal::timeText(raise.time), message.value("since").toString());

        // Many frames later: still one edge line in the pane, a line a frame in the file.
        const int frames = cw->frameCount();
        QVERIFY(cw->waitForFrames(frames + 30, 15000));
        QCOMPARE(cw->paneLines().count(QStringLiteral("areaAlarm6 - 1")), 1);
        const QString logPath = QDir(cw->workDir()).filePath(QStringLiteral("logs/") + LogFile::fileName(QDate::currentDate()));
        int fileLines = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(logPath);
                fileLines = file.open(QIODevice::ReadOnly) ? file.readAll().count("I areaAlarm6 - 1\n") : 0;
                return fileLines >= 30;
            }(),
            10000);
    }

    // Acknowledged from the notification's action: the row says so, the
    // banner goes, the notification is closed, the journal names where it
    // was acknowledged, MQTT and D-Bus follow.
    void acknowledgeFromTheNotification()
    {
        const int notifyMark = notifications.calls().size();
        const int mqttMark = mqtt.count();
        int notify = -1;
        const auto calls = notifications.calls();
        for (int i = calls.size() - 1; i >= 0 && notify < 0; --i)
            if (calls.at(i).value("call").toString() == QLatin1String("Notify"))
                notify = i;
        QVERIFY(notify >= 0);
        const uint id = uint(calls.at(notify).value("id").toInt());
        notifications.invoke(id, QStringLiteral("acknowledge"));

        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Active, acknowledged"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isHidden(), 5000);
        QVERIFY(notifications.waitForCall(
                    [id](const QJsonObject &c) {
                        return c.value("call").toString() == "CloseNotification" && uint(c.value("id").toInt()) == id;
                    },
                    10000, notifyMark)
                >= 0);
        QVERIFY(waitForAlarmMessage(
                    [](const QJsonObject &o) {
                        return o.value("state").toString() == "active" && o.value("acknowledged").toBool();
                    },
                    15000, mqttMark)
                >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(alarmsProperty().value(AREA).value("acknowledged").toBool(), true, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(journalRows(QStringLiteral("acknowledge")).size(), 1, 10000);
        QCOMPARE(journalRows(QStringLiteral("acknowledge")).first().detail, QString::fromLatin1(AlarmDesk::FROM_NOTIFICATION));
    }

    // The hot spot goes: the alarm clears after the clear delay, and the
    // pane gets "areaAlarm6 - 0" once; acknowledged before, it is Normal.
    void clearIsOneEdge()
    {
        const int mqttMark = mqtt.count();
        QVERIFY(sim.showHotSpot(false));
        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Normal"), 15000);
        QCOMPARE(cw->paneLines().count(QStringLiteral("areaAlarm6 - 0")), 1);
        QCOMPARE(cw->paneLines().count(QStringLiteral("areaAlarm6 - 1")), 1);
        QVERIFY(waitForAlarmMessage([](const QJsonObject &o) { return o.value("state").toString() == "normal"; }, 15000,
                                    mqttMark)
                >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(journalRows(QStringLiteral("clear")).size(), 1, 10000);
        // The link and stream lines are still in the pane.
        QVERIFY(cw->paneLines().contains(QStringLiteral("Init(TCP) - Success")));
    }

    // Acknowledged over D-Bus, and silenced: the sound stops repeating
    // while the alarm stays on the desk; a wrong area is refused.
    void acknowledgeAndSilenceOverDBus()
    {
        QVERIFY(sim.showHotSpot(true));
        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Active"), 15000);
        QCOMPARE(panelRow(AREA).value(AlarmPanel::COL_COUNT), QStringLiteral("2"));

        // The sound repeats every second until silenced.
        const int sounds = desk()->soundsPlayed();
        QTRY_VERIFY_WITH_TIMEOUT(desk()->soundsPlayed() >= sounds + 2, 10000);
        QDBusMessage reply = call(QStringLiteral("Silence"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const int silenced = desk()->soundsPlayed();
        QTest::qWait(2500);
        QCOMPARE(desk()->soundsPlayed(), silenced);
        QCOMPARE(panelState(AREA), QStringLiteral("Active"));   // silenced is not acknowledged
        QVERIFY(banner()->isVisible());

        reply = call(QStringLiteral("AcknowledgeAlarm"), {12});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QString::fromLatin1(ConsoleBusService::ERROR_NO_SUCH_AREA));

        reply = call(QStringLiteral("AcknowledgeAlarm"), {AREA});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Active, acknowledged"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isHidden(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(journalRows(QStringLiteral("acknowledge")).size(), 2, 10000);
        QCOMPARE(journalRows(QStringLiteral("acknowledge")).last().detail, QString::fromLatin1(AlarmDesk::FROM_DBUS));
    }

    // A camera that hangs (its process stopped: the connection stays open,
    // no frame comes) turns the alarm Unknown on the panel, over MQTT and on
    // D-Bus within the watchdog's time; when it talks again with the hot
    // spot still there, it is the same alarm: no second raise, the same since.
    void staleLinkTurnsTheRowUnknown()
    {
        const int mqttMark = mqtt.count();
        const QString raisedSince = alarmsProperty().value(AREA).value("since").toString();
        QVERIFY(!raisedSince.isEmpty());
        QVERIFY(sim.pause());
        QTRY_VERIFY_WITH_TIMEOUT(panelState(AREA).startsWith(QStringLiteral("Unknown")), 10000);
        const bool unknownPublished =
            waitForAlarmMessage([](const QJsonObject &o) { return o.value("state").toString() == "unknown"; }, 10000,
                                mqttMark)
            >= 0;
        const QString dbusState = alarmsProperty().value(AREA).value("state").toString();
        const int unknownRows = journalRows(QStringLiteral("unknown")).size();
        QVERIFY(sim.resume());
        QVERIFY2(unknownPublished, qPrintable(mqtt.dump(mqttMark)));
        QCOMPARE(dbusState, QStringLiteral("unknown"));
        QCOMPARE(unknownRows, 1);

        QTRY_COMPARE_WITH_TIMEOUT(panelState(AREA), QStringLiteral("Active, acknowledged"), 30000);
        QCOMPARE(panelRow(AREA).value(AlarmPanel::COL_COUNT), QStringLiteral("2"));
        QCOMPARE(alarmsProperty().value(AREA).value("since").toString(), raisedSince);
        QCOMPARE(journalRows(QStringLiteral("raise")).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(journalRows(QStringLiteral("known")).size(), 1, 10000);
    }

    // After a restart of the console in the same folder, History lists the
    // day's alarm rows; the CSV export holds the same rows.
    void historyAfterARestart()
    {
        automation.reset();
        cw->reopen();
        panel()->showHistory();
        auto *history = cw->window()->findChild<AlarmHistoryDlg *>();
        QVERIFY(history);
        // Every day: a run across midnight must not lose the first raise.
        QSignalSpy loaded(history, &AlarmHistoryDlg::loaded);
        history->findChild<QCheckBox *>(QStringLiteral("checkBoxAllDays"))->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && !history->isLoading(), 10000);
        QVERIFY(!history->rows().isEmpty());
        int raises = 0;
        for (const auto &row : history->rows())
            if (row.kind == QLatin1String("raise") && row.area == AREA)
                ++raises;
        QCOMPARE(raises, 2);
        const QString csv = QDir(cw->workDir()).filePath(QStringLiteral("history.csv"));
        QVERIFY(history->exportTo(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count("\n"), history->rows().size() + 1);
    }
};

int main(int argc, char **argv)
{
    // The alarm sound plays into ALSA's null device: played for real,
    // heard by no one (and a machine without a sound card is no failure).
    QTemporaryDir alsa;
    QFile alsaConfig(alsa.filePath(QStringLiteral("asound.conf")));
    if (!alsaConfig.open(QIODevice::WriteOnly) || alsaConfig.write("pcm.!default {\n    type null\n}\n") < 0)
        return 1;
    alsaConfig.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(alsaConfig.fileName()));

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
    TestE2eAlarms test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    privateBus = nullptr;
    return result;
}

#include "tst_e2e_alarms.moc"
