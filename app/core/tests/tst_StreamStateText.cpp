#include <QtTest>

#include "StreamStateText.h"

#include <cstring>

Q_DECLARE_METATYPE(VantorStream)

namespace {

VantorStreamState streamState(VantorStream kind, int width = 0, int height = 0, double fps = 0.0,
                              const char *reason = "")
{
    VantorStreamState state;
    state.state = kind;
    state.width = width;
    state.height = height;
    state.framesPerSecond = fps;
    std::strncpy(state.reason, reason, sizeof state.reason - 1);
    return state;
}

VantorRecordState recordState(bool recording, VantorRecordEnd ended, const char *reason = "")
{
    VantorRecordState state;
    state.recording = recording;
    std::strncpy(state.path, "/data/SRVK_261214_030000_000.mp4", sizeof state.path - 1);
    state.ended = ended;
    std::strncpy(state.reason, reason, sizeof state.reason - 1);
    return state;
}

} // namespace

class TestStreamStateText : public QObject
{
    Q_OBJECT

private slots:
    void streamLine_data();
    void streamLine();
    void retriesAndSizeChangesSayNothing();
    void recordLine_data();
    void recordLine();
};

void TestStreamStateText::streamLine_data()
{
    QTest::addColumn<VantorStream>("previous");
    QTest::addColumn<VantorStream>("current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("error");
    QTest::newRow("connecting") << VantorStream::Idle << VantorStream::Connecting << QString() << false;
    QTest::newRow("first picture") << VantorStream::Connecting << VantorStream::Playing
                                   << "RTSP playing 640x480 @ 30.0 fps" << false;
    QTest::newRow("playing again after a loss") << VantorStream::Lost << VantorStream::Playing
                                                << "RTSP playing 640x480 @ 30.0 fps" << false;
    QTest::newRow("wrong login") << VantorStream::Connecting << VantorStream::Unauthorized
                                 << "RTSP unauthorized - check the login" << true;
    QTest::newRow("no server") << VantorStream::Connecting << VantorStream::Unreachable
                               << "RTSP unreachable - check the address and port 554" << true;
    QTest::newRow("no such channel") << VantorStream::Connecting << VantorStream::NotFound
                                     << "RTSP stream not found - check the channel" << true;
    QTest::newRow("other error names FFmpeg's text")
        << VantorStream::Connecting << VantorStream::Failed
        << "RTSP failed - Server returned 5XX Server Error reply" << true;
    QTest::newRow("lost") << VantorStream::Playing << VantorStream::Lost << "RTSP lost" << true;
    QTest::newRow("unreachable, then the server answers with another error")
        << VantorStream::Unreachable << VantorStream::Failed
        << "RTSP failed - Server returned 5XX Server Error reply" << true;
    QTest::newRow("lost, then the login is refused") << VantorStream::Lost << VantorStream::Unauthorized
                                                     << "RTSP unauthorized - check the login" << true;
}

void TestStreamStateText::streamLine()
{
    QFETCH(VantorStream, previous);
    QFETCH(VantorStream, current);
    QFETCH(QString, text);
    QFETCH(bool, error);
    const StreamLogLine line =
        streamStateLogLine(streamState(previous, 640, 480, 30.0),
                           streamState(current, 640, 480, 29.96, "Server returned 5XX Server Error reply"));
    QCOMPARE(line.text, text);
    QCOMPARE(line.error, error);
}

void TestStreamStateText::retriesAndSizeChangesSayNothing()
{
    for (VantorStream kind : {VantorStream::Unauthorized, VantorStream::NotFound, VantorStream::Unreachable,
                              VantorStream::Failed, VantorStream::Lost, VantorStream::Connecting}) {
        const StreamLogLine line = streamStateLogLine(streamState(kind, 0, 0, 0.0, "Connection refused"),
                                                      streamState(kind, 0, 0, 0.0, "Connection timed out"));
        QVERIFY2(line.text.isEmpty(), qPrintable(line.text));
    }
    // The window's format-change line covers a new size.
    QVERIFY(streamStateLogLine(streamState(VantorStream::Playing, 640, 480, 30.0),
                               streamState(VantorStream::Playing, 320, 240, 30.0))
                .text.isEmpty());
}

void TestStreamStateText::recordLine_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("ended");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    const QString name = QStringLiteral("SRVK_261214_030000_000.mp4");
    QTest::newRow("still recording") << true << int(VantorRecordEnd::None) << QString() << QString();
    QTest::newRow("stopped by the program") << false << int(VantorRecordEnd::None) << QString() << QString();
    QTest::newRow("disk too slow") << false << int(VantorRecordEnd::DiskTooSlow) << "disk too slow"
                                   << "Record Ended - " + name + " (disk too slow)";
    QTest::newRow("disk full") << false << int(VantorRecordEnd::WriteFailed) << "No space left on device"
                               << "Record Ended - " + name + " (write failed: No space left on device)";
    QTest::newRow("size changed") << false << int(VantorRecordEnd::PictureSizeChanged)
                                  << "picture size changed"
                                  << "Record Ended - " + name + " (picture size changed)";
    QTest::newRow("no key frame") << false << int(VantorRecordEnd::NoKeyFrame) << "no key frame arrived"
                                  << "Record Ended - " + name + " (no key frame arrived)";
}

void TestStreamStateText::recordLine()
{
    QFETCH(bool, recording);
    QFETCH(int, ended);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    const QByteArray reasonBytes = reason.toUtf8();
    const StreamLogLine line = recordEndLogLine(
        recordState(recording, VantorRecordEnd(ended), reasonBytes.constData()),
        QStringLiteral("SRVK_261214_030000_000.mp4"));
    QCOMPARE(line.text, text);
    QCOMPARE(line.error, !text.isEmpty());
}

QTEST_GUILESS_MAIN(TestStreamStateText)
#include "tst_StreamStateText.moc"
