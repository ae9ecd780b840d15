// The link watchdog's decisions under a clock the test owns: when a quiet
// camera counts as stale, when a stale one counts as lost, how the
// reconnect pauses grow and reset, and when silence is a sign at all.

#include <QtTest>

#include "LinkWatchdog.h"

using Action = LinkWatchdog::Action;
using State = LinkWatchdog::State;

namespace {

// One thing the camera or the console does, at a time.
enum StepKind { Mode, FramesUntil, OneFrame, Transfer };
struct Step
{
    int64_t atMs;
    StepKind kind;
    int64_t value;   // Mode: the mode; FramesUntil: the last time (every 33 ms); Transfer: 1 start, 0 end
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

namespace {

// Ticks every 250 ms from `from` to `to` (inclusive) and returns the first
// action other than None with its time, or None.
struct Seen
{
    Action action = Action::None;
    int64_t atMs = -1;
};

Seen tickUntil(LinkWatchdog &w, int64_t from, int64_t to)
{
    for (int64_t t = from; t <= to; t += 250) {
        const Action a = w.tick(t);
        if (a != Action::None)
            return {a, t};
    }
    return {};
}

// Plays the steps and ticks every 250 ms up to `to`; the first action other
// than None with its time, or None. Events at a time come before its tick.
Seen play(LinkWatchdog &w, const QList<Step> &steps, int64_t to)
{
    for (int64_t t = 0; t <= to; ++t) {
        for (const Step &s : steps) {
            switch (s.kind) {
            case Mode:
                if (t == s.atMs)
                    w.dataTxModeSent(uint16_t(s.value), t);
                break;
            case FramesUntil:
                if (t >= s.atMs && t <= s.value && (t - s.atMs) % 33 == 0)
                    w.frame(t);
                break;
            case OneFrame:
                if (t == s.atMs)
                    w.frame(t);
                break;
            case Transfer:
                if (t == s.atMs)
                    w.setTransferRunning(s.value != 0, t);
                break;
            }
        }
        if (t % 250 == 0) {
            const Action a = w.tick(t);
            if (a != Action::None)
                return {a, t};
        }
    }
    return {};
}

} // namespace

class TestLinkWatchdog : public QObject
{
    Q_OBJECT

private slots:
    // Frames every 33 ms keep the link live; the first gap of 3 s makes it
    // stale once, and the next frame makes it live again.
    void staleAfterThreeSecondsOfSilence()
    {
        LinkWatchdog w;
        w.linkUp(0);
        for (int64_t t = 0; t <= 5000; t += 33) {
            w.frame(t);
            QCOMPARE(w.tick(t), Action::None);
        }
        const Seen stale = tickUntil(w, 5000, 20000);
        QCOMPARE(stale.action, Action::BecameStale);
        QVERIFY(stale.atMs >= 4983 + 3000 && stale.atMs < 4983 + 3000 + 250);
        QCOMPARE(w.state(), State::Stale);
        QCOMPARE(w.tick(stale.atMs + 250), Action::None);   // said once
        QVERIFY(w.frame(stale.atMs + 300));
        QCOMPARE(w.state(), State::Live);
        QVERIFY(!w.frame(stale.atMs + 333));
    }

    // Stale for 10 s more: lost, and the first attempt 1 s later.
    void staleForTenSecondsIsLost()
    {
        LinkWatchdog w;
        w.linkUp(0);
        QCOMPARE(tickUntil(w, 0, 4000).action, Action::BecameStale);
        const Seen lost = tickUntil(w, 3250, 20000);
        QCOMPARE(lost.action, Action::Lost);
        QCOMPARE(lost.atMs, int64_t(13000));
        QCOMPARE(w.state(), State::Reconnecting);
        const Seen retry = tickUntil(w, 13250, 20000);
        QCOMPARE(retry.action, Action::Reconnect);
        QCOMPARE(retry.atMs, int64_t(14000));
    }

    // Failed attempts wait 1, 2, 4, 8, 10, 10 s; success resets the pause.
    void reconnectPausesDoubleUpToTenSeconds()
    {
        LinkWatchdog w;
        w.linkUp(0);
        w.linkDown(1000);
        QCOMPARE(w.state(), State::Reconnecting);
        QList<int64_t> pauses;
        int64_t failedAt = 1000;
        for (int attempt = 0; attempt < 6; ++attempt) {
            const Seen due = tickUntil(w, failedAt, failedAt + 60000);
            QCOMPARE(due.action, Action::Reconnect);
            pauses << due.atMs - failedAt;
            w.attemptStarted();
            QCOMPARE(w.tick(due.atMs + 20000), Action::None);   // one attempt at a time
            failedAt = due.atMs + 5000;                          // the connect time-out
            w.attemptFailed(failedAt);
        }
        QCOMPARE(pauses, (QList<int64_t>{1000, 2000, 4000, 8000, 10000, 10000}));

        const Seen due = tickUntil(w, failedAt, failedAt + 60000);
        w.attemptStarted();
        w.linkUp(due.atMs + 10);
        QCOMPARE(w.state(), State::Live);
        w.linkDown(due.atMs + 100);
        QCOMPARE(tickUntil(w, due.atMs + 100, due.atMs + 60000).atMs, due.atMs + 1100);
    }

    // When silence is a sign: a table of what the camera and the console
    // do, ticked every 250 ms, and the first action with its time (None up
    // to 60 s). Frames are expected in a streaming mode, and in mode 0 once
    // the camera has shown it streams there; never during a transfer.
    void silenceCountsWhenFramesAreExpected_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("action");
        QTest::addColumn<qint64>("atMs");
        const int none = int(Action::None);
        const int stale = int(Action::BecameStale);

        QTest::newRow("mode 1: the camera stops")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 5000}} << stale << qint64(8000);
        QTest::newRow("mode 1 asked, not a single frame")
            << QList<Step>{{0, Mode, 1}} << stale << qint64(3000);
        QTest::newRow("mode 0: the camera streams on, then hangs")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 10000}, {2000, Mode, 0}} << stale << qint64(13000);
        QTest::newRow("mode 0: the camera goes quiet")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 2000}, {2000, Mode, 0}} << none << qint64(-1);
        QTest::newRow("mode 0: frames still on their way, then quiet")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 2900}, {2000, Mode, 0}} << none << qint64(-1);
        QTest::newRow("mode 0: a frame now and then")
            << QList<Step>{{0, Mode, 0}, {5000, OneFrame, 0}, {15000, OneFrame, 0}, {25000, OneFrame, 0}}
            << none << qint64(-1);
        QTest::newRow("mode 0, then 1 to a quiet camera")
            << QList<Step>{{0, Mode, 0}, {20000, Mode, 1}} << stale << qint64(23000);
        QTest::newRow("a read-back walk, then mode 0: streaming, then hung")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 9000}, {1000, Mode, 16}, {1033, Mode, 17},
                           {1066, Mode, 28}, {1100, Mode, 0}}
            << stale << qint64(12000);
        QTest::newRow("transfer: frames resume afterwards, then stop")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 1000}, {1000, Mode, 0}, {1000, Transfer, 1},
                           {30000, Transfer, 0}, {31500, FramesUntil, 40000}}
            << stale << qint64(43000);
        QTest::newRow("transfer: the camera stays quiet afterwards")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 1000}, {1000, Mode, 0}, {1000, Transfer, 1},
                           {30000, Transfer, 0}}
            << none << qint64(-1);
        QTest::newRow("transfer in mode 1: counts again from its end")
            << QList<Step>{{0, Mode, 1}, {0, FramesUntil, 1000}, {1000, Transfer, 1}, {30000, Transfer, 0}}
            << stale << qint64(33000);
    }

    void silenceCountsWhenFramesAreExpected()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, action);
        QFETCH(qint64, atMs);
        LinkWatchdog w;
        w.linkUp(0);
        const Seen seen = play(w, steps, 60000);
        QCOMPARE(int(seen.action), action);
        QCOMPARE(qint64(seen.atMs), atMs);
    }

    // Only a frame ends Stale: silence that stops counting (mode 0 sent, a
    // transfer started) leaves the link stale, not lost and not live; the
    // next frame makes it live and says so.
    void onlyAFrameEndsStale_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::newRow("mode 0 sent") << false;
        QTest::newRow("transfer started") << true;
    }

    void onlyAFrameEndsStale()
    {
        QFETCH(bool, transfer);
        LinkWatchdog w;
        w.linkUp(0);
        w.dataTxModeSent(1, 0);
        QCOMPARE(tickUntil(w, 0, 4000).action, Action::BecameStale);
        w.dataTxModeSent(0, 5000);
        if (transfer)
            w.setTransferRunning(true, 5000);
        QVERIFY(!w.silenceCounts());
        QCOMPARE(tickUntil(w, 5000, 60000).action, Action::None);
        QCOMPARE(w.state(), State::Stale);
        QVERIFY(w.frame(60100));
        QCOMPARE(w.state(), State::Live);
    }

    // A link that was never up, or was given up by the operator, is never
    // reconnected.
    void offNeverReconnects()
    {
        LinkWatchdog w;
        QCOMPARE(tickUntil(w, 0, 60000).action, Action::None);
        w.linkUp(0);
        w.stop();
        w.linkDown(100);
        QCOMPARE(w.state(), State::Off);
        QCOMPARE(tickUntil(w, 0, 60000).action, Action::None);
    }
};

QTEST_APPLESS_MAIN(TestLinkWatchdog)
#include "tst_linkwatchdog.moc"
