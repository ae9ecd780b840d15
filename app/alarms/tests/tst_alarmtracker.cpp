// The alarm desk's decisions under a clock the test owns: series of status
// frames (one every 100 ms), link changes and the operator's acknowledge
// and silence, each with the exact raises, clears and states it must give.
//
// A series is written as a script, one step per item:
//   on A-B       frames from A to B (ms, B excluded) with area 0's bit set
//   off A-B      ... with no bit set
//   flap A-B     ... area 0's bit set in every other frame, starting set
//   bits=X A-B   ... with the alarm word X (hex)
//   down T / up T        the link goes Stale or Lost / Live again
//   ack N@T / ackall T   the operator acknowledges area N / everything
//   silence T            the operator silences the sound
//   ticks A-B            the desk's timer every 250 ms
// and the events it must give as "kind area@time" (kind: raise, clear,
// ack, silence, unknown, known; area * for Silenced).

#include <QtTest>

#include "AlarmTracker.h"

using Kind = AlarmTracker::Event::Kind;
using State = AlarmTracker::State;

namespace {

constexpr int64_t UTC_BASE = 1797256931000;   // 2026-12-14 14:02:11 UTC
constexpr int64_t FRAME_MS = 100;
constexpr int64_t TICK_MS = 250;

AlarmTracker::Time at(int64_t ms)
{
    return {ms, UTC_BASE + ms};
}

std::array<double, kAreaCount> temperatures(double base)
{
    std::array<double, kAreaCount> t{};
    for (int n = 0; n < kAreaCount; ++n)
        t[size_t(n)] = base + n;
    return t;
}

QString kindWord(Kind kind)
{
    switch (kind) {
    case Kind::Raised: return QStringLiteral("raise");
    case Kind::Cleared: return QStringLiteral("clear");
    case Kind::Acknowledged: return QStringLiteral("ack");
    case Kind::Silenced: return QStringLiteral("silence");
    case Kind::Unknown: return QStringLiteral("unknown");
    case Kind::Known: return QStringLiteral("known");
    }
    return QString();
}

QString eventText(const AlarmTracker::Event &e)
{
    return QStringLiteral("%1 %2@%3")
        .arg(kindWord(e.kind), e.area < 0 ? QStringLiteral("*") : QString::number(e.area))
        .arg(e.utcMs - UTC_BASE);
}

QPair<int64_t, int64_t> span(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    return {parts.value(0).toLongLong(), parts.value(1).toLongLong()};
}

// Runs a script; the events it gave, as text.
QStringList run(AlarmTracker &tracker, const QString &script)
{
    QStringList seen;
    auto take = [&seen](const AlarmTracker::Events &events) {
        for (const auto &e : events)
            seen << eventText(e);
    };
    for (const QString &raw : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = raw.simplified().split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString arg = words.value(1);
        if (verb == "on" || verb == "off" || verb == "flap" || verb.startsWith("bits=")) {
            const auto [from, to] = span(arg);
            const unsigned word = verb.startsWith("bits=") ? verb.mid(5).toUInt(nullptr, 16) : 1U;
            int i = 0;
            for (int64_t t = from; t < to; t += FRAME_MS, ++i) {
                const bool set = verb == "off" ? false : verb == "flap" ? i % 2 == 0 : true;
                // A temperature that rises with time, so the peak tells which frame it came from.
                take(tracker.frame(at(t), set ? word : 0U, temperatures(10.0 - t / 1000.0),
                                   temperatures(100.0 + t / 1000.0)));
            }
        } else if (verb == "down") {
            take(tracker.setLinkLive(false, at(arg.toLongLong())));
        } else if (verb == "up") {
            take(tracker.setLinkLive(true, at(arg.toLongLong())));
        } else if (verb == "ack") {
            const QStringList parts = arg.split(QLatin1Char('@'));
            take(tracker.acknowledge(parts.value(0).toInt(), at(parts.value(1).toLongLong())));
        } else if (verb == "ackall") {
            take(tracker.acknowledgeAll(at(arg.toLongLong())));
        } else if (verb == "silence") {
            take(tracker.silence(at(arg.toLongLong())));
        } else if (verb == "ticks") {
            const auto [from, to] = span(arg);
            for (int64_t t = from; t < to; t += TICK_MS)
                take(tracker.tick(at(t)));
        } else {
            qFatal("bad script step: %s", qPrintable(raw));
        }
    }
    return seen;
}

QStringList events(const QString &list)
{
    QStringList out;
    for (const QString &e : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << e.simplified();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(AlarmTracker::State)

class TestAlarmTracker : public QObject
{
    Q_OBJECT

private slots:
    // The bit series of the desk: each with the exact raises and clears, the
    // area's state at the end and its raise count.
    void bitSeries_data()
    {
        QTest::addColumn<int>("raiseMs");
        QTest::addColumn<int>("clearMs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<State>("finalState");
        QTest::addColumn<int>("count");

        // Around the threshold every other frame for 5 s: one raise, and one
        // clear once the bit stayed off for 2 s after its last set frame (4800).
        QTest::newRow("flapping around the threshold")
            << 0 << 2000 << "up 0; flap 0-5000; off 5000-8000" << events("raise 0@0, clear 0@6900")
            << State::Cleared << 1;
        // One frame: raised at once (AlarmRaiseMs 0), cleared 2 s after.
        QTest::newRow("single-frame blip, raise at once")
            << 0 << 2000 << "up 0; off 0-1000; on 1000-1100; off 1100-5000" << events("raise 0@1000, clear 0@3100")
            << State::Cleared << 1;
        // The same blip with a raise delay: nothing at all.
        QTest::newRow("single-frame blip, raise after 300 ms")
            << 300 << 2000 << "up 0; off 0-1000; on 1000-1100; off 1100-5000" << QStringList() << State::Normal << 0;
        QTest::newRow("raise after 500 ms held")
            << 500 << 2000 << "up 0; on 0-2000" << events("raise 0@500") << State::Active << 1;
        QTest::newRow("long active")
            << 0 << 2000 << "up 0; on 0-60000" << events("raise 0@0") << State::Active << 1;
        // Flapping with a short clear: every gap of a frame is a clear.
        QTest::newRow("flapping without a clear delay")
            << 0 << 0 << "up 0; flap 0-400; off 400-600" << events("raise 0@0, clear 0@100, raise 0@200, clear 0@300")
            << State::Cleared << 2;
        // The link drops while the alarm holds and comes back with the bit
        // still set: the same alarm, no second raise.
        QTest::newRow("link drop while active, still set after")
            << 0 << 2000 << "up 0; on 0-2000; down 2000; up 5000; on 5000-8000"
            << events("raise 0@0, unknown 0@2000, known 0@5000") << State::Active << 1;
        // ... and with the bit off after the return: the clear counts from
        // the return, not from the last frame before the drop.
        QTest::newRow("link drop while active, off after")
            << 0 << 2000 << "up 0; on 0-2000; down 2000; up 5000; off 5000-8000"
            << events("raise 0@0, unknown 0@2000, known 0@5000, clear 0@7000") << State::Cleared << 1;
        // Frames stop while the link is still called live: unknown within the
        // frame time-out (last frame 1900, ticks every 250 ms).
        QTest::newRow("frames stop")
            << 0 << 2000 << "up 0; on 0-2000; ticks 2000-6000"
            << events("raise 0@0, unknown 0@5000") << State::Unknown << 1;
        QTest::newRow("acknowledge before clear")
            << 0 << 2000 << "up 0; on 0-3000; ack 0@1000; off 3000-6000"
            << events("raise 0@0, ack 0@1000, clear 0@5000") << State::Normal << 1;
        QTest::newRow("acknowledged while active stays on the desk")
            << 0 << 2000 << "up 0; on 0-3000; ack 0@1000" << events("raise 0@0, ack 0@1000")
            << State::ActiveAcknowledged << 1;
        QTest::newRow("acknowledge after clear")
            << 0 << 2000 << "up 0; on 0-1000; off 1000-4000; ack 0@3500"
            << events("raise 0@0, clear 0@3000, ack 0@3500") << State::Normal << 1;
        // Seen once is seen: a second acknowledge is nothing.
        QTest::newRow("acknowledge twice")
            << 0 << 2000 << "up 0; on 0-1000; ack 0@500; ack 0@600" << events("raise 0@0, ack 0@500")
            << State::ActiveAcknowledged << 1;
        // While unknown the operator may still acknowledge what was raised.
        QTest::newRow("acknowledge while unknown")
            << 0 << 2000 << "up 0; on 0-1000; down 1000; ack 0@1500; up 3000; on 3000-4000"
            << events("raise 0@0, unknown 0@1000, ack 0@1500, known 0@3000") << State::ActiveAcknowledged << 1;
        // A raise after an acknowledged clear is a new alarm, again unacknowledged.
        QTest::newRow("second raise after an acknowledged clear")
            << 0 << 2000 << "up 0; on 0-1000; off 1000-3500; ackall 3500; on 3500-4000"
            << events("raise 0@0, clear 0@3000, ack 0@3500, raise 0@3500") << State::Active << 2;
        // Frames that come while the link is not live are not believed.
        QTest::newRow("no link, no alarm")
            << 0 << 2000 << "on 0-2000" << QStringList() << State::Unknown << 0;
    }

    void bitSeries()
    {
        QFETCH(int, raiseMs);
        QFETCH(int, clearMs);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QFETCH(State, finalState);
        QFETCH(int, count);
        AlarmTracker::Timing timing;
        timing.raiseMs = raiseMs;
        timing.clearMs = clearMs;
        AlarmTracker tracker(timing);
        tracker.setAreaRow(0, {true, AlarmTracker::Condition::Over, 120.0});
        QCOMPARE(run(tracker, script), expected);
        QCOMPARE(tracker.area(0).state, finalState);
        QCOMPARE(tracker.area(0).raiseCount, count);
        // Area 0 is the only one that ever alarmed.
        for (int n = 1; n < kAreaCount; ++n)
            QCOMPARE(tracker.area(n).raiseCount, 0);
    }

    // What a raise keeps: the condition and threshold in force then (a later
    // change of the row does not rewrite it), the peak while raised (the
    // maximum for "over", the minimum for "under"), and since when.
    void raiseKeepsConditionThresholdAndPeak_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<double>("peakAtClear");
        // The script's maximum of area n is 100 + n + t/1000, its minimum
        // 10 + n - t/1000; the alarm is raised from 0 until its clear at 5000,
        // so the last frame before the clear (4900) holds the peak.
        QTest::newRow("over: the highest maximum") << 1 << 100.0 + 4.9;
        QTest::newRow("under: the lowest minimum") << 2 << 10.0 - 4.9;
        QTest::newRow("row unknown: the highest maximum") << 0 << 100.0 + 4.9;
    }

    void raiseKeepsConditionThresholdAndPeak()
    {
        QFETCH(int, condition);
        QFETCH(double, peakAtClear);
        AlarmTracker tracker;
        tracker.setAreaRow(0, {true, AlarmTracker::Condition(condition), 45.5});
        run(tracker, "up 0; on 0-3000");
        tracker.setAreaRow(0, {true, AlarmTracker::Condition::Over, 300.0});
        run(tracker, "off 3000-4000");
        const AlarmTracker::Area &a = tracker.area(0);
        QCOMPARE(int(a.condition), condition);
        QCOMPARE(a.threshold, 45.5);
        QCOMPARE(a.raisedUtcMs, UTC_BASE);
        QCOMPARE(a.sinceUtcMs(), UTC_BASE);
        QCOMPARE(a.state, State::Active);   // still within the clear delay
        QCOMPARE(a.maximum, 100.0 + 3.9);   // the newest frame's
        run(tracker, "off 4000-7000");
        QCOMPARE(a.state, State::Cleared);
        QCOMPARE(a.sinceUtcMs(), UTC_BASE + 5000);
        // Kept, from the raise to the clear, while it waits for acknowledgement.
        QVERIFY2(qAbs(a.peak - peakAtClear) < 1e-9, qPrintable(QString::number(a.peak)));
        // The next raise takes the row in force then and starts a peak of its own.
        run(tracker, "ackall 7000; on 7000-7100");
        QCOMPARE(a.condition, AlarmTracker::Condition::Over);
        QCOMPARE(a.threshold, 300.0);
        QCOMPARE(a.peak, 100.0 + 7.0);
    }

    // A lost link turns every area Unknown, but only what was on the desk
    // is news (journalled); Normal areas come back without a word.
    void linkLossMakesEveryAreaUnknown()
    {
        AlarmTracker tracker;
        run(tracker, "up 0; bits=0x0 0-1000");
        for (const auto &a : tracker.areas())
            QCOMPARE(a.state, State::Normal);
        QCOMPARE(run(tracker, "bits=0x9 1000-1500; down 1500"), events("raise 0@1000, raise 3@1000, unknown 0@1500, unknown 3@1500"));
        for (const auto &a : tracker.areas()) {
            QCOMPARE(a.state, State::Unknown);
            QCOMPARE(a.sinceUtcMs(), UTC_BASE + 1500);
        }
        QVERIFY(!tracker.known());
        QCOMPARE(run(tracker, "up 4000; bits=0x1 4000-4200"), events("known 0@4000, known 3@4000"));
        QCOMPARE(tracker.area(0).state, State::Active);
        QCOMPARE(tracker.area(3).state, State::Active);   // still within its clear delay
        QCOMPARE(tracker.area(5).state, State::Normal);
    }

    // Silence ends the sound for every alarm there is; acknowledging all
    // ends it too; the next raise sounds again.
    void silenceLastsUntilTheNextRaise()
    {
        AlarmTracker tracker;
        QVERIFY(!tracker.soundWanted());
        QCOMPARE(run(tracker, "silence 0"), QStringList());   // nothing to silence: no event
        run(tracker, "up 0; bits=0x1 0-1000");
        QVERIFY(tracker.soundWanted());
        QCOMPARE(run(tracker, "silence 1000"), events("silence *@1000"));
        QVERIFY(!tracker.soundWanted());
        QCOMPARE(tracker.area(0).state, State::Active);   // silenced is not acknowledged
        QCOMPARE(tracker.unacknowledgedCount(), 1);
        QCOMPARE(run(tracker, "bits=0x3 1000-1200"), events("raise 1@1000"));
        QVERIFY(tracker.soundWanted());
        QCOMPARE(run(tracker, "ackall 1200"), events("ack 0@1200, ack 1@1200"));
        QVERIFY(!tracker.soundWanted());
        QCOMPARE(tracker.unacknowledgedCount(), 0);
    }

    // Rows: unacknowledged first, newest raise first, then acknowledged
    // active ones, then the rest by area.
    void deskOrderPutsUnacknowledgedFirst()
    {
        AlarmTracker tracker;
        run(tracker, "up 0; bits=0x4 0-500; bits=0x24 500-1000; bits=0x224 1000-1500; ack 5@1500");
        QCOMPARE(tracker.deskOrder(), (QVector<int>{9, 2, 5, 0, 1, 3, 4, 6, 7, 8}));
        QCOMPARE(run(tracker, "ack 9@1600; ack 12@1600; ack -1@1600"), events("ack 9@1600"));
        QCOMPARE(tracker.deskOrder(), (QVector<int>{2, 5, 9, 0, 1, 3, 4, 6, 7, 8}));
    }
};

QTEST_APPLESS_MAIN(TestAlarmTracker)
#include "tst_alarmtracker.moc"
