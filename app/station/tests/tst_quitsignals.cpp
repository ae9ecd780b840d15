// SIGTERM and SIGINT as the station hears them: the first asks to quit on
// the event loop's thread (nothing else happens in the handler), a second
// one while quitting ends the process at once with the shell's code, and the
// process's earlier handling comes back when the station is gone.
#include "QuitSignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void firstSignalAsksToQuit_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void firstSignalAsksToQuit()
    {
        QFETCH(int, signalNumber);
        QuitSignals signals_;
        QVERIFY(signals_.isInstalled());
        QSignalSpy spy(&signals_, &QuitSignals::quitRequested);
        ::raise(signalNumber);
        // Delivered through the event loop, not inside the handler.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
    }

    // A quit that hangs: the second signal ends the process there and then.
    void secondSignalEndsAtOnce_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void secondSignalEndsAtOnce()
    {
        QFETCH(int, signalNumber);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QuitSignals signals_;
            ::raise(signalNumber);   // the first: a request nobody serves (the quit "hangs")
            ::raise(signalNumber);   // the second
            _exit(0);                // not reached
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + signalNumber);
    }

    // Gone with the station: the signal's earlier handling again (here the
    // test's own, which counts).
    void earlierHandlingComesBack()
    {
        static volatile sig_atomic_t counted = 0;
        struct sigaction own = {};
        own.sa_handler = [](int) { counted = counted + 1; };
        sigemptyset(&own.sa_mask);
        struct sigaction before = {};
        QCOMPARE(sigaction(SIGINT, &own, &before), 0);
        {
            QuitSignals signals_;
            QVERIFY(signals_.isInstalled());
        }
        ::raise(SIGINT);
        QCOMPARE(int(counted), 1);
        sigaction(SIGINT, &before, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
