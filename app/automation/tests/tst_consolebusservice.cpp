// The console's D-Bus Connect and SendCommand on a bus of the test's own (a
// private dbus-daemon), called from a second connection as another program
// would call them, with the camera simulator (or an address that does not
// answer) behind the session: Connect answers once the connect has ended
// while the console goes on answering other calls; the commands that apply
// firmware or coefficients are refused with NotAllowed and never reach the
// camera; AcknowledgeRaise takes only the raise its since names, on an
// alarm desk whose status frames the test plays.
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "AlarmWords.h"
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "ConsoleBusService.h"
#include "PrivateSessionBus.h"
#include "SilentListener.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// A status frame with area alarm bits.
sDataRx alarmFrame(unsigned bits)
{
    unsigned char bytes[100] = {};
    bytes[0] = 0xFA;
    bytes[1] = 0xFB;
    bytes[94] = static_cast<unsigned char>(bits & 0xFF);
    bytes[95] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    sDataRx data;
    std::memcpy(&data, bytes, sizeof data);
    return data;
}

const QString PATH = QString::fromLatin1(ConsoleBusService::PATH);
const QString IFACE = QString::fromLatin1(ConsoleBusService::INTERFACE);
const QString SERVICE = QString::fromLatin1(ConsoleBusService::SERVICE);

struct ScopedEnv
{
    ScopedEnv(const char *name, const QByteArray &value) : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char *name;
    bool had;
    QByteArray old;
};

} // namespace

class TestConsoleBusService : public QObject
{
    Q_OBJECT

private:
    PrivateSessionBus daemon;

    // The console side: a session and its service on a connection of their own.
    struct Console
    {
        explicit Console(const QString &address)
            : bus(QDBusConnection::connectToBus(address, QStringLiteral("console")))
        {
            QObject::connect(&session, &CameraSession::logLine, &session,
                             [this](const QString &text, bool error) { log << qMakePair(text, error); });
            service = std::make_unique<ConsoleBusService>(&session, bus);
        }
        ~Console()
        {
            service.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("console"));
        }
        QDBusConnection bus;
        CameraSession session;
        std::unique_ptr<ConsoleBusService> service;
        QList<QPair<QString, bool>> log;
    };

    QDBusConnection client() const { return QDBusConnection::connectToBus(daemon.address(), QStringLiteral("client")); }

    QDBusPendingCall start(const QString &method, const QVariantList &args = {},
                           const QString &iface = IFACE) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(SERVICE, PATH, iface, method);
        m.setArguments(args);
        return client().asyncCall(m, 60000);
    }

    // The event loop runs while the call waits (the console is in this process).
    static QDBusMessage finish(QDBusPendingCall pending, int timeoutMs = 65000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pending.isFinished() && clock.elapsed() < timeoutMs)
            QTest::qWait(10);
        return pending.reply();
    }

    QString linkStateOverTheBus() const
    {
        const QDBusMessage reply = finish(start(QStringLiteral("Get"), {IFACE, QStringLiteral("LinkState")},
                                                QStringLiteral("org.freedesktop.DBus.Properties")),
                                          10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringLiteral("(no answer: %1)").arg(reply.errorMessage());
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    // The since of an area as another program reads it: the Alarms property.
    QString sinceOverTheBus(int area) const
    {
        const QDBusMessage reply = finish(start(QStringLiteral("Get"), {IFACE, QStringLiteral("Alarms")},
                                                QStringLiteral("org.freedesktop.DBus.Properties")),
                                          10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringLiteral("(no answer: %1)").arg(reply.errorMessage());
        const auto alarms = qdbus_cast<QList<QVariantMap>>(
            reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>());
        return alarms.value(area).value(QStringLiteral("since")).toString();
    }

    static CameraSession::Camera cameraAt(quint16 port)
    {
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.1");
        camera.port = QString::number(port);
        return camera;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(daemon.start(), qPrintable(daemon.errorText()));
        QVERIFY(client().isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        daemon.stop();
    }

    // Connect answers when the connect has ended: with success once the
    // link is up, with Failed when the address does not answer. Meanwhile
    // the console answers other calls: it reads "Connecting".
    void connectAnswersWhenDone_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("camera answers") << true;
        QTest::newRow("address does not answer") << false;
    }

    void connectAnswersWhenDone()
    {
        QFETCH(bool, answers);
        ScopedEnv timeout("SORVIK_LINK_CONNECT_TIMEOUT_MS", "3000");
        CamSimProcess sim;
        SilentListener silent;
        quint16 port = 0;
        if (answers) {
            QString error;
            QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
            port = sim.controlPort();
        } else {
            QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
            port = silent.port();
        }
        Console console(daemon.address());
        QVERIFY(console.service->isRegistered());
        console.session.setCamera(cameraAt(port));

        QElapsedTimer clock;
        clock.start();
        QDBusPendingCall connecting = start(QStringLiteral("Connect"));
        if (!answers) {
            // Another program asks while the connect waits for its time-out.
            QTRY_COMPARE_WITH_TIMEOUT(console.session.linkState(), CameraSession::LinkState::Connecting, 10000);
            QCOMPARE(linkStateOverTheBus(), QStringLiteral("Connecting"));
            QVERIFY2(!connecting.isFinished(), "Connect answered before the connect had ended");
        }
        const QDBusMessage reply = finish(connecting);
        qInfo("Connect answered after %lld ms", clock.elapsed());
        if (answers) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QCOMPARE(console.session.linkState(), CameraSession::LinkState::Live);
            QCOMPARE(linkStateOverTheBus(), QStringLiteral("Live"));
            QVERIFY(sim.waitForCommand(0x2304, 1, 10000) >= 0);
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QString::fromLatin1(ConsoleBusService::ERROR_FAILED));
            QVERIFY(clock.elapsed() >= 2500);   // it waited for the connect's end
            QCOMPARE(linkStateOverTheBus(), QStringLiteral("Off"));
        }
        // The window's lines, as if the button had been pressed.
        bool tcpLine = false;
        for (const auto &line : console.log)
            tcpLine = tcpLine || line.first == (answers ? "Init(TCP) - Success" : "Init(TCP) - Failed");
        QVERIFY(tcpLine);
    }

    // SendCommand with the codes that apply a downloaded image: refused
    // whatever the parameter, said in the log, nothing sent; other
    // commands go out as before.
    void applyCommandsRefused_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("param");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("firmware apply") << 0xA010 << 1 << false;
        QTest::newRow("coefficient apply") << 0xB010 << 1 << false;
        QTest::newRow("firmware apply, other parameter") << 0xA010 << 0 << false;
        QTest::newRow("Data Tx Mode") << 0x2304 << 1 << true;
    }

    void applyCommandsRefused()
    {
        QFETCH(int, code);
        QFETCH(int, param);
        QFETCH(bool, allowed);
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Console console(daemon.address());
        console.session.setCamera(cameraAt(sim.controlPort()));
        const QDBusMessage connected = finish(start(QStringLiteral("Connect")));
        QVERIFY2(connected.type() == QDBusMessage::ReplyMessage, qPrintable(connected.errorMessage()));
        QVERIFY(sim.waitForCommand(0x2304, 1, 10000) >= 0);

        const int events = sim.eventCount();
        const int logMark = console.log.size();
        const QDBusMessage reply = finish(start(QStringLiteral("SendCommand"),
                                                {QVariant::fromValue(ushort(code)), QVariant::fromValue(ushort(param))}));
        if (allowed) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QCOMPARE(reply.arguments().value(0).toBool(), true);
            QVERIFY(sim.waitForCommand(code, param, 10000, events) >= 0);
            return;
        }
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QString::fromLatin1(ConsoleBusService::ERROR_NOT_ALLOWED));
        QVERIFY(!reply.errorMessage().isEmpty());
        const QString line = QStringLiteral("sendCmd - 0x%1 not sent - applying firmware or coefficients is not "
                                            "allowed over D-Bus")
                                 .arg(QString::number(code, 16).toUpper());
        // Lines of the stream (which this test does not watch) may come in between.
        int at = logMark;
        while (at < console.log.size() && console.log.at(at).first != line)
            ++at;
        QVERIFY2(at < console.log.size(), qPrintable(line));
        QVERIFY(console.log.at(at).second);
        // A command sent after it arrives; the refused one never did.
        QVERIFY(console.session.sendCmd(0x2302, 97));
        QVERIFY(sim.waitForCommand(0x2302, 97, 10000, events) >= 0);
        for (const CamSimProcess::Command &c : sim.commandsSince(events))
            QVERIFY2(c.first != code, qPrintable(CamSimProcess::hex(c.first)));
    }

    // AcknowledgeRaise(area, since) acknowledges the raise whose since the
    // caller read from Alarms, and no other: area 3 was raised, cleared and
    // raised again; the first raise's since is stale and leaves the newer
    // raise waiting. A since that is no time at all is the caller's mistake
    // (InvalidArgs), told apart from the race (Stale).
    void acknowledgeRaise_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("since");        // "latest", "older" (area 3's), or the text itself
        QTest::addColumn<bool>("clearedFirst");    // the latest raise cleared before the since is read
        QTest::addColumn<QString>("error");        // empty: answered
        QTest::addColumn<bool>("acknowledged");    // area 3 afterwards
        const QString stale = QString::fromLatin1(ConsoleBusService::ERROR_STALE);
        const QString noSuchArea = QString::fromLatin1(ConsoleBusService::ERROR_NO_SUCH_AREA);
        QTest::newRow("the latest raise") << 3 << "latest" << false << QString() << true;
        QTest::newRow("the latest raise, read while cleared") << 3 << "latest" << true << QString() << true;
        QTest::newRow("an older raise") << 3 << "older" << false << stale << false;
        QTest::newRow("an older raise, the latest cleared") << 3 << "older" << true << stale << false;
        QTest::newRow("the since a millisecond off") << 3 << "latest+1" << false << stale << false;
        QTest::newRow("an area never raised") << 4 << "latest" << false << stale << false;
        QTest::newRow("not a time") << 3 << "yesterday" << false << "org.freedesktop.DBus.Error.InvalidArgs" << false;
        QTest::newRow("a time without milliseconds")
            << 3 << "2026-12-14T14:02:11Z" << false << "org.freedesktop.DBus.Error.InvalidArgs" << false;
        QTest::newRow("area 10") << 10 << "latest" << false << noSuchArea << false;
        QTest::newRow("area -1") << -1 << "latest" << false << noSuchArea << false;
    }

    void acknowledgeRaise()
    {
        QFETCH(int, area);
        QFETCH(QString, since);
        QFETCH(bool, clearedFirst);
        QFETCH(QString, error);
        QFETCH(bool, acknowledged);
        QTemporaryDir dir;
        const QString journal = dir.filePath(QStringLiteral("Sorvik.db"));
        Console console(daemon.address());
        AlarmDesk::Options options;
        options.sound = false;
        options.notifications = false;
        options.clearMs = 100;
        options.frameTimeoutMs = 60000;   // a slow machine's pauses never turn the area Unknown
        options.journalPath = journal;
        AlarmDesk desk(&console.session, options);
        console.service->setAlarmDesk(&desk);

        // Raised, cleared, raised again: two raises of area 3.
        emit console.session.linkStateChanged(CameraSession::LinkState::Live);
        emit console.session.statusFrame(alarmFrame(0x8), false);
        const QString older = sinceOverTheBus(3);
        QVERIFY2(!older.isEmpty(), qPrintable(older));
        auto clear = [&] {
            emit console.session.statusFrame(alarmFrame(0x0), false);
            QTest::qWait(150);
            emit console.session.statusFrame(alarmFrame(0x0), false);
        };
        clear();
        QCOMPARE(desk.area(3).state, AlarmTracker::State::Cleared);
        emit console.session.statusFrame(alarmFrame(0x8), false);
        QCOMPARE(desk.area(3).state, AlarmTracker::State::Active);
        QVERIFY(desk.area(3).raisedUtcMs > AlarmWords::fromIsoUtc(older));
        if (clearedFirst) {
            clear();
            QCOMPARE(desk.area(3).state, AlarmTracker::State::Cleared);
        }
        const QString latest = sinceOverTheBus(3);
        QVERIFY2(AlarmWords::fromIsoUtc(latest) > AlarmWords::fromIsoUtc(older), qPrintable(latest));

        QString text = since;
        if (since == QLatin1String("latest"))
            text = latest;
        else if (since == QLatin1String("older"))
            text = older;
        else if (since == QLatin1String("latest+1"))
            text = AlarmWords::isoUtc(AlarmWords::fromIsoUtc(latest) + 1);
        const QDBusMessage reply = finish(start(QStringLiteral("AcknowledgeRaise"), {area, text}));
        if (error.isEmpty()) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorName() + reply.errorMessage()));
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), error);
            QVERIFY(!reply.errorMessage().isEmpty());
        }
        QCOMPARE(desk.area(3).acknowledged, acknowledged);
        QCOMPARE(desk.tracker().unacknowledgedCount(), acknowledged ? 0 : 1);
        desk.journal()->flush();
        const auto rows = AlarmJournal::read(journal, {});
        QStringList acknowledgements;
        for (const auto &row : rows)
            if (row.kind == QLatin1String(AlarmJournal::KIND_ACKNOWLEDGE))
                acknowledgements << QStringLiteral("%1:%2").arg(row.area).arg(row.detail);
        QCOMPARE(acknowledgements, acknowledged ? QStringList{QStringLiteral("3:D-Bus")} : QStringList());

        // The old acknowledge keeps its meaning: whatever waits in the area.
        const QDBusMessage plain = finish(start(QStringLiteral("AcknowledgeAlarm"), {3}));
        QVERIFY2(plain.type() == QDBusMessage::ReplyMessage, qPrintable(plain.errorMessage()));
        QVERIFY(desk.area(3).acknowledged);
        console.service->setAlarmDesk(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestConsoleBusService)
#include "tst_consolebusservice.moc"
