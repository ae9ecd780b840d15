// The link watchdog's decisions under a clock the test owns: when a quiet
// camera counts as stale, when a stale one counts as lost, how the
// reconnect pauses grow and reset, and when silence is no sign at all.

#include <QtTest>

#include "LinkWatchdog.h"

using Action = LinkWatchdog::Action;
using State = LinkWatchdog::State;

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

    // Silence asked for is no sign: Data Tx Mode 0, or a block transfer
    // (the camera sends acknowledgements, not status frames). The 3 s count
    // starts again when frames are expected once more.
    void silenceAskedForIsNoSign_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::newRow("Data Tx Mode 0") << false;
        QTest::newRow("block transfer") << true;
    }

    void silenceAskedForIsNoSign()
    {
        QFETCH(bool, transfer);
        LinkWatchdog w;
        w.linkUp(0);
        if (transfer)
            w.setTransferRunning(true, 1000);
        else
            w.setFramesExpected(false, 1000);
        QCOMPARE(tickUntil(w, 0, 60000).action, Action::None);
        QCOMPARE(w.state(), State::Live);
        if (transfer)
            w.setTransferRunning(false, 60000);
        else
            w.setFramesExpected(true, 60000);
        const Seen stale = tickUntil(w, 60000, 70000);
        QCOMPARE(stale.action, Action::BecameStale);
        QCOMPARE(stale.atMs, int64_t(63000));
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
