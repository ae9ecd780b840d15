#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

// The tests' notification server (sorvik-test-notifications) in its own
// process on the test's session bus: every call it took, in order, and the
// operator's clicks it can play back (ActionInvoked).
class NotificationServerProcess
{
public:
    ~NotificationServerProcess();

    // Starts it on the bus of DBUS_SESSION_BUS_ADDRESS and waits until it
    // owns org.freedesktop.Notifications.
    bool start();
    void stop();
    QString errorText() const { return error; }

    QList<QJsonObject> calls();
    // Spins the event loop until a call from index `from` on satisfies
    // pred; its index, or -1 on time-out.
    int waitForCall(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from = 0);
    int waitForCall(const QString &method, int timeoutMs, int from = 0);
    // The operator clicks an action of notification `id`.
    void invoke(uint id, const QString &action);

private:
    void read();

    QProcess process;
    QByteArray pending;
    QList<QJsonObject> received;
    bool ready = false;
    QString error;
};
