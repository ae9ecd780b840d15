// The bound between the control link's thread and the GUI thread.
#include "StatusBacklog.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestStatusBacklog : public QObject
{
    Q_OBJECT

private slots:
    // Admitted up to the bound, then dropped and counted; releasing makes
    // room again and tells whether frames are still queued.
    void boundsAndReportsDrops()
    {
        StatusBacklog backlog(3);
        QVERIFY(backlog.admit());
        QVERIFY(backlog.admit());
        QVERIFY(backlog.admit());
        QVERIFY(!backlog.admit());
        QVERIFY(!backlog.admit());
        QCOMPARE(backlog.queued(), 3);
        QCOMPARE(backlog.takeDropped(), 2);
        QCOMPARE(backlog.takeDropped(), 0);

        QVERIFY(backlog.release());    // two still behind
        QVERIFY(backlog.admit());
        QVERIFY(backlog.release());
        QVERIFY(backlog.release());
        QVERIFY(!backlog.release());   // the newest: nothing behind it
        QCOMPARE(backlog.queued(), 0);
    }

    // A frame queued without admission (a test emitting the signal itself)
    // never drives the count below zero or blocks later admissions.
    void releaseWithoutAdmission()
    {
        StatusBacklog backlog(2);
        QVERIFY(!backlog.release());
        QVERIFY(!backlog.release());
        QCOMPARE(backlog.queued(), 0);
        QVERIFY(backlog.admit());
        QVERIFY(backlog.admit());
        QVERIFY(!backlog.admit());
    }

    // One producer thread against one consumer thread: every frame is
    // either handled or counted as dropped, and the count never passes the
    // bound.
    void producerAndConsumerAgree()
    {
        constexpr int kFrames = 200000;
        StatusBacklog backlog(16);
        std::atomic<int> inFlight{0};
        std::atomic<bool> done{false};
        std::atomic<int> worst{0};
        int handled = 0;
        std::thread producer([&] {
            for (int i = 0; i < kFrames; ++i) {
                if (backlog.admit()) {
                    const int now = inFlight.fetch_add(1) + 1;
                    int seen = worst.load();
                    while (now > seen && !worst.compare_exchange_weak(seen, now)) {}
                }
            }
            done = true;
        });
        for (;;) {
            if (inFlight.load() > 0) {
                inFlight.fetch_sub(1);
                backlog.release();
                ++handled;
            } else if (done.load() && inFlight.load() == 0) {
                break;
            }
        }
        producer.join();
        QCOMPARE(handled + backlog.takeDropped(), kFrames);
        QVERIFY(worst.load() <= 16);
        QCOMPARE(backlog.queued(), 0);
    }
};

QTEST_APPLESS_MAIN(TestStatusBacklog)
#include "tst_StatusBacklog.moc"
