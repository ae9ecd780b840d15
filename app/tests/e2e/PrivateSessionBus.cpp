/*
 * Starts a dbus-daemon child, reads the bus address it prints and puts it into this process's
 * DBUS_SESSION_BUS_ADDRESS. The former value is kept so that stop can restore it, or unset the
 * variable if there was none. With service activation the daemon's own session configuration is
 * used. Without it, a configuration written into a temporary folder replaces that one, and it
 * names no service folders.
 */
#include "PrivateSessionBus.h"

#include <QElapsedTimer>
#include <QFile>

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
}

bool PrivateSessionBus::start(bool serviceActivation)
{
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --print-address=1 writes the address to file descriptor 1, the standard output read below.
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (serviceActivation) {
        arguments.prepend(QStringLiteral("--session"));
    } else {
        const QString config = configDir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!configDir.isValid() || !file.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("no bus configuration written");
            return false;
        }
        // A session bus on a socket under /tmp with EXTERNAL authentication, and a policy that
        // lets any client own any name and send anywhere.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:tmpdir=/tmp</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        arguments.prepend(QStringLiteral("--config-file=") + config);
    }
    daemon.setArguments(arguments);
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    daemon.start();
    if (!daemon.waitForStarted(10000)) {
        error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        return false;
    }
    // No event loop yet: wait for the address line directly.
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    while (!line.contains('\n') && clock.elapsed() < 10000) {
        // A quiet 500 ms ends the wait only when the daemon has exited; otherwise reading goes on
        // until a newline arrives or 10 s pass.
        if (!daemon.waitForReadyRead(500) && daemon.state() != QProcess::Running)
            break;
        line += daemon.readAllStandardOutput();
    }
    addr = QString::fromUtf8(line.trimmed());
    if (addr.isEmpty()) {
        error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(daemon.readAllStandardError());
        // stop here only ends the daemon: addr is empty, so the environment stays as it was.
        stop();
        return false;
    }
    hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", addr.toUtf8());
    return true;
}

void PrivateSessionBus::stop()
{
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    // addr is set only after a successful start, so the variable is restored once, and only if
    // start changed it.
    if (!addr.isEmpty()) {
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        addr.clear();
    }
}
