#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own: dbus-daemon --session in a child process,
// its address put into DBUS_SESSION_BUS_ADDRESS of this process. Start it
// before the application object exists, so that Qt's session bus connection
// (made on first use) finds this bus and no other.
//
// Without serviceActivation the bus starts no service on demand (the
// system's .service files are not read): only what the test runs is there,
// as in a session where no keyring or prompter was started.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();

    bool start(bool serviceActivation = true);
    void stop();
    QString address() const { return addr; }
    QString errorText() const { return error; }

private:
    QProcess daemon;
    QTemporaryDir configDir;
    QString addr;
    QString error;
    QByteArray previousAddress;
    bool hadAddress = false;
};
