// The live stream's account of the picture: when there is a live picture to
// record or save (and the words for when there is none), how old the newest
// picture is, and what the grabber's states become.

#include <QtTest>

#include "LiveStream.h"

using StreamState = CameraSession::StreamState;

Q_DECLARE_METATYPE(StreamState)
Q_DECLARE_METATYPE(VantorStream)

class TestLiveStream : public QObject
{
    Q_OBJECT

private slots:
    // The decision alone: stream state and picture age in, the status bar's
    // words (or nothing: there is a live picture) out.
    void noPictureReason_data()
    {
        QTest::addColumn<StreamState>("state");
        QTest::addColumn<qint64>("pictureAgeMs");
        QTest::addColumn<QString>("reason");

        const QSize size(640, 480);
        QTest::newRow("playing") << StreamState::Playing << qint64(20) << QString();
        QTest::newRow("playing, no picture counted yet") << StreamState::Playing << qint64(-1) << QString();
        QTest::newRow("playing, pictures stalled") << StreamState::Playing << qint64(5000) << QString();
        QTest::newRow("connecting, no picture yet")
            << StreamState::Connecting << qint64(-1) << QStringLiteral("Stream: Connecting");
        QTest::newRow("connecting, a picture just came") << StreamState::Connecting << qint64(0) << QString();
        QTest::newRow("connecting, last picture within the second")
            << StreamState::Connecting << LiveStream::kStalePictureMs - 1 << QString();
        QTest::newRow("connecting, last picture a second old")
            << StreamState::Connecting << LiveStream::kStalePictureMs << QStringLiteral("Stream: Connecting");
        QTest::newRow("connecting, pictures long gone")
            << StreamState::Connecting << qint64(60000) << QStringLiteral("Stream: Connecting");
        QTest::newRow("off") << StreamState::Off << qint64(-1) << QStringLiteral("Stream: Off");
        // Only a stream still connecting borrows its fresh pictures: a
        // failed or lost one has none, however recent the last.
        QTest::newRow("off, fresh picture") << StreamState::Off << qint64(10) << QStringLiteral("Stream: Off");
        QTest::newRow("unauthorized, fresh picture")
            << StreamState::Unauthorized << qint64(10) << QStringLiteral("Stream: Unauthorized");
        QTest::newRow("not found") << StreamState::NotFound << qint64(-1) << QStringLiteral("Stream: Not found");
        QTest::newRow("unreachable") << StreamState::Unreachable << qint64(-1) << QStringLiteral("Stream: Unreachable");
        QTest::newRow("failed, fresh picture") << StreamState::Failed << qint64(0) << QStringLiteral("Stream: Failed");
        QTest::newRow("lost, fresh picture") << StreamState::Lost << qint64(100) << QStringLiteral("Stream: Lost");
        QTest::newRow("lost, old picture") << StreamState::Lost << qint64(3000) << QStringLiteral("Stream: Lost");
    }
    void noPictureReason()
    {
        QFETCH(StreamState, state);
        QFETCH(qint64, pictureAgeMs);
        QFETCH(QString, reason);
        QCOMPARE(LiveStream::noPictureReason(state, pictureAgeMs, QSize(640, 480), 25.0), reason);
    }

    // The grabber's states in the session's terms, each change said once
    // (with statsChanged after it), the picture size and first rate taken
    // from Playing.
    void stateFollowsGrabber_data()
    {
        QTest::addColumn<VantorStream>("grabber");
        QTest::addColumn<StreamState>("state");

        QTest::newRow("idle") << VantorStream::Idle << StreamState::Off;
        QTest::newRow("connecting") << VantorStream::Connecting << StreamState::Connecting;
        QTest::newRow("playing") << VantorStream::Playing << StreamState::Playing;
        QTest::newRow("unauthorized") << VantorStream::Unauthorized << StreamState::Unauthorized;
        QTest::newRow("not found") << VantorStream::NotFound << StreamState::NotFound;
        QTest::newRow("unreachable") << VantorStream::Unreachable << StreamState::Unreachable;
        QTest::newRow("failed") << VantorStream::Failed << StreamState::Failed;
        QTest::newRow("lost") << VantorStream::Lost << StreamState::Lost;
    }
    void stateFollowsGrabber()
    {
        QFETCH(VantorStream, grabber);
        QFETCH(StreamState, state);

        LiveStream stream;
        stream.connecting();   // Off -> Connecting, so that Idle is a change too
        QStringList said;
        connect(&stream, &LiveStream::streamStateChanged, this,
                [&said](StreamState s) { said << QStringLiteral("state %1").arg(int(s)); });
        connect(&stream, &LiveStream::statsChanged, this, [&said] { said << QStringLiteral("stats"); });

        VantorStreamState news;
        news.state = grabber;
        news.width = 640;
        news.height = 480;
        news.framesPerSecond = 9.0;
        stream.grabberStateChanged(news);
        stream.grabberStateChanged(news);   // no change the second time

        QCOMPARE(stream.state(), state);
        QStringList expected;
        if (state != StreamState::Connecting)
            expected << QStringLiteral("state %1").arg(int(state)) << QStringLiteral("stats");
        if (state == StreamState::Playing) {
            // Every Playing news may bring a new size or rate: said each time.
            expected << QStringLiteral("stats") << QStringLiteral("stats");
            QCOMPARE(stream.size(), QSize(640, 480));
            QCOMPARE(stream.framesPerSecond(), 9.0);
        }
        QCOMPARE(said, expected);
    }

    // Pictures make the age and the rate, and reach the sink; a new stream
    // forgets the old one's pictures, so that its first second does not
    // borrow them as live.
    void picturesMakeAgeAndRate()
    {
        LiveStream stream;
        int sunk = 0;
        stream.setFrameSink([](void *user, void *, int, int) { ++*static_cast<int *>(user); }, &sunk);
        QCOMPARE(stream.pictureAgeMs(), qint64(-1));

        stream.connecting();
        stream.started(true, QStringLiteral("rtsp://192.168.0.100/cam0_0"));
        char frame = 0;
        for (int i = 0; i < 10; ++i)
            stream.frameArrived(&frame, 1, 1);
        QCOMPARE(sunk, 10);
        QVERIFY(stream.pictureAgeMs() >= 0);
        QVERIFY(stream.pictureAgeMs() < 5000);
        QCOMPARE(stream.noPictureReason(), QString());   // connecting, pictures coming
        stream.measureRate(2.0);
        QCOMPARE(stream.framesPerSecond(), 5.0);
        stream.measureRate(1.0);
        QCOMPARE(stream.framesPerSecond(), 0.0);

        QStringList lines;
        connect(&stream, &LiveStream::logLine, this, [&lines](const QString &text, bool) { lines << text; });
        stream.connecting();
        stream.started(false, QStringLiteral("rtsp://192.168.0.100/cam0_1"));
        QCOMPARE(lines, QStringList({QStringLiteral("Init(RTSP) - Failed"),
                                     QStringLiteral(" - rtsp://192.168.0.100/cam0_1")}));
        QCOMPARE(stream.pictureAgeMs(), qint64(-1));
        QCOMPARE(stream.state(), StreamState::Failed);
        QCOMPARE(stream.noPictureReason(), QStringLiteral("Stream: Failed"));
    }
};

QTEST_GUILESS_MAIN(TestLiveStream)
#include "tst_livestream.moc"
