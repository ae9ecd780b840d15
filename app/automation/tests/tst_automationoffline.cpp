// The automation with nothing to talk to: no session bus (an address that
// leads nowhere, as in the sanitizer runs) and a broker that is down. The
// console must say so once and go on; a publisher whose broker never comes
// must still end cleanly.
#include "CameraSession.h"
#include "ConsoleAutomation.h"
#include "ConsoleBusService.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"

#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestAutomationOffline : public QObject
{
    Q_OBJECT

private slots:
    void noSessionBus_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("unreachable address") << QByteArray("unix:path=/nonexistent/sorvik-no-bus");
        QTest::newRow("no address, no runtime bus") << QByteArray();
    }

    void noSessionBus()
    {
        QFETCH(QByteArray, address);
        // Each row must see its own environment: Qt keeps the first session
        // bus connection, so the rows run the probe and the service afresh
        // only while no connection was made.
        if (address.isEmpty()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qputenv("XDG_RUNTIME_DIR", "/nonexistent/sorvik-runtime");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        }
        CameraSession session;
        QStringList lines;
        connect(&session, &CameraSession::logLine, this, [&lines](const QString &text, bool) { lines << text; });
        ConsoleBusService service(&session);
        QVERIFY(!service.isRegistered());
        QCOMPARE(lines, QStringList{QStringLiteral("D-Bus - no session bus, remote control off")});
        // The properties still read (the adaptor's getters work without a bus).
        QCOMPARE(service.linkStateName(), QStringLiteral("Off"));
        QCOMPARE(service.recording(), QString());
    }

    void brokerDownAtStartAndEnd()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }   // closed again: nothing listens there now
        CameraSession session;
        QStringList lines;
        connect(&session, &CameraSession::logLine, this, [&lines](const QString &text, bool) { lines << text; });
        MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.user = QStringLiteral("u");
        settings.password = QStringLiteral("never-logged-pw");
        {
            MqttPublisher publisher(&session, settings);
            QVERIFY(publisher.isStarted());
            QVERIFY(!publisher.isBrokerConnected());
            QCOMPARE(publisher.topicPrefix(), QStringLiteral("sorvik/unconnected"));
            // The event loop keeps running while the network thread retries.
            QTest::qWait(1500);
            QVERIFY(!publisher.isBrokerConnected());
        }
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("MQTT - publishing to 127.0.0.1:%1 under").arg(port)),
                 qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(QStringLiteral("never-logged-pw")));
    }

    // "MqttTlsInsecure=no" read as anything but false once turned
    // verification off: the console says in red what it did with the word.
    void switchThatIsNeitherIsSaidInRed()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QTemporaryDir dir;
        QSettings settings(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        settings.setValue(MqttSettings::HOST_KEY, QStringLiteral("mqtts://127.0.0.1:%1").arg(port));
        settings.setValue(MqttSettings::TLS_INSECURE_KEY, QStringLiteral("no"));
        CameraSession session;
        QStringList lines;
        QList<bool> red;
        connect(&session, &CameraSession::logLine, this, [&](const QString &text, bool error) {
            lines << text;
            red << error;
        });
        ConsoleAutomation automation(&session, settings, QString());
        const int at = lines.indexOf(QStringLiteral("MQTT - MqttTlsInsecure=\"no\" is not true, false, 1 or 0: taken as false"));
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QVERIFY(red.at(at));
        // Verified: no line says otherwise.
        QVERIFY2(!lines.join('\n').contains(QStringLiteral("not verified")), qPrintable(lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestAutomationOffline)
#include "tst_automationoffline.moc"
