/*
 * Asks the desktop's org.freedesktop.ScreenSaver service on the session bus to hold off the screen
 * saver for as long as the object lives. The constructor calls Inhibit with the application name
 * and the reason, and keeps the cookie the service returns. The destructor hands that cookie back
 * through UnInhibit. Any failure on the way leaves active false, and then the destructor does
 * nothing.
 */
#include "KeepAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPower, "sorvik.power")

namespace {

const char *const SERVICE = "org.freedesktop.ScreenSaver";
const char *const PATH = "/org/freedesktop/ScreenSaver";
const char *const INTERFACE = "org.freedesktop.ScreenSaver";
// A desktop that does not answer must not hold the window up for long.
constexpr int CALL_TIMEOUT_MS = 2000;

// Only a bus that already runs counts: without an address libdbus would
// "autolaunch" a private daemon through X11, which outlives the program.
bool sessionBusAdvertised()
{
    // An explicit bus address in the environment is enough; otherwise the per-user socket named
    // bus under XDG_RUNTIME_DIR must exist.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QLatin1String("/bus"));
}

} // namespace

KeepAwake::KeepAwake(const QString &reason)
{
    if (!sessionBusAdvertised()) {
        qCDebug(lcPower) << "no session bus; screen saver not inhibited";
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcPower) << "no session bus; screen saver not inhibited";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(INTERFACE),
                                                       QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << reason;
    // This call blocks for at most CALL_TIMEOUT_MS. A timeout or a missing service comes back as
    // an error reply and leaves the object inactive.
    const QDBusMessage reply = bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcPower) << "screen saver not inhibited:" << reply.errorMessage();
        return;
    }
    // The cookie names this inhibition to UnInhibit, and active is set only once the cookie is
    // known.
    cookie = reply.arguments().constFirst().toUInt();
    active = true;
    qCDebug(lcPower) << "screen saver inhibited, cookie" << cookie;
}

KeepAwake::~KeepAwake()
{
    if (!active)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(INTERFACE),
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block,
                                                                  CALL_TIMEOUT_MS);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCDebug(lcPower) << "UnInhibit failed:" << reply.errorMessage();
}
