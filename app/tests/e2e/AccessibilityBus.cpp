/*
 * Starts at-spi's bus launcher as a child process and waits until it answers GetAddress on the
 * session bus and the root window names the bus in AT_SPI_BUS. start() keeps that address for
 * address(). A missing launcher or display sets the missing flag so a test can skip; other
 * failures only set the error text. stop(), which the destructor also runs, terminates the
 * launcher and kills it if it lingers.
 */
#include "AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString LAUNCHER = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// The root window's AT_SPI_BUS property, read as another program on the
// display reads it; empty when it is not set.
QString rootWindowAddress(QString *error)
{
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty()) {
        *error = QStringLiteral("xprop (x11-utils) is missing");
        return QString();
    }
    QProcess read;
    read.start(xprop, {QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS")});
    if (!read.waitForFinished(10000) || read.exitCode() != 0) {
        *error = QStringLiteral("xprop -root failed");
        return QString();
    }
    // AT_SPI_BUS(STRING) = "unix:path=...,guid=..."
    const QString line = QString::fromUtf8(read.readAllStandardOutput()).trimmed();
    const int open = line.indexOf(QLatin1Char('"'));
    const int close = line.lastIndexOf(QLatin1Char('"'));
    // With the first quote at 5 and the last at 9, mid(6, 3) takes the three characters between
    // them; fewer than two quotes gives an empty result.
    return open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QString();
}

} // namespace

AccessibilityBus::~AccessibilityBus()
{
    stop();
}

bool AccessibilityBus::start()
{
    if (!QFileInfo(LAUNCHER).isExecutable()) {
        missing = true;
        error = LAUNCHER + QStringLiteral(" is missing (at-spi2-core)");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        missing = true;
        error = QStringLiteral("needs an X display (run under xvfb-run)");
        return false;
    }
    if (!runtimeDir.isValid()) {
        error = QStringLiteral("no folder for the bus's sockets");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The bus's sockets go into the test's temporary folder, and dropping WAYLAND_DISPLAY leaves
    // DISPLAY as the only display the launcher is told of.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The launcher's output is discarded; its errors go to this process's standard error.
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.start(LAUNCHER, {QStringLiteral("--launch-immediately")});
    if (!launcher.waitForStarted(10000)) {
        error = QStringLiteral("at-spi-bus-launcher did not start: ") + launcher.errorString();
        return false;
    }
    // The launcher answers GetAddress once the bus runs and its address is
    // on the root window.
    QElapsedTimer clock;
    clock.start();
    QString answered;
    // Polls until an answer, 20 seconds, or the launcher's exit; each call blocks up to 5 seconds,
    // and after a failed one the event loop runs for 100 ms.
    while (answered.isEmpty() && clock.elapsed() < 20000 && launcher.state() == QProcess::Running) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            answered = reply.arguments().value(0).toString();
        else
            QTest::qWait(100);
    }
    if (answered.isEmpty()) {
        error = QStringLiteral("the accessibility bus did not come up");
        return false;
    }
    // A reply alone is not enough, because other programs look for the address on the root window.
    // When xprop is missing or fails, its own error is kept, so only an unset property gets the
    // generic text.
    addr = rootWindowAddress(&error);
    if (addr.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("the root window names no accessibility bus (AT_SPI_BUS)");
        return false;
    }
    return true;
}

void AccessibilityBus::stop()
{
    // terminate asks first; kill follows only if the launcher has not finished within 5 seconds.
    if (launcher.state() != QProcess::NotRunning) {
        launcher.terminate();
        if (!launcher.waitForFinished(5000)) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
    }
}
