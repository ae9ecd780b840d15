#include <QtTest>

#include "StreamLocation.h"

class TestStreamLocation : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void location_data();
    void location();
};

void TestStreamLocation::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("letters and digits") << "Admin09az" << "Admin09az";
    QTest::newRow("at and blank") << "p@ss word" << "p%40ss%20word";
    QTest::newRow("unreserved encoded too") << "-._~" << "%2D%2E%5F%7E";
    QTest::newRow("colon, slash, percent") << ":/%" << "%3A%2F%25";
    QTest::newRow("e acute as UTF-8") << QString::fromUtf8("\xC3\xA9") << "%C3%A9";
    QTest::newRow("CJK as UTF-8") << QString::fromUtf8("\xE4\xB8\xAD") << "%E4%B8%AD";
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << "%F0%9F%98%80";
    QTest::newRow("empty") << "" << "";
}

void TestStreamLocation::encode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(percentEncode(text), encoded);
}

void TestStreamLocation::location_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("location");
    QTest::newRow("anonymous") << "192.168.0.10" << 0 << "" << "" << "rtsp://192.168.0.10/cam0_0";
    QTest::newRow("anonymous ignores password") << "10.0.0.1" << 1 << "" << "secret"
                                                << "rtsp://10.0.0.1/cam0_1";
    QTest::newRow("with login") << "127.0.0.2" << 2 << "admin" << "p@ss word"
                                << "rtsp://admin:p%40ss%20word@127.0.0.2/cam0_2";
    QTest::newRow("empty password") << "127.0.0.2" << 0 << "op" << "" << "rtsp://op:@127.0.0.2/cam0_0";
    QTest::newRow("user needing encoding") << "1.2.3.4" << 0 << "a:b" << "c"
                                           << "rtsp://a%3Ab:c@1.2.3.4/cam0_0";
}

void TestStreamLocation::location()
{
    QFETCH(QString, address);
    QFETCH(int, channel);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, location);
    QCOMPARE(streamLocation(address, channel, user, password), location);
    // The log's copy never carries the login.
    const QString forLog = streamLocation(address, channel);
    QCOMPARE(forLog, QStringLiteral("rtsp://%1/cam0_%2").arg(address).arg(channel));
}

QTEST_GUILESS_MAIN(TestStreamLocation)
#include "tst_StreamLocation.moc"
