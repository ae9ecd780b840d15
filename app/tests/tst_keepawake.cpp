// Keep-awake through org.freedesktop.ScreenSaver. CTest runs this under
// dbus-run-session with a stand-in screen saver service on a worker thread.
#include "KeepAwake.h"
#include "SorvikDlg.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <mutex>

// Stands in for the org.freedesktop.ScreenSaver service on a session bus and records every Inhibit
// and UnInhibit it receives under a mutex. The test cases run in declaration order: first nothing
// happens before the service is registered, then it is registered, then a KeepAwake and the main
// window must each inhibit once while they live and release the same cookie when destroyed, and
// last no call is made without a bus address. Every case but the last skips when no session bus is
// set.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Returned by every Inhibit; comparing releasedCookie with it proves KeepAwake gives back what
    // it was handed.
    static constexpr uint COOKIE = 4242;

    struct Record {
        int inhibits = 0;
        int uninhibits = 0;
        QString application;
        QString reason;
        uint releasedCookie = 0;
    };

    // Returns a copy under the lock, since the slots run on the service thread while the test
    // reads from the GUI thread.
    Record record()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return rec;
    }

public slots:
    // Counts each call and keeps only the latest application and reason.
    uint Inhibit(const QString &application, const QString &reason)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++rec.inhibits;
        rec.application = application;
        rec.reason = reason;
        return COOKIE;
    }

    void UnInhibit(uint cookie)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++rec.uninhibits;
        rec.releasedCookie = cookie;
    }

private:
    // A standard mutex rather than QMutex: ThreadSanitizer sees its locking
    // (QMutex locks through futexes inside the uninstrumented QtCore).
    std::mutex mutex;
    Record rec;
};

class TestKeepAwake : public QObject
{
    Q_OBJECT

private:
    QThread serviceThread;
    // Stays null when there is no bus, which noBusMeansNothing checks before using it.
    FakeScreenSaver *fake = nullptr;
    QTemporaryDir scratch;
    QString startDir;

    bool haveBus() const { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

private slots:
    void initTestCase()
    {
        startDir = QDir::currentPath();
        // Runs in an empty scratch folder; cleanupTestCase goes back to startDir.
        QVERIFY(QDir::setCurrent(scratch.path()));
        if (!haveBus())
            return;
        // The service answers on its own thread: KeepAwake calls block the
        // GUI thread, as they do in the program.
        fake = new FakeScreenSaver;
        fake->moveToThread(&serviceThread);
        serviceThread.start();
    }

    void cleanupTestCase()
    {
        // The thread is stopped before fake is deleted, because fake lives on it; with no bus the
        // thread never started and fake is null.
        serviceThread.quit();
        serviceThread.wait();
        delete fake;
        QDir::setCurrent(startDir);
    }

    void noServiceMeansNothing()
    {
        if (!haveBus())
            QSKIP("needs a session bus (run through ctest: dbus-run-session)");
        // Depends on running before registerService: nothing may answer yet, so KeepAwake stays
        // inactive.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            "org.freedesktop.ScreenSaver"));
        KeepAwake keepAwake(QStringLiteral("test"));
        QVERIFY(!keepAwake.isActive());
    }

    void registerService()
    {
        if (!haveBus())
            QSKIP("needs a session bus (run through ctest: dbus-run-session)");
        QDBusConnection bus = QDBusConnection::sessionBus();
        // ExportAllSlots makes Inhibit and UnInhibit callable over the bus.
        QVERIFY(bus.registerObject("/org/freedesktop/ScreenSaver", fake,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.ScreenSaver"));
    }

    void inhibitsWhileAlive()
    {
        if (!haveBus())
            QSKIP("needs a session bus (run through ctest: dbus-run-session)");
        // Counts are compared against this snapshot, so earlier calls do not matter.
        const auto before = fake->record();
        {
            KeepAwake keepAwake(QStringLiteral("watching"));
            QVERIFY(keepAwake.isActive());
            const auto during = fake->record();
            QCOMPARE(during.inhibits, before.inhibits + 1);
            QCOMPARE(during.uninhibits, before.uninhibits);
            QCOMPARE(during.application, QCoreApplication::applicationName());
            QCOMPARE(during.reason, QStringLiteral("watching"));
        }
        const auto after = fake->record();
        QCOMPARE(after.uninhibits, before.uninhibits + 1);
        QCOMPARE(after.releasedCookie, FakeScreenSaver::COOKIE);
    }

    void mainWindowKeepsTheScreenAwake()
    {
        if (!haveBus())
            QSKIP("needs a session bus (run through ctest: dbus-run-session)");
        const auto before = fake->record();
        {
            SorvikDlg window;
            QCOMPARE(fake->record().inhibits, before.inhibits + 1);
            QCOMPARE(fake->record().uninhibits, before.uninhibits);
        }
        QCOMPARE(fake->record().uninhibits, before.uninhibits + 1);
    }

    // Last: without a session bus address nothing is attempted (no daemon is
    // autolaunched either).
    void noBusMeansNothing()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", scratch.path().toLocal8Bit());
        // A baseline only when the service exists, that is, when a bus was present.
        const int inhibits = fake ? fake->record().inhibits : 0;
        {
            KeepAwake keepAwake(QStringLiteral("test"));
            QVERIFY(!keepAwake.isActive());
        }
        if (fake)
            QCOMPARE(fake->record().inhibits, inhibits);
        // Restores both variables as they were, unsetting XDG_RUNTIME_DIR if it had no value.
        if (!address.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!runtime.isNull())
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
};

QTEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
