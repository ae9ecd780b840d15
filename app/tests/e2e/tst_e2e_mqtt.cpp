// The MQTT publisher against real brokers, without a camera: TLS with
// certificates made by openssl at test time (verified, refused for the wrong
// CA, the wrong name or the system's store, the explicit opt-out, client
// certificates); a broker that stops answering (SIGSTOP) or a port that drops
// every packet, which neither quitting nor a camera change may wait for, and
// whose wills still put every retained topic right; client ids of two
// consoles in one process id; and a broker password in "Sorvik.ini" that
// does not decode with this key, which must never reach the broker; the
// connected line's word on the connection, and a written mqtt:// beside TLS
// keys, which must not send the login in clear; availability that follows
// the connection carrying the alarms; acknowledges taken over the broker.
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "AlarmWords.h"
#include "CameraSession.h"
#include "ConsoleAutomation.h"
#include "CredentialCipher.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "MqttRelay.h"
#include "MqttSettings.h"
#include "MqttSubscription.h"
#include "SilentListener.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// What the publisher logs, with the red flag.
struct LogTap
{
    QStringList lines;
    QList<bool> errors;

    void attach(CameraSession &session, QObject *context)
    {
        QObject::connect(&session, &CameraSession::logLine, context, [this](const QString &text, bool error) {
            lines << text;
            errors << error;
        });
    }
    int count(const QString &prefix) const
    {
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
    bool waitFor(const QString &prefix, int timeoutMs) const
    {
        QElapsedTimer clock;
        clock.start();
        while (count(prefix) == 0 && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return count(prefix) > 0;
    }
    // Whether the first line starting with prefix is red.
    bool isRed(const QString &prefix) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).startsWith(prefix))
                return errors.at(i);
        return false;
    }
    QString dump() const { return lines.join(QLatin1Char('\n')); }
};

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

MqttSettings plainSettings(quint16 port)
{
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    return s;
}

} // namespace

class TestE2eMqtt : public QObject
{
    Q_OBJECT

    TestCertificates certificates;

private slots:
    void initTestCase()
    {
        QVERIFY2(certificates.make(), qPrintable(certificates.errorText()));
    }

    // ------------------------------------------------------------------ TLS

    void tlsConnections_data()
    {
        QTest::addColumn<QString>("serverCert");
        QTest::addColumn<QString>("serverKey");
        QTest::addColumn<bool>("requireClientCertificate");
        QTest::addColumn<QString>("caFile");          // empty: the system's store
        QTest::addColumn<bool>("clientCertificate");
        QTest::addColumn<bool>("insecure");
        QTest::addColumn<QString>("failure");         // expected TLS line's reason; empty: connects

        const QString cert = certificates.serverCert();
        const QString key = certificates.serverKey();
        QTest::newRow("verified by the given CA") << cert << key << false << certificates.caFile() << false << false
                                                  << QString();
        QTest::newRow("another CA refused") << cert << key << false << certificates.otherCaFile() << false << false
                                            << "certificate verify failed";
        QTest::newRow("another host name refused")
            << certificates.wrongNameCert() << certificates.wrongNameKey() << false << certificates.caFile() << false
            << false << "certificate verify failed";
        QTest::newRow("not in the system's store") << cert << key << false << QString() << false << false
                                                   << "certificate verify failed";
        QTest::newRow("insecure opt-out connects") << certificates.wrongNameCert() << certificates.wrongNameKey()
                                                   << false << certificates.otherCaFile() << false << true << QString();
        QTest::newRow("client certificate given") << cert << key << true << certificates.caFile() << true << false
                                                  << QString();
        // The broker's refusal reaches the client as a TLS alert, or (when
        // the connection is closed under it) as a broken connection: either
        // way one red line.
        QTest::newRow("client certificate missing") << cert << key << true << certificates.caFile() << false << false
                                                    << "*";
    }

    void tlsConnections()
    {
        QFETCH(QString, serverCert);
        QFETCH(QString, serverKey);
        QFETCH(bool, requireClientCertificate);
        QFETCH(QString, caFile);
        QFETCH(bool, clientCertificate);
        QFETCH(bool, insecure);
        QFETCH(QString, failure);

        MosquittoBroker broker;
        const MosquittoBroker::Tls tls{certificates.caFile(), serverCert, serverKey, requireClientCertificate};
        QVERIFY2(broker.prepare(QString(), QString(), &tls), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        CameraSession session;
        LogTap log;
        log.attach(session, this);
        MqttSettings settings = plainSettings(broker.port());
        settings.tls = true;
        settings.caFile = caFile;
        settings.tlsInsecure = insecure;
        if (clientCertificate) {
            settings.certFile = certificates.clientCert();
            settings.keyFile = certificates.clientKey();
        }
        const QString brokerText = settings.brokerText();
        auto publisher = std::make_unique<MqttPublisher>(&session, settings);
        QVERIFY(log.count(QStringLiteral("MQTT - publishing to mqtts://") + brokerText) == 1);
        const QString insecureLine = QStringLiteral("MQTT TLS - the broker's certificate is not verified");
        QCOMPARE(log.count(insecureLine), insecure ? 1 : 0);
        if (insecure)
            QVERIFY(log.isRed(insecureLine));

        if (failure.isEmpty()) {
            QVERIFY2(log.waitFor(QStringLiteral("MQTT - connected to mqtts://") + brokerText, 20000), qPrintable(log.dump()));
            QVERIFY2(log.lines.contains(QStringLiteral("MQTT - connected to mqtts://") + brokerText
                                        + (insecure ? QStringLiteral(" (TLS, NOT verified)") : QStringLiteral(" (TLS, verified)"))),
                     qPrintable(log.dump()));
            // Messages flow: a subscriber over TLS finds the retained state and availability.
            MqttSubscription sub;
            QStringList tlsArgs{QStringLiteral("--cafile"), certificates.caFile(), QStringLiteral("--insecure")};
            if (requireClientCertificate)
                tlsArgs << QStringLiteral("--cert") << certificates.clientCert() << QStringLiteral("--key")
                        << certificates.clientKey();
            QVERIFY2(sub.start(broker.port(), publisher->topicPrefix() + QStringLiteral("/#"), QString(), QString(), tlsArgs),
                     qPrintable(sub.errorText()));
            const int at = sub.waitForTopic(publisher->topicPrefix() + QStringLiteral("/availability"), 20000);
            QVERIFY2(at >= 0, qPrintable(sub.dump() + broker.output()));
            QCOMPARE(sub.messages().at(at).second, QByteArray("online"));
            QVERIFY(sub.waitForTopic(publisher->topicPrefix() + QStringLiteral("/state"), 20000) >= 0);
        } else {
            // "*": the TLS line with whatever reason OpenSSL gives, or the
            // lost/not reachable line, each in its exact form.
            const QString b = QRegularExpression::escape(brokerText);
            const QRegularExpression line(
                failure == QLatin1String("*")
                    ? QStringLiteral("^(MQTT TLS - .+ - %1|MQTT - mqtts://%1 (lost|not reachable) \\(.*\\) - retrying)$").arg(b)
                    : QStringLiteral("^MQTT TLS - %1 - %2$").arg(QRegularExpression::escape(failure), b));
            QTRY_VERIFY2_WITH_TIMEOUT(log.lines.size() >= 2 && line.match(log.lines.last()).hasMatch(),
                                      qPrintable(log.dump()), 20000);
            QVERIFY2(log.errors.last(), qPrintable(log.dump()));
            // Retried after 1 s, yet told once, and never connected.
            QTest::qWait(1500);
            QCOMPARE(log.lines.size(), 2);   // "publishing to", the failure
            QVERIFY(!publisher->isBrokerConnected());
        }
        publisher.reset();
    }

    // The connected line ends with how far the connection can be trusted,
    // after the part scripts match ("MQTT - connected to [mqtts://]host:port").
    // A written mqtt:// beside any TLS key is a conflict: one red line naming
    // both, and TLS wins: a broker that speaks only TLS lets the console in,
    // verified as the keys say.
    void connectedLineTellsTheConnection_data()
    {
        QTest::addColumn<bool>("tlsBroker");
        QTest::addColumn<QString>("scheme");      // written before host:port in MqttHost
        QTest::addColumn<bool>("tlsKey");         // MqttTls=true
        QTest::addColumn<bool>("caKey");          // MqttCaFile: the test CA
        QTest::addColumn<bool>("insecureKey");    // MqttTlsInsecure=true
        QTest::addColumn<QString>("connected");   // after "MQTT - connected to "; %1 host:port
        QTest::addColumn<QString>("conflict");    // the red line; empty: none
        QTest::newRow("clear text") << false << "mqtt://" << false << false << false << "%1 (clear text)" << "";
        QTest::newRow("no scheme, clear text") << false << "" << false << false << false << "%1 (clear text)" << "";
        QTest::newRow("TLS, verified") << true << "mqtts://" << false << true << false << "mqtts://%1 (TLS, verified)"
                                       << "";
        QTest::newRow("TLS, not verified") << true << "mqtts://" << false << true << true
                                           << "mqtts://%1 (TLS, NOT verified)" << "";
        QTest::newRow("mqtt:// beside MqttTls and MqttCaFile")
            << true << "mqtt://" << true << true << false << "mqtts://%1 (TLS, verified)"
            << "MQTT - mqtt:// (clear text) in MqttHost conflicts with MqttTls, MqttCaFile: TLS is used";
        QTest::newRow("mqtt:// beside MqttCaFile")
            << true << "mqtt://" << false << true << false << "mqtts://%1 (TLS, verified)"
            << "MQTT - mqtt:// (clear text) in MqttHost conflicts with MqttCaFile: TLS is used";
    }

    void connectedLineTellsTheConnection()
    {
        QFETCH(bool, tlsBroker);
        QFETCH(QString, scheme);
        QFETCH(bool, tlsKey);
        QFETCH(bool, caKey);
        QFETCH(bool, insecureKey);
        QFETCH(QString, connected);
        QFETCH(QString, conflict);

        MosquittoBroker broker;
        const MosquittoBroker::Tls tls{certificates.caFile(), certificates.serverCert(), certificates.serverKey(), false};
        QVERIFY2(broker.prepare(QString(), QString(), tlsBroker ? &tls : nullptr), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("Sorvik.ini"));
        {
            QSettings s(file, QSettings::IniFormat);
            s.setValue(MqttSettings::HOST_KEY, scheme + broker.hostPort());
            if (tlsKey)
                s.setValue(MqttSettings::TLS_KEY, true);
            if (caKey)
                s.setValue(MqttSettings::CA_FILE_KEY, certificates.caFile());
            if (insecureKey)
                s.setValue(MqttSettings::TLS_INSECURE_KEY, true);
        }
        CameraSession session;
        LogTap log;
        log.attach(session, this);
        QSettings settings(file, QSettings::IniFormat);
        ConsoleAutomation automation(&session, settings, QString());
        const QString line = QStringLiteral("MQTT - connected to ") + connected.arg(broker.hostPort());
        QVERIFY2(log.waitFor(QStringLiteral("MQTT - connected to "), 20000), qPrintable(log.dump() + broker.output()));
        QVERIFY2(log.lines.contains(line), qPrintable(log.dump()));
        QVERIFY(!log.isRed(line));
        if (conflict.isEmpty()) {
            QCOMPARE(log.count(QStringLiteral("MQTT - mqtt:// (clear text)")), 0);
        } else {
            QCOMPARE(log.count(conflict), 1);
            QVERIFY(log.isRed(conflict));
        }
    }

    // ------------------------------------------------------------------ a broker that stops answering

    void quitNeverWaitsOnTheBroker_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("broker stopped after connecting") << "stopped";
        QTest::newRow("broker stopped before answering") << "stopped early";
        QTest::newRow("packets dropped") << "silent";
    }

    // Quitting the console (the publisher's end) against a broker that no
    // longer answers returns within the goodbye's bound; the wills still
    // put the topics right once the broker runs again.
    void quitNeverWaitsOnTheBroker()
    {
        QFETCH(QString, peer);
        MosquittoBroker broker;
        SilentListener silent;
        quint16 port = 0;
        if (peer == QLatin1String("silent")) {
            QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
            port = silent.port();
        } else {
            QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
            QVERIFY2(broker.start(), qPrintable(broker.errorText()));
            port = broker.port();
        }
        CameraSession session;
        LogTap log;
        log.attach(session, this);
        if (peer == QLatin1String("stopped early"))
            QVERIFY(broker.pause());
        auto publisher = std::make_unique<MqttPublisher>(&session, plainSettings(port));
        const QString prefix = publisher->topicPrefix();
        MqttSubscription watch;
        if (peer == QLatin1String("stopped")) {
            QVERIFY2(log.waitFor(QStringLiteral("MQTT - connected to"), 20000), qPrintable(log.dump()));
            QVERIFY2(watch.start(broker.port(), prefix + QStringLiteral("/#")), qPrintable(watch.errorText()));
            QVERIFY(watch.waitForTopic(prefix + QStringLiteral("/availability"), 20000) >= 0);
            QVERIFY(broker.pause());
        }
        QTest::qWait(1000);   // the console is at it: connecting, or publishing into a void

        QElapsedTimer clock;
        clock.start();
        publisher.reset();
        const qint64 quitMs = clock.elapsed();
        qInfo("%s: quit took %lld ms", qPrintable(peer), quitMs);
        // The goodbye's grace and one network tick, with room for a loaded machine.
        QVERIFY2(quitMs < MqttPublisher::QUIT_GRACE_MS + 1500, qPrintable(QString::number(quitMs)));

        if (peer == QLatin1String("stopped")) {
            // The connections were cut without goodbyes: the broker, once it
            // runs again, publishes every will.
            const int mark = watch.count();
            QVERIFY(broker.resume());
            const int offline = watch.waitFor(
                [&](const MqttSubscription::Message &m) {
                    return m.first == prefix + QStringLiteral("/availability") && m.second == "offline";
                },
                30000, mark);
            QVERIFY2(offline >= 0, qPrintable(watch.dump(mark)));
            for (int area = 0; area < 10; ++area) {
                const QString topic = prefix + QStringLiteral("/alarm/%1").arg(area);
                const int at = watch.waitFor(
                    [&](const MqttSubscription::Message &m) {
                        return m.first == topic
                               && QJsonDocument::fromJson(m.second).object().value("state").toString() == "unknown";
                    },
                    30000, mark);
                QVERIFY2(at >= 0, qPrintable(topic + '\n' + watch.dump(mark)));
            }
        }
    }

    // A camera change moves the prefix: the old connections say goodbye in
    // the background, and the change itself waits for nothing, not even a
    // broker that drops every packet.
    void cameraChangeNeverWaitsOnTheBroker()
    {
        SilentListener silent;
        QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
        CameraSession session;
        LogTap log;
        log.attach(session, this);
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.41");
        session.setCamera(camera);
        auto publisher = std::make_unique<MqttPublisher>(&session, plainSettings(silent.port()));
        QTest::qWait(1000);   // connecting into the void

        camera.address = QStringLiteral("127.0.0.42");
        session.setCamera(camera);
        QElapsedTimer clock;
        clock.start();
        emit session.linkStateChanged(CameraSession::LinkState::Off);   // as a Connect does
        const qint64 changeMs = clock.elapsed();
        qInfo("camera change took %lld ms", changeMs);
        QCOMPARE(publisher->topicPrefix(), QStringLiteral("sorvik/127.0.0.42"));
        QVERIFY2(changeMs < 500, qPrintable(QString::number(changeMs)));
        QVERIFY(log.count(QStringLiteral("MQTT - publishing to 127.0.0.1:%1 under sorvik/127.0.0.42").arg(silent.port()))
                == 1);

        clock.restart();
        publisher.reset();
        const qint64 quitMs = clock.elapsed();
        qInfo("quit after the change took %lld ms", quitMs);
        QVERIFY2(quitMs < MqttPublisher::QUIT_GRACE_MS + 1500, qPrintable(QString::number(quitMs)));
    }

    // ------------------------------------------------------------------ client ids

    // Two consoles with the same process id (here: one process) in two
    // working folders keep their own sessions at the broker: neither takes
    // the other's over, so neither loses its connection.
    void clientIdsDifferPerWorkingFolder()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QTemporaryDir first, second;
        const QString previous = QDir::currentPath();
        CameraSession sessionA, sessionB;
        LogTap logA, logB;
        logA.attach(sessionA, this);
        logB.attach(sessionB, this);
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.51");
        sessionA.setCamera(camera);
        camera.address = QStringLiteral("127.0.0.52");
        sessionB.setCamera(camera);
        QDir::setCurrent(first.path());
        MqttPublisher a(&sessionA, plainSettings(broker.port()));
        QDir::setCurrent(second.path());
        MqttPublisher b(&sessionB, plainSettings(broker.port()));
        QDir::setCurrent(previous);
        QVERIFY(logA.waitFor(QStringLiteral("MQTT - connected to"), 20000));
        QVERIFY(logB.waitFor(QStringLiteral("MQTT - connected to"), 20000));
        QTest::qWait(3000);
        QVERIFY2(logA.count(QStringLiteral("MQTT - 127.0.0.1")) == 0, qPrintable(logA.dump()));
        QVERIFY2(logB.count(QStringLiteral("MQTT - 127.0.0.1")) == 0, qPrintable(logB.dump()));
        QCOMPARE(logA.count(QStringLiteral("MQTT - connected to")), 1);
        QCOMPARE(logB.count(QStringLiteral("MQTT - connected to")), 1);
        QVERIFY(a.isBrokerConnected() && b.isBrokerConnected());
    }

    // The alarm topics go out on the main connection: when that one alone
    // is lost (here cut between the console and the broker, while every
    // will connection stays), availability says "offline" until the
    // console is back and says "online" again.
    void availabilityFollowsTheAlarmConnection()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        MqttRelay relay;
        QVERIFY(relay.start(broker.port()));
        CameraSession session;
        LogTap log;
        log.attach(session, this);
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.61");
        session.setCamera(camera);
        MqttPublisher publisher(&session, plainSettings(relay.port()));
        QVERIFY(log.waitFor(QStringLiteral("MQTT - connected to"), 20000));

        const QString availability = publisher.topicPrefix() + QStringLiteral("/availability");
        MqttSubscription watch;
        QVERIFY2(watch.start(broker.port(), availability), qPrintable(watch.errorText()));
        const auto says = [&availability](const QByteArray &word) {
            return [&availability, word](const MqttSubscription::Message &m) {
                return m.first == availability && m.second == word;
            };
        };
        const int online = watch.waitFor(says("online"), 20000);
        QVERIFY2(online >= 0, qPrintable(watch.dump()));
        // Every will connection up (they have the ids -w1 ... -w11).
        QTest::qWait(2000);

        QCOMPARE(relay.cut(publisher.clientIdBase() + "-m"), 1);
        const int offline = watch.waitFor(says("offline"), 15000, online + 1);
        QVERIFY2(offline >= 0, qPrintable(watch.dump() + '\n' + log.dump()));
        QVERIFY(log.waitFor(QStringLiteral("MQTT - 127.0.0.1:%1 lost").arg(relay.port()), 10000));
        QVERIFY2(watch.waitFor(says("online"), 20000, offline + 1) >= 0, qPrintable(watch.dump() + '\n' + log.dump()));
        QVERIFY(publisher.isBrokerConnected());
    }

    // ------------------------------------------------------------------ acknowledge over MQTT

    // With MqttCommands an operator elsewhere acknowledges a raise over the
    // broker: exactly the raise its since names, journalled as "mqtt" and
    // who, the retained alarm state saying so. A stale since (area 3 was
    // raised, cleared and raised again), a payload of 1 MiB or one that is
    // no JSON change nothing and are told in one log line each.
    void acknowledgeOverMqtt_data()
    {
        QTest::addColumn<QString>("topic");     // under the prefix
        QTest::addColumn<QString>("payload");   // %1 the latest raise's since, %2 the older one's; "1 MiB": that much
        QTest::addColumn<QString>("line");      // the start of the log line, after "MQTT - "
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("the latest raise") << "alarm/3/ack" << "{\"since\":\"%1\",\"by\":\"anna@ctrl-2\"}"
                                          << "area 3 acknowledged on " << true;
        QTest::newRow("all") << "alarm/ack_all" << "{\"by\":\"anna@ctrl-2\"}" << "1 alarm(s) acknowledged on " << true;
        QTest::newRow("all up to the latest raise") << "alarm/ack_all" << "{\"since\":\"%1\",\"by\":\"anna@ctrl-2\"}"
                                                    << "1 alarm(s) acknowledged on " << true;
        QTest::newRow("all up to the older raise") << "alarm/ack_all" << "{\"since\":\"%2\",\"by\":\"anna@ctrl-2\"}"
                                                   << "0 alarm(s) acknowledged on " << false;
        QTest::newRow("a stale raise") << "alarm/3/ack" << "{\"since\":\"%2\",\"by\":\"anna@ctrl-2\"}"
                                       << "acknowledge on %1/alarm/3/ack by anna@ctrl-2 refused: " << false;
        QTest::newRow("another area") << "alarm/4/ack" << "{\"since\":\"%1\",\"by\":\"anna@ctrl-2\"}"
                                      << "acknowledge on %1/alarm/4/ack by anna@ctrl-2 refused: " << false;
        QTest::newRow("1 MiB") << "alarm/3/ack" << "1 MiB"
                               << "acknowledge on %1/alarm/3/ack refused: 1048576 bytes, more than 1024" << false;
        QTest::newRow("malformed JSON") << "alarm/3/ack" << "{\"since\":\"%1\",\"by\":\"anna@ctrl-2\""
                                        << "acknowledge on %1/alarm/3/ack refused: not JSON" << false;
    }

    void acknowledgeOverMqtt()
    {
        QFETCH(QString, topic);
        QFETCH(QString, payload);
        QFETCH(QString, line);
        QFETCH(bool, acknowledged);
        MosquittoBroker broker;
        QVERIFY2(broker.prepare(), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        QTemporaryDir work;
        const QString journal = work.filePath(QStringLiteral("Sorvik.db"));

        CameraSession session;
        LogTap log;
        log.attach(session, this);
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.71");
        session.setCamera(camera);
        AlarmDesk::Options options;
        options.sound = false;
        options.notifications = false;
        options.clearMs = 100;
        options.frameTimeoutMs = 60000;   // a slow machine's pauses never turn the area Unknown
        options.journalPath = journal;
        AlarmDesk desk(&session, options);
        MqttSettings settings = plainSettings(broker.port());
        settings.commands = true;
        MqttPublisher publisher(&session, settings);
        publisher.setAlarmDesk(&desk);
        QVERIFY(log.waitFor(QStringLiteral("MQTT - connected to"), 20000));
        const QString prefix = publisher.topicPrefix();

        // Area 3: raised, cleared, raised again.
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        emit session.statusFrame(alarmFrame(0x8), false);
        const qint64 older = desk.area(3).raisedUtcMs;
        emit session.statusFrame(alarmFrame(0x0), false);
        QTest::qWait(150);
        emit session.statusFrame(alarmFrame(0x0), false);
        QCOMPARE(desk.area(3).state, AlarmTracker::State::Cleared);
        QTest::qWait(5);
        emit session.statusFrame(alarmFrame(0x8), false);
        QCOMPARE(desk.area(3).state, AlarmTracker::State::Active);
        const qint64 latest = desk.area(3).raisedUtcMs;
        QVERIFY(latest > older);
        // Only the latest raise waits: the first one is acknowledged at the panel.
        QVERIFY(!desk.area(3).acknowledged);

        MqttSubscription alarm;
        QVERIFY2(alarm.start(broker.port(), prefix + QStringLiteral("/alarm/3")), qPrintable(alarm.errorText()));
        QVERIFY(alarm.waitForTopic(prefix + QStringLiteral("/alarm/3"), 20000) >= 0);

        QProcess pub;
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(broker.port()), QStringLiteral("-t"), prefix + QLatin1Char('/') + topic};
        if (payload == QLatin1String("1 MiB")) {
            QFile big(work.filePath(QStringLiteral("big.json")));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(QByteArray("{\"since\":\"") + AlarmWords::isoUtc(latest).toUtf8() + "\",\"by\":\"anna@ctrl-2\",\"pad\":\""
                      + QByteArray(1024 * 1024 - 64, 'x') + "\"}");
            QCOMPARE(big.size(), qint64(1024 * 1024));
            big.close();
            arguments << QStringLiteral("-f") << big.fileName();
        } else {
            arguments << QStringLiteral("-m")
                      << QString(payload)
                             .replace(QLatin1String("%1"), AlarmWords::isoUtc(latest))
                             .replace(QLatin1String("%2"), AlarmWords::isoUtc(older));
        }
        pub.start(QStringLiteral("mosquitto_pub"), arguments);
        QVERIFY(pub.waitForFinished(10000));
        QCOMPARE(pub.exitCode(), 0);

        const QString expected = QStringLiteral("MQTT - ") + (line.contains(QLatin1String("%1")) ? line.arg(prefix) : line);
        QVERIFY2(log.waitFor(expected, 20000), qPrintable(expected + "\n---\n" + log.dump()));
        QTest::qWait(300);
        QCOMPARE(log.count(QStringLiteral("MQTT - acknowledge on")) + log.count(QStringLiteral("MQTT - area "))
                     + log.count(QStringLiteral("MQTT - 0 alarm")) + log.count(QStringLiteral("MQTT - 1 alarm")),
                 1);
        QCOMPARE(log.isRed(expected), !acknowledged && !line.startsWith(QLatin1String("0 alarm")));
        QCOMPARE(desk.area(3).acknowledged, acknowledged);
        QCOMPARE(desk.area(3).raisedUtcMs, latest);

        desk.journal()->flush();
        QStringList acknowledgements;
        for (const AlarmJournal::Row &row : AlarmJournal::read(journal, {}))
            if (row.kind == QLatin1String(AlarmJournal::KIND_ACKNOWLEDGE))
                acknowledgements << QStringLiteral("%1:%2").arg(row.area).arg(row.detail);
        QCOMPARE(acknowledgements, acknowledged ? QStringList{QStringLiteral("3:mqtt anna@ctrl-2")} : QStringList());

        // The retained state says so, for the one who acknowledged.
        if (acknowledged) {
            const int at = alarm.waitFor(
                [](const MqttSubscription::Message &m) {
                    return QJsonDocument::fromJson(m.second).object().value(QStringLiteral("acknowledged")).toBool();
                },
                20000);
            QVERIFY2(at >= 0, qPrintable(alarm.dump()));
        } else {
            for (const MqttSubscription::Message &m : alarm.messages())
                QVERIFY2(!QJsonDocument::fromJson(m.second).object().value(QStringLiteral("acknowledged")).toBool(),
                         qPrintable(alarm.dump()));
        }
    }

    // ------------------------------------------------------------------ a password that does not decode

    // "Sorvik.ini" holds a broker password ciphered with another key. The
    // broker here takes that very cipher text as the password: a console
    // that sent it would get in. It must not: the cipher text is nobody's
    // password, it stays in the file as it is, and nothing is stored again.
    void foreignCipherTextIsNeverSent()
    {
        CredentialCipher otherKey(0x0123456789ABCDEFULL);
        const QString foreign = otherKey.encodeText(QStringLiteral("the-real-password"));
        QVERIFY(CredentialCipher::looksEnciphered(foreign));
        MosquittoBroker broker;
        QVERIFY2(broker.prepare(QStringLiteral("plant"), foreign), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("Sorvik.ini"));
        {
            QSettings s(file, QSettings::IniFormat);
            s.setValue(MqttSettings::HOST_KEY, QStringLiteral("127.0.0.1:%1").arg(broker.port()));
            s.setValue(MqttSettings::USER_KEY, QStringLiteral("plant"));
            s.setValue(MqttSettings::PASSWORD_KEY, foreign);
        }
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray before = raw.readAll();
        raw.close();

        CameraSession session;
        LogTap log;
        log.attach(session, this);
        {
            QSettings settings(file, QSettings::IniFormat);
            ConsoleAutomation automation(&session, settings, QString());
            QVERIFY(log.waitFor(QStringLiteral("MQTT - 127.0.0.1:%1 ").arg(broker.port()), 20000));
            QTest::qWait(500);
            QCOMPARE(log.count(QStringLiteral("MQTT - connected")), 0);
            QVERIFY2(automation.mqtt() && !automation.mqtt()->isBrokerConnected(), qPrintable(log.dump()));
        }
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), before);
        QVERIFY2(!log.dump().contains(foreign), qPrintable(log.dump()));
    }
};

QTEST_GUILESS_MAIN(TestE2eMqtt)
#include "tst_e2e_mqtt.moc"
