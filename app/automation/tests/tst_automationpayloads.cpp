// The automation's plain parts: alarm edges, the JSON and a{sv} payloads,
// the broker address and --mqtt option, and the MQTT settings with their
// ciphered password.
#include "AlarmEdges.h"
#include "AutomationPayloads.h"
#include "CredentialCipher.h"
#include "MqttSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(QVector<AlarmEdges::Change>)

class TestAutomationPayloads : public QObject
{
    Q_OBJECT

private slots:
    void alarmEdges_data()
    {
        QTest::addColumn<QList<int>>("words");
        QTest::addColumn<QVector<AlarmEdges::Change>>("lastChanges");
        QTest::newRow("first frame, none set") << QList<int>{0} << QVector<AlarmEdges::Change>{};
        QTest::newRow("first frame reports what holds") << QList<int>{0x041}
                                                        << QVector<AlarmEdges::Change>{{0, true}, {6, true}};
        QTest::newRow("steady: nothing") << QList<int>{0x040, 0x040} << QVector<AlarmEdges::Change>{};
        QTest::newRow("on then off") << QList<int>{0x040, 0x000} << QVector<AlarmEdges::Change>{{6, false}};
        QTest::newRow("one on, one off") << QList<int>{0x001, 0x200}
                                         << QVector<AlarmEdges::Change>{{0, false}, {9, true}};
        QTest::newRow("bits above 9 ignored") << QList<int>{0xFC00} << QVector<AlarmEdges::Change>{};
    }

    void alarmEdges()
    {
        QFETCH(QList<int>, words);
        QFETCH(QVector<AlarmEdges::Change>, lastChanges);
        AlarmEdges edges;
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
        QCOMPARE(edges.bits(), unsigned(words.last()) & 0x3FFU);
    }

    void stateNamesAndJson()
    {
        QCOMPARE(linkStateName(CameraSession::LinkState::Live), QStringLiteral("Live"));
        QCOMPARE(streamStateName(CameraSession::StreamState::NotFound), QStringLiteral("NotFound"));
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
        const QDateTime local(QDate(2026, 12, 14), QTime(5, 6, 7, 89), Qt::OffsetFromUTC, 3600);
        const QJsonObject o = QJsonDocument::fromJson(temperaturesJson(values, local)).object();
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-14T04:06:07.089Z"));
        const QJsonArray list = o.value("temperatures").toArray();
        QCOMPARE(list.size(), kGraphValueCount);
        for (int i = 0; i < kGraphValueCount; ++i) {
            QVERIFY(qAbs(list.at(i).toDouble() - values[size_t(i)]) < 0.006);
            // Hundredths at most.
            const double hundredths = list.at(i).toDouble() * 100.0;
            QVERIFY2(qAbs(hundredths - std::round(hundredths)) < 1e-6, qPrintable(QString::number(list.at(i).toDouble(), 'g', 17)));
        }
    }

    void statusValuesKeyedByRowNames()
    {
        sDataRx data{};
        auto *bytes = reinterpret_cast<unsigned char *>(&data);
        for (size_t i = 0; i < sizeof data; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        const QVariantMap values = statusValues(data);
        const QStringList labels = statusRowLabels();
        const QStringList texts = statusRowTexts(data);
        int filled = 0;
        for (int row = 0; row < labels.size(); ++row) {
            if (texts.at(row).isNull()) {
                QVERIFY(!values.contains(labels.at(row)) || labels.count(labels.at(row)) > 1);
                continue;
            }
            ++filled;
            QVERIFY2(values.contains(labels.at(row)), qPrintable(labels.at(row)));
        }
        QVERIFY(filled > 70);
        // Numbers stay numbers: the same text comes back from the value.
        for (int row = 0; row < labels.size(); ++row) {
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
        QTest::addColumn<int>("port");
        QTest::newRow("host") << "broker.local" << true << "broker.local" << 1883;
        QTest::newRow("host:port") << "127.0.0.1:18830" << true << "127.0.0.1" << 18830;
        QTest::newRow("v6 in brackets") << "[::1]:1884" << true << "::1" << 1884;
        QTest::newRow("bare v6") << "[fe80::1]" << true << "fe80::1" << 1883;
        QTest::newRow("port 0") << "host:0" << false << "" << 0;
        QTest::newRow("port too big") << "host:65536" << false << "" << 0;
        QTest::newRow("port not a number") << "host:mqtt" << false << "" << 0;
        QTest::newRow("no host") << ":1883" << false << "" << 0;
        QTest::newRow("unclosed bracket") << "[::1:1883" << false << "" << 0;
    }

    void parseBroker()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h, error;
        int p = 0;
        QCOMPARE(MqttSettings::parseBroker(text, &h, &p, &error), ok);
        if (ok) {
            QCOMPARE(h, host);
            QCOMPARE(p, port);
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

    void mqttOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("value");
        QTest::newRow("absent") << QStringList{"Sorvik", "--connect"} << QString();
        QTest::newRow("separate") << QStringList{"Sorvik", "--mqtt", "h:1"} << "h:1";
        QTest::newRow("with =") << QStringList{"Sorvik", "--workdir", "/x", "--mqtt=h"} << "h";
        QTest::newRow("single dash") << QStringList{"Sorvik", "-mqtt", "h"} << "h";
        QTest::newRow("after --") << QStringList{"Sorvik", "--", "--mqtt", "h"} << QString();
        QTest::newRow("program name only") << QStringList{"--mqtt"} << QString();
        QTest::newRow("last wins") << QStringList{"Sorvik", "--mqtt", "a", "--mqtt", "b"} << "b";
    }

    void mqttOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, value);
        QCOMPARE(mqttOptionFromArguments(arguments), value);
    }

    void settingsAndCipheredPassword()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Sorvik.ini");
        const QString password = QStringLiteral("br0ker-Secret");
        {
            QSettings s(file, QSettings::IniFormat);
            s.setValue(MqttSettings::HOST_KEY, "10.1.2.3:1999");
            s.setValue(MqttSettings::USER_KEY, "plant");
            s.setValue(MqttSettings::PASSWORD_KEY, password);   // typed in clear
            s.setValue(MqttSettings::TEMPERATURE_MS_KEY, 5000);
        }
        QString error;
        {
            QSettings s(file, QSettings::IniFormat);
            const MqttSettings m = MqttSettings::load(s, QString(), &error);
            QVERIFY(error.isEmpty());
            QVERIFY(m.enabled());
            QCOMPARE(m.host, QStringLiteral("10.1.2.3"));
            QCOMPARE(m.port, 1999);
            QCOMPARE(m.user, QStringLiteral("plant"));
            QCOMPARE(m.password, password);
            QCOMPARE(m.temperatureMs, 5000);
            QCOMPARE(m.topicPrefix(QStringLiteral("192.168.000.100")), QStringLiteral("sorvik/192.168.0.100"));
        }
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        QVERIFY2(!text.contains(password.toUtf8()), text.constData());
        // Ciphered now, and it reads back the same; the command line wins over the file's host.
        QSettings s(file, QSettings::IniFormat);
        CredentialCipher cipher(CredentialCipher::configuredKey());
        QCOMPARE(cipher.decodeText(s.value(MqttSettings::PASSWORD_KEY).toString()), password);
        s.setValue(MqttSettings::TOPIC_KEY, "plant/cam7/");
        const MqttSettings again = MqttSettings::load(s, QStringLiteral("localhost"), &error);
        QCOMPARE(again.password, password);
        QCOMPARE(again.host, QStringLiteral("localhost"));
        QCOMPARE(again.port, MqttSettings::DEFAULT_PORT);
        QCOMPARE(again.topicPrefix(QStringLiteral("192.168.0.100")), QStringLiteral("plant/cam7"));
    }

    void offUnlessAsked()
    {
        QTemporaryDir dir;
        QSettings s(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        QString error;
        QVERIFY(!MqttSettings::load(s, QString(), &error).enabled());
        QVERIFY(error.isEmpty());
        QVERIFY(!MqttSettings::load(s, QStringLiteral("host:99999"), &error).enabled());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAutomationPayloads)
#include "tst_automationpayloads.moc"
