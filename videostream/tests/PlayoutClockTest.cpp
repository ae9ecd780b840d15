/*
 * Tests how PlayoutClock turns a picture's time stamp and the wall clock, both in microseconds,
 * into how long to wait before showing it. The first picture anchors the timeline and waits the
 * whole buffer. Later pictures are due at the anchor plus the buffer plus their stamp's distance
 * from the first; a stamp or arrival far off that timeline starts a new anchor.
 */
#include "PlayoutClock.h"

#include <QtTest>

class PlayoutClockTest : public QObject
{
    Q_OBJECT

private slots:
    void noCachingDeliversAtOnce();
    void schedule_data();
    void schedule();
    void resetStartsNewTimeline();
};

void PlayoutClockTest::noCachingDeliversAtOnce()
{
    // A buffer of zero or below turns the wait off, whatever the stamps.
    PlayoutClock clock(0);
    QCOMPARE(clock.waitUs(0, 5000000), int64_t(0));
    QCOMPARE(clock.waitUs(10000000, 5000000), int64_t(0));
    PlayoutClock negative(-100);
    QCOMPARE(negative.waitUs(500000, 0), int64_t(0));
}

// A 200 ms buffer; the first picture (time stamp 1 s) arrives at wall clock 10 s.
void PlayoutClockTest::schedule_data()
{
    QTest::addColumn<qint64>("ptsUs");
    QTest::addColumn<qint64>("nowUs");
    QTest::addColumn<qint64>("waitUs");
    // Each row is due at 10 s + 200 ms + (pts − 1 s); early by jitter gives 10.3 s − 10.05 s =
    // 250000.
    QTest::newRow("on time") << qint64(1033333) << qint64(10033333) << qint64(200000);
    QTest::newRow("early by jitter") << qint64(1100000) << qint64(10050000) << qint64(250000);
    QTest::newRow("late within buffer") << qint64(1100000) << qint64(10250000) << qint64(50000);
    QTest::newRow("late by whole buffer") << qint64(1100000) << qint64(10300000) << qint64(0);
    // Here the picture is 300 ms past its due time, so it re-anchors and waits the full buffer
    // again.
    QTest::newRow("later than buffer: resync") << qint64(1100000) << qint64(10600000) << qint64(200000);
    QTest::newRow("time stamp jumps ahead: resync") << qint64(60000000) << qint64(10040000) << qint64(200000);
    QTest::newRow("time stamp jumps back: resync") << qint64(0) << qint64(10040000) << qint64(200000);
}

void PlayoutClockTest::schedule()
{
    QFETCH(qint64, ptsUs);
    QFETCH(qint64, nowUs);
    QFETCH(qint64, waitUs);
    PlayoutClock clock(200);
    QCOMPARE(clock.waitUs(1000000, 10000000), int64_t(200000));
    QCOMPARE(clock.waitUs(ptsUs, nowUs), int64_t(waitUs));
}

void PlayoutClockTest::resetStartsNewTimeline()
{
    PlayoutClock clock(100);
    QCOMPARE(clock.waitUs(5000000, 1000000), int64_t(100000));
    clock.reset();
    // The new session's stamps begin anywhere; the first picture waits the buffer.
    QCOMPARE(clock.waitUs(5300000, 1050000), int64_t(100000));
    QCOMPARE(clock.waitUs(5333333, 1083333), int64_t(100000));
}

QTEST_APPLESS_MAIN(PlayoutClockTest)
#include "PlayoutClockTest.moc"
