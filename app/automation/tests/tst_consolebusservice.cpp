// The console's D-Bus Connect and SendCommand on a bus of the test's own (a
// private dbus-daemon), called from a second connection as another program
// would call them, with the camera simulator (or an address that does not
// answer) behind the session: Connect answers once the connect has ended
// while the console goes on answering other calls; the commands that apply
// firmware or coefficients are refused with NotAllowed and never reach the
// camera.
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "ConsoleBusService.h"
#include "PrivateSessionBus.h"
#include "SilentListener.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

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
};

QTEST_GUILESS_MAIN(TestConsoleBusService)
#include "tst_consolebusservice.moc"
