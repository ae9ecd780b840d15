#include "StreamOptions.h"

#include <QtTest>

#include <map>

class StreamOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void demuxer_data();
    void demuxer();
    void decoderHasNoReorderDelay();
    void redaction_data();
    void redaction();
};

void StreamOptionsTest::demuxer_data()
{
    QTest::addColumn<int>("caching");
    QTest::addColumn<QString>("maxDelay");
    QTest::addColumn<bool>("nobuffer");
    QTest::newRow("no caching") << 0 << "0" << true;
    QTest::newRow("negative is none") << -50 << "0" << true;
    QTest::newRow("300 ms") << 300 << "300000" << false;
    QTest::newRow("1000 ms") << 1000 << "1000000" << false;
}

void StreamOptionsTest::demuxer()
{
    QFETCH(int, caching);
    QFETCH(QString, maxDelay);
    QFETCH(bool, nobuffer);
    std::map<std::string, std::string> options;
    for (const auto& option : demuxerOptions(caching)) {
        QVERIFY2(options.count(option.first) == 0, option.first.c_str());
        options[option.first] = option.second;
    }
    QCOMPARE(options["rtsp_transport"], std::string("tcp"));
    QCOMPARE(options["allowed_media_types"], std::string("video"));
    QCOMPARE(options["timeout"], std::string("2000000")); // microseconds
    QCOMPARE(QString::fromStdString(options["max_delay"]), maxDelay);
    QCOMPARE(options.count("fflags") == 1 && options["fflags"] == "nobuffer", nobuffer);
}

void StreamOptionsTest::decoderHasNoReorderDelay()
{
    std::map<std::string, std::string> options;
    for (const auto& option : decoderOptions())
        options[option.first] = option.second;
    QCOMPARE(options["flags"], std::string("low_delay"));
    // Frame threads would hold back one picture per thread.
    QCOMPARE(options["thread_type"], std::string("slice"));
}

void StreamOptionsTest::redaction_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no credentials")
        << "rtsp://127.0.0.2:554/cam0_0" << "rtsp://127.0.0.2:554/cam0_0";
    QTest::newRow("user and password")
        << "rtsp://admin:s3cr%40t@10.0.0.5/cam0_1" << "rtsp://admin:***@10.0.0.5/cam0_1";
    QTest::newRow("user and password, port")
        << "rtsp://op:pw@127.0.0.1:8554/cam0_0" << "rtsp://op:***@127.0.0.1:8554/cam0_0";
    QTest::newRow("user only") << "rtsp://op@127.0.0.1/cam0_0" << "rtsp://op@127.0.0.1/cam0_0";
    QTest::newRow("raw @ in password")
        << "rtsp://op:a@b@127.0.0.1/cam0_0" << "rtsp://op:***@127.0.0.1/cam0_0";
    QTest::newRow("@ only in the path")
        << "rtsp://127.0.0.1/cam@0:1" << "rtsp://127.0.0.1/cam@0:1";
    QTest::newRow("empty password") << "rtsp://op:@h/x" << "rtsp://op:***@h/x";
    QTest::newRow("no path") << "rtsp://op:pw@h" << "rtsp://op:***@h";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no scheme") << "op:pw@h/x" << "op:***@h/x";
}

void StreamOptionsTest::redaction()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(redactedLocation(url.toStdString())), shown);
}

QTEST_APPLESS_MAIN(StreamOptionsTest)
#include "StreamOptionsTest.moc"
