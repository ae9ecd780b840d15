// The unattended station end to end: `Sorvik --station` in a process of its
// own with no display, against the camera simulator, a real mosquitto broker
// and a private D-Bus session bus. It connects by itself, its operator lines
// come on standard error as well as in the log file, an area alarm is
// raised, published, journalled and clipped, a D-Bus Snapshot decodes a
// picture although nothing decodes the stream, a camera that dies and comes
// back is reconnected, and SIGTERM ends it cleanly and at once with its
// availability "offline". Without a frame size it does not start.
#include "AlarmJournal.h"
#include "CamSimProcess.h"
#include "ConsoleBusService.h"
#include "MosquittoBroker.h"
#include "MqttSubscription.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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

// The process environment of a station on a server: no display at all.
QProcessEnvironment serverEnvironment(const QString &busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

QString alarmState(const MqttSubscription::Message &m)
{
    return QJsonDocument::fromJson(m.second).object().value(QStringLiteral("state")).toString();
}

} // namespace

class TestE2eStation : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;
    MosquittoBroker broker;
    QTemporaryDir work;
    std::unique_ptr<QProcess> station;
    QStringList errLines;   // the station's standard error, line by line
    QByteArray errPartial;
    std::unique_ptr<QDBusConnection> client;

    void readStderr()
    {
        errPartial += station->readAllStandardError();
        int nl;
        while ((nl = errPartial.indexOf('\n')) >= 0) {
            errLines << QString::fromUtf8(errPartial.left(nl));
            errPartial.remove(0, nl + 1);
        }
    }

    // The index of the first standard-error line from `from` on that
    // contains `text`; -1 on time-out.
    int waitForLine(const QString &text, int timeoutMs, int from = 0)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            readStderr();
            for (int i = from; i < errLines.size(); ++i)
                if (errLines.at(i).contains(text))
                    return i;
            if (clock.elapsed() > timeoutMs || station->state() == QProcess::NotRunning)
                return -1;
            QTest::qWait(50);
        }
    }

    QString dump(int from = 0) const { return errLines.mid(from).join(QLatin1Char('\n')); }

    QDBusMessage call(const QString &method, const QVariantList &args = {})
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QString::fromLatin1(ConsoleBusService::SERVICE), PATH, IFACE, method);
        m.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(m, 60000);
        QElapsedTimer clock;
        clock.start();
        while (!pending.isFinished() && clock.elapsed() < 65000)
            QTest::qWait(20);
        return pending.reply();
    }

    QVariant property(const QString &name)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(ConsoleBusService::SERVICE), PATH,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m.setArguments({IFACE, name});
        const QDBusMessage reply = client->call(m, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    bool send(int code, int param)
    {
        const QDBusMessage reply =
            call(QStringLiteral("SendCommand"), {QVariant::fromValue(ushort(code)), QVariant::fromValue(ushort(param))});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    QString prefix() const { return QStringLiteral("sorvik/") + sim.address(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(privateBus, "no private session bus");
        QVERIFY(work.isValid());
        CAMSIM_START_OR_SKIP(sim);
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(privateBus->address(), QStringLiteral("tst-station-client")));
        QVERIFY2(client->isConnected(), qPrintable(client->lastError().message()));
    }

    void cleanupTestCase()
    {
        if (station && station->state() != QProcess::NotRunning) {
            station->kill();
            station->waitForFinished(10000);
        }
    }

    // Without --frame-size and without a size in "Sorvik.ini" there is
    // nothing to run: exit code 2 and a message naming both ways.
    void noFrameSizeNoStation()
    {
        QTemporaryDir empty;
        QProcess p;
        p.setProcessEnvironment(serverEnvironment(privateBus->address()));
        p.start(QStringLiteral(SORVIK_BIN), {QStringLiteral("--station"), QStringLiteral("--workdir"), empty.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("--frame-size")) && err.contains(QStringLiteral("RealW")), qPrintable(err));
        QVERIFY(!QFileInfo::exists(empty.filePath(QStringLiteral("logs"))));
    }

    // Started by systemd with credentials: the stream login's password comes
    // from $CREDENTIALS_DIRECTORY/sorvik-login, the log says which store
    // served and never the secret, and the camera lets the stream in.
    void streamPasswordFromSystemdCredentials()
    {
        const QString user = QStringLiteral("operator");
        const QString password = QStringLiteral("c4m-Pass word");
        CamSimProcess guarded;
        if (!guarded.start({QStringLiteral("--user"), user, QStringLiteral("--password"), password})) {
            if (guarded.needsPrivilege())
                QSKIP(qPrintable(guarded.errorText()));
            QFAIL(qPrintable(guarded.errorText()));
        }
        QTemporaryDir folder, credentials;
        {
            QFile ini(folder.filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[General]\nlineEditIP=%1\nlineEditPort=%2\nLoginID=%3\n")
                          .arg(guarded.address())
                          .arg(guarded.controlPort())
                          .arg(user)
                          .toUtf8());
            QFile secret(credentials.filePath(QStringLiteral("sorvik-login")));
            QVERIFY(secret.open(QIODevice::WriteOnly));
            secret.write(password.toUtf8() + '\n');
        }
        // A system service: no session bus at all.
        QProcessEnvironment env = serverEnvironment(QString());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(SORVIK_BIN), {QStringLiteral("--station"), QStringLiteral("--frame-size"),
                                             QStringLiteral("640x480"), QStringLiteral("--workdir"), folder.path()});
        QVERIFY(p.waitForStarted(30000));
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(QStringLiteral("RTSP playing")) && clock.elapsed() < 30000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            out += QString::fromUtf8(p.readAll());
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        out += QString::fromUtf8(p.readAll());
        QVERIFY2(out.contains(QStringLiteral("I Passwords - the stream login's from systemd's credentials (sorvik-login)")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("RTSP playing")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("Unauthorized")), qPrintable(out));
        // Without a session bus the station says so once and goes on.
        QCOMPARE(out.count(QStringLiteral("D-Bus - no session bus, remote control off")), 1);
        QVERIFY2(!out.contains(password), "the password reached the log");
        for (const QFileInfo &file : QDir(folder.path()).entryInfoList(QDir::Files)
                                         + QDir(folder.filePath(QStringLiteral("logs"))).entryInfoList(QDir::Files)) {
            QFile f(file.absoluteFilePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(password.toUtf8()), qPrintable(file.fileName()));
        }
    }

    // The station runs with no display, connects by itself, and its lines
    // reach standard error as they reach the log file.
    void startsAndConnectsWithoutADisplay()
    {
        {
            QFile ini(work.filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[General]\nlineEditIP=%1\nlineEditPort=%2\nMqttDiscovery=true\n")
                          .arg(sim.address())
                          .arg(sim.controlPort())
                          .toUtf8());
        }
        station = std::make_unique<QProcess>();
        station->setProcessEnvironment(serverEnvironment(privateBus->address()));
        station->start(QStringLiteral(SORVIK_BIN), {QStringLiteral("--station"), QStringLiteral("--frame-size"),
                                                    QStringLiteral("640x480"), QStringLiteral("--workdir"), work.path(),
                                                    QStringLiteral("--mqtt"), broker.hostPort()});
        QVERIFY2(station->waitForStarted(30000), qPrintable(station->errorString()));

        QVERIFY2(waitForLine(QStringLiteral("Image Size - 640x480"), 30000) >= 0, qPrintable(dump()));
        QVERIFY2(waitForLine(QStringLiteral("Init(RTSP) - Success"), 30000) >= 0, qPrintable(dump()));
        QVERIFY2(waitForLine(QStringLiteral("Init(TCP) - Success"), 30000) >= 0, qPrintable(dump()));
        QVERIFY2(waitForLine(QStringLiteral("D-Bus - remote control as org.sorvik.Console"), 30000) >= 0,
                 qPrintable(dump()));
        // The operator's lines one each, in the log file's form, no colour
        // codes off a terminal; Qt's diagnostics beside them are warnings
        // only (the traces are off unless QT_LOGGING_RULES asks for them).
        const QRegularExpression operatorLine(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] [IE] "));
        for (const QString &line : qAsConst(errLines)) {
            QVERIFY2(!line.contains(QLatin1Char('\033')), qPrintable(line));
            if (line.startsWith(QLatin1Char('[')))
                QVERIFY2(operatorLine.match(line).hasMatch(), qPrintable(line));
            else
                QVERIFY2(!line.startsWith(QLatin1String("sorvik.video: opening")), qPrintable(line));
        }
        // The stream plays though nothing decodes it.
        QTRY_COMPARE_WITH_TIMEOUT(property(QStringLiteral("StreamState")).toString(), QStringLiteral("Playing"), 30000);
    }

    // An area alarm on the camera: published, journalled with a clip of its
    // own, its edges on standard error.
    void raisesJournalsAndClipsAnAlarm()
    {
        MqttSubscription mqtt;
        QVERIFY2(mqtt.start(broker.port(), prefix() + QStringLiteral("/#")), qPrintable(mqtt.errorText()));
        const int mark = errLines.size();
        const int row = AREA_ROW_BASE + ALARM_AREA * AREA_ROW_STRIDE;
        // Area 6 over part of the picture, alarm while its maximum is above
        // -20.00 degrees (always); then the read-back tells the station.
        const QList<QPair<int, int>> commands{{row + 0, 200},    {row + 1, 150}, {row + 2, 299},
                                              {row + 3, 249},    {row + 4, 0xF830}, {row + 5, 1},
                                              {row + 6, 0},      {CMD_AREA_ENABLE, 1 << ALARM_AREA},
                                              {CMD_DATA_TX_MODE, 16}};
        for (const auto &c : commands)
            QVERIFY(send(c.first, c.second));
        const QString alarmTopic = prefix() + QStringLiteral("/alarm/%1").arg(ALARM_AREA);
        QVERIFY2(mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "active"; },
                              30000)
                     >= 0,
                 qPrintable(mqtt.dump() + dump(mark)));
        QVERIFY2(waitForLine(QStringLiteral("areaAlarm6 - 1"), 10000, mark) >= 0, qPrintable(dump(mark)));
        // Nobody sits at a station: no sound, no desktop notification tried.
        QVERIFY2(waitForLine(QStringLiteral("Alarm sound - "), 0, mark) < 0, qPrintable(dump(mark)));
        QVERIFY2(waitForLine(QStringLiteral("Alarm notification - "), 0, mark) < 0, qPrintable(dump(mark)));

        // A few seconds of alarm, then its end; the clip follows it.
        QTest::qWait(3000);
        QVERIFY(send(row + 5, 0));
        QVERIFY2(mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.first == alarmTopic && alarmState(m) == "cleared"; },
                              30000)
                     >= 0,
                 qPrintable(mqtt.dump()));
        QVERIFY2(waitForLine(QStringLiteral("areaAlarm6 - 0"), 10000, mark) >= 0, qPrintable(dump(mark)));
        QVERIFY(send(CMD_AREA_ENABLE, 0));

        // The journal holds the raise with its clip, and the clip is there.
        QString clip;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QString name = QStringLiteral("station-journal");
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                    db.setDatabaseName(work.filePath(QString::fromLatin1(AlarmJournal::FILE_NAME)));
                    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                    if (db.open()) {
                        QSqlQuery q(db);
                        if (q.exec(QStringLiteral("SELECT clip FROM events WHERE kind = 'raise' AND area = %1")
                                       .arg(ALARM_AREA))
                            && q.next())
                            clip = q.value(0).toString();
                    }
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
                return !clip.isEmpty();
            }(),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(clip).size() > 0, 30000);
    }

    // D-Bus Snapshot: the station decodes nothing while it runs, yet the
    // snapshot is a picture of the camera at twice the frame size.
    void snapshotDecodesFromTheRing()
    {
        const QDBusMessage reply = call(QStringLiteral("Snapshot"));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + '\n' + dump()));
        const QString path = reply.arguments().value(0).toString();
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("SRVK_")));
        const QImage picture(path);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(1280, 960));
        // A thermal picture, not a blank one.
        const QImage small = picture.scaled(32, 24);
        QSet<QRgb> colours;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                colours.insert(small.pixel(x, y));
        QVERIFY2(colours.size() > 8, "the snapshot is nearly one colour");
    }

    // The camera dies and comes back: the station says so and reconnects
    // by itself.
    void reconnectsAfterTheCameraCameBack()
    {
        const int mark = errLines.size();
        sim.kill();
        QVERIFY2(waitForLine(QStringLiteral("Control link lost - "), 30000, mark) >= 0, qPrintable(dump(mark)));
        QVERIFY2(sim.restart(), qPrintable(sim.errorText()));
        QVERIFY2(waitForLine(QStringLiteral("Control link restored - "), 60000, mark) >= 0, qPrintable(dump(mark)));
    }

    // SIGTERM: goodbyes said, files closed, and gone at once; the broker
    // hears "offline" from the station itself, not from its will.
    void quitsCleanlyOnSigterm()
    {
        MqttSubscription mqtt;
        const QString availability = prefix() + QStringLiteral("/availability");
        QVERIFY2(mqtt.start(broker.port(), availability), qPrintable(mqtt.errorText()));
        QVERIFY(mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.second == "online"; }, 20000) >= 0);
        const int mark = mqtt.count();
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(station->processId()), SIGTERM);
        QVERIFY(station->waitForFinished(30000));
        const qint64 quitMs = clock.elapsed();
        readStderr();
        qInfo("station quit %lld ms after SIGTERM", quitMs);
        QCOMPARE(station->exitStatus(), QProcess::NormalExit);
        QCOMPARE(station->exitCode(), 0);
        // Two seconds are the station's own bound; the rest is this
        // machine's load.
        QVERIFY2(quitMs < 6000, qPrintable(QString::number(quitMs)));
        QVERIFY2(waitForLine(QStringLiteral("Station - quitting on signal 15"), 0) >= 0, qPrintable(dump()));
        QVERIFY2(mqtt.waitFor([&](const MqttSubscription::Message &m) { return m.second == "offline"; }, 10000, mark)
                     >= 0,
                 qPrintable(mqtt.dump(mark)));
        // The log file has the same lines, up to the way down.
        QStringList fileLines;
        for (const QFileInfo &file : QDir(work.filePath(QStringLiteral("logs")))
                                         .entryInfoList({QStringLiteral("Sorvik-*.log")}, QDir::Files, QDir::Name)) {
            QFile f(file.absoluteFilePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            fileLines += QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        const QString all = fileLines.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("I Station - quitting on signal 15"))
                     && all.contains(QStringLiteral("I Station - stopping")),
                 qPrintable(all));
        const QStringList operatorLines = errLines.filter(QRegularExpression(QStringLiteral("^\\[")));
        QVERIFY(!operatorLines.isEmpty());
        QVERIFY2(fileLines.contains(operatorLines.first()), qPrintable(operatorLines.first()));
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
    QCoreApplication app(argc, argv);
    TestE2eStation test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    privateBus = nullptr;
    return result;
}

#include "tst_e2e_station.moc"
