#include "StreamFailure.h"

#include <QtTest>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

Q_DECLARE_METATYPE(VantorStream)

class StreamFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void stateForError_data();
    void stateForError();
    void retryPauseDoublesUpToThirtySeconds();
};

void StreamFailureTest::stateForError_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<VantorStream>("state");
    QTest::newRow("401") << AVERROR_HTTP_UNAUTHORIZED << VantorStream::Unauthorized;
    QTest::newRow("404") << AVERROR_HTTP_NOT_FOUND << VantorStream::NotFound;
    QTest::newRow("no such stream") << AVERROR_STREAM_NOT_FOUND << VantorStream::NotFound;
    QTest::newRow("refused") << AVERROR(ECONNREFUSED) << VantorStream::Unreachable;
    QTest::newRow("no route") << AVERROR(EHOSTUNREACH) << VantorStream::Unreachable;
    QTest::newRow("network down") << AVERROR(ENETUNREACH) << VantorStream::Unreachable;
    QTest::newRow("time-out") << AVERROR(ETIMEDOUT) << VantorStream::Unreachable;
    QTest::newRow("host name does not resolve") << AVERROR(EIO) << VantorStream::Unreachable;
    QTest::newRow("403") << AVERROR_HTTP_FORBIDDEN << VantorStream::Failed;
    QTest::newRow("5xx") << AVERROR_HTTP_SERVER_ERROR << VantorStream::Failed;
    QTest::newRow("garbage") << AVERROR_INVALIDDATA << VantorStream::Failed;
    QTest::newRow("end of stream") << AVERROR_EOF << VantorStream::Failed;
}

void StreamFailureTest::stateForError()
{
    QFETCH(int, error);
    QFETCH(VantorStream, state);
    QCOMPARE(int(streamStateForError(error)), int(state));
}

void StreamFailureTest::retryPauseDoublesUpToThirtySeconds()
{
    const int expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (int failures = 1; failures <= 8; ++failures)
        QCOMPARE(retryPauseMs(failures), expected[failures - 1]);
    QCOMPARE(retryPauseMs(1000), 30000);
}

QTEST_GUILESS_MAIN(StreamFailureTest)
#include "StreamFailureTest.moc"
