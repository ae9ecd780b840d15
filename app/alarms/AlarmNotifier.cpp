/*
 * Shows one desktop notification per area through the freedesktop Notifications service, all by
 * asynchronous calls. show() sends Notify, passing the area's known id so the service replaces the
 * old one, and keys the entry by raise time. onNotifyReply() keeps the returned id only while that
 * raise is still the area's. It closes the notification otherwise, and also when withdraw() came
 * before the id. The service's ActionInvoked and NotificationClosed signals find the area by id.
 * fail() logs every failure but emits unavailable() once, until a reply succeeds again.
 */
#include "AlarmNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcNotify, "sorvik.alarms.notify")

namespace {

// The freedesktop urgency "critical": the notification stays until dealt with.
constexpr uchar URGENCY_CRITICAL = 2;
constexpr int NEVER_EXPIRES = 0;
// How long an unanswered call may take before it counts as failed.
constexpr int CALL_TIMEOUT_MS = 10000;

// Only a bus that already runs counts: without an address libdbus would
// "autolaunch" a daemon of its own through X11, which outlives the program.
bool sessionBusAdvertised()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A bus socket in the runtime folder counts as advertised even without the address variable.
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QLatin1String("/bus"));
}

} // namespace

// m_bus becomes the session bus only when one is advertised. Otherwise attach() finds it
// unconnected, and each show() reports that there is no session bus.
AlarmNotifier::AlarmNotifier(QObject *parent) : QObject(parent), m_bus(QString())
{
    if (sessionBusAdvertised())
        m_bus = QDBusConnection::sessionBus();
    attach();
}

AlarmNotifier::AlarmNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    attach();
}

void AlarmNotifier::attach()
{
    // Decided once here: a bus that is not connected now is never tried later.
    m_busUsable = m_bus.isConnected();
    if (!m_busUsable)
        return;
    // From whichever process serves the notifications.
    m_bus.connect(QString(), QLatin1String(PATH), QLatin1String(INTERFACE), QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QLatin1String(PATH), QLatin1String(INTERFACE), QStringLiteral("NotificationClosed"),
                  this, SLOT(onNotificationClosed(uint, uint)));
}

void AlarmNotifier::fail(const QString &reason)
{
    qCInfo(lcNotify).noquote() << "no notification:" << reason;
    // Every failure is logged, but unavailable() goes out only on the first one after a success.
    if (m_failed)
        return;
    m_failed = true;
    emit unavailable(reason);
}

void AlarmNotifier::show(int area, qint64 raisedUtcMs, const QString &summary, const QString &body)
{
    if (!m_busUsable) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    Shown &shown = m_areas[area];
    // Passing the area's id makes the service replace that notification in place. 0, while no id
    // has come back yet, asks for a new one.
    const uint replaces = shown.withdrawn ? 0 : shown.id;
    // The entry's id goes back to 0 until this call's reply. raisedUtcMs is what lets the reply
    // tell whether it still belongs here.
    shown = Shown();
    shown.raisedUtcMs = raisedUtcMs;

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(INTERFACE), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(URGENCY_CRITICAL)},
        {QStringLiteral("category"), QStringLiteral("device.error")},
        {QStringLiteral("desktop-entry"), QStringLiteral("org.sorvik.Sorvik")},
        {QStringLiteral("resident"), true},
    };
    // Notify's arguments in the order the specification gives: app name, id to replace, icon,
    // summary, body, action key/label pairs, hints, expiry.
    call << QStringLiteral("Sorvik") << replaces << QStringLiteral("org.sorvik.Sorvik") << summary << body
         << QStringList{QLatin1String(ACTION_ACKNOWLEDGE), tr("Acknowledge")} << hints << NEVER_EXPIRES;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, area, raisedUtcMs](QDBusPendingCallWatcher *w) { onNotifyReply(w, area, raisedUtcMs); });
}

void AlarmNotifier::onNotifyReply(QDBusPendingCallWatcher *watcher, int area, qint64 raisedUtcMs)
{
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        fail(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
        return;
    }
    // A successful reply re-arms the unavailable() report.
    m_failed = false;
    ++m_shown;
    const uint id = reply.value();
    auto it = m_areas.find(area);
    // Raise at 1000 shown, then a raise at 2000 before the first reply: the reply tagged 1000
    // meets an entry holding 2000 and closes its own id.
    if (it == m_areas.end() || it->raisedUtcMs != raisedUtcMs) {
        close(id);   // a newer raise took its place meanwhile
        return;
    }
    it->id = id;
    // withdraw() came while the id was still unknown: close now that it is known.
    if (it->withdrawn) {
        close(id);
        m_areas.erase(it);
    }
}

void AlarmNotifier::withdraw(int area)
{
    auto it = m_areas.find(area);
    if (it == m_areas.end())
        return;
    // Id 0 means the Notify reply is still pending, so there is nothing to close yet.
    if (it->id == 0) {
        it->withdrawn = true;   // closed once the service tells its id
        return;
    }
    close(it->id);
    m_areas.erase(it);
}

void AlarmNotifier::close(uint id)
{
    if (!m_busUsable || id == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(INTERFACE), QStringLiteral("CloseNotification"));
    call << id;
    // The reply is not watched: a close that fails changes nothing here.
    m_bus.asyncCall(call, CALL_TIMEOUT_MS);
}

void AlarmNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String(ACTION_ACKNOWLEDGE) || id == 0)
        return;
    // The signal comes from any notification service on the bus. Only an id held by an area
    // triggers an acknowledgement, and only for that area's raise.
    for (auto it = m_areas.cbegin(); it != m_areas.cend(); ++it) {
        if (it->id == id) {
            emit acknowledgeRequested(it.key(), it->raisedUtcMs);
            return;
        }
    }
}

void AlarmNotifier::onNotificationClosed(uint id, uint)
{
    // Dismissed or expired: nothing to close later. Not an acknowledgement.
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        // Forgetting the entry keeps a later withdraw() from closing an id the service has already
        // dropped.
        if (it->id == id) {
            m_areas.erase(it);
            return;
        }
    }
}
