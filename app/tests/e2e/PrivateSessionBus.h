#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A session bus of the test's own: dbus-daemon --session in a child process,
// its address put into DBUS_SESSION_BUS_ADDRESS of this process. Start it
// before the application object exists, so that Qt's session bus connection
// (made on first use) finds this bus and no other.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();

    bool start();
    void stop();
    QString address() const { return addr; }
    QString errorText() const { return error; }

private:
    QProcess daemon;
    QString addr;
    QString error;
    QByteArray previousAddress;
    bool hadAddress = false;
};
