// The desk's notifications on a real session bus (the test runs under
// dbus-run-session): with no notification service there is one report
// however many alarms come; with a service (served here on a second bus
// connection, so every call goes through the bus daemon) a raise shows a
// notification with an Acknowledge action, a newer raise of the same area
// replaces it, the operator's click on the action asks to acknowledge that
// raise, and a withdrawn notification is closed.

#include <QtTest>

#include "AlarmNotifier.h"

#include <QDBusConnection>

namespace {

const QString SERVICE = QString::fromLatin1(AlarmNotifier::SERVICE);
const QString PATH = QString::fromLatin1(AlarmNotifier::PATH);

} // namespace

// A notification server as a desktop's would answer.
class FakeDesktop : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id;
        uint replaces;
        QString summary;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Shown> shown;
    QList<uint> closed;
    uint next = 0;

public slots:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        const uint id = replacesId ? replacesId : ++next;
        shown.append({id, replacesId, summary, actions, hints, timeout});
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("actions")}; }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

class TestAlarmNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
    }

    void noServiceIsReportedOnce()
    {
        AlarmNotifier notifier;
        QSignalSpy unavailable(&notifier, &AlarmNotifier::unavailable);
        for (int area = 0; area < 3; ++area)
            notifier.show(area, 1000 + area, QStringLiteral("ALARM Area %1").arg(area), QStringLiteral("body"));
        QTRY_COMPARE(unavailable.size(), 1);
        QTest::qWait(300);
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(notifier.shown(), 0);
    }

    void raiseReplaceAcknowledgeAndClose()
    {
        // The desktop's side: its own connection to the same bus.
        QDBusConnection desktopBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        QVERIFY(desktopBus.isConnected());
        FakeDesktop desktop;
        QVERIFY(desktopBus.registerObject(PATH, &desktop, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktopBus.registerService(SERVICE));

        AlarmNotifier notifier;
        QSignalSpy unavailable(&notifier, &AlarmNotifier::unavailable);
        QSignalSpy acknowledge(&notifier, &AlarmNotifier::acknowledgeRequested);
        notifier.show(3, 1000, QStringLiteral("ALARM Area 3"), QStringLiteral("Area 3 over 120.0 \u00B0C"));
        QTRY_COMPARE(notifier.shown(), 1);
        QCOMPARE(desktop.shown.size(), 1);
        const uint first = desktop.shown.first().id;
        QCOMPARE(desktop.shown.first().replaces, 0u);
        QCOMPARE(desktop.shown.first().actions,
                 (QStringList{QLatin1String(AlarmNotifier::ACTION_ACKNOWLEDGE), QStringLiteral("Acknowledge")}));
        QCOMPARE(desktop.shown.first().hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(desktop.shown.first().timeout, 0);

        // A newer raise of the same area takes the old one's place.
        notifier.show(3, 2000, QStringLiteral("ALARM Area 3"), QStringLiteral("again"));
        QTRY_COMPARE(notifier.shown(), 2);
        QCOMPARE(desktop.shown.last().replaces, first);

        // The operator's click: that area's newest raise; an unknown id or
        // another action asks nothing.
        emit desktop.ActionInvoked(first + 100, QLatin1String(AlarmNotifier::ACTION_ACKNOWLEDGE));
        emit desktop.ActionInvoked(first, QStringLiteral("default"));
        emit desktop.ActionInvoked(first, QLatin1String(AlarmNotifier::ACTION_ACKNOWLEDGE));
        QTRY_COMPARE(acknowledge.size(), 1);
        QTest::qWait(200);
        QCOMPARE(acknowledge.size(), 1);
        QCOMPARE(acknowledge.first().at(0).toInt(), 3);
        QCOMPARE(acknowledge.first().at(1).toLongLong(), 2000);

        // Acknowledged elsewhere: withdrawn, closed on the desktop.
        notifier.withdraw(3);
        QTRY_COMPARE(desktop.closed, QList<uint>{first});
        QCOMPARE(unavailable.size(), 0);
        desktopBus.unregisterService(SERVICE);
    }
};

QTEST_GUILESS_MAIN(TestAlarmNotifier)
#include "tst_alarmnotifier.moc"
