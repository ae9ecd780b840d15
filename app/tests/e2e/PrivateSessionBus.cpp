#include "PrivateSessionBus.h"

#include <QElapsedTimer>

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
}

bool PrivateSessionBus::start()
{
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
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
        if (!daemon.waitForReadyRead(500) && daemon.state() != QProcess::Running)
            break;
        line += daemon.readAllStandardOutput();
    }
    addr = QString::fromUtf8(line.trimmed());
    if (addr.isEmpty()) {
        error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(daemon.readAllStandardError());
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
    if (!addr.isEmpty()) {
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        addr.clear();
    }
}
