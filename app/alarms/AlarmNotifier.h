#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// The desk's desktop notifications through org.freedesktop.Notifications on
// the session bus: one notification per area (a new raise replaces the
// area's old one), with an "Acknowledge" action. Every call is asynchronous:
// a notification service that is slow or not there never holds up the
// window. Without a service (or without a session bus) the desk goes on
// without notifications, and unavailable() says so once; a later success
// re-arms it.
class AlarmNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *SERVICE = "org.freedesktop.Notifications";
    static constexpr const char *PATH = "/org/freedesktop/Notifications";
    static constexpr const char *INTERFACE = "org.freedesktop.Notifications";
    static constexpr const char *ACTION_ACKNOWLEDGE = "acknowledge";

    // On the session bus, when one is advertised to this process.
    explicit AlarmNotifier(QObject *parent = nullptr);
    AlarmNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Shows (or replaces) area's notification for the raise at raisedUtcMs.
    void show(int area, qint64 raisedUtcMs, const QString &summary, const QString &body);
    // Takes area's notification away (acknowledged elsewhere).
    void withdraw(int area);
    // Notifications shown so far (for tests and figures).
    int shown() const { return m_shown; }

signals:
    // The operator chose "Acknowledge" on area's notification of that raise.
    void acknowledgeRequested(int area, qint64 raisedUtcMs);
    // No notification could be shown (once until one could again).
    void unavailable(const QString &reason);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown
    {
        uint id = 0;               // 0 while the service has not answered yet
        qint64 raisedUtcMs = -1;
        bool withdrawn = false;    // withdrawn before the service answered
    };

    void attach();
    void onNotifyReply(QDBusPendingCallWatcher *watcher, int area, qint64 raisedUtcMs);
    void close(uint id);
    void fail(const QString &reason);

    QDBusConnection m_bus;
    bool m_busUsable = false;
    QHash<int, Shown> m_areas;
    bool m_failed = false;
    int m_shown = 0;
};
