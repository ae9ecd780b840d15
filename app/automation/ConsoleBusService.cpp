/*
 * Puts one camera session on a D-Bus connection as remote control. Both constructors run bind(),
 * which creates the adaptor and hooks the session's signals, before registerOn() claims the object
 * path and a bus name. Incoming calls first pass readiness checks that answer through refuse()
 * with a named D-Bus error. Connect alone holds its reply until the session reports
 * connectFinished. Changes to link, stream, recording, status and alarms go out through announce()
 * as PropertiesChanged, and only while a bus name is owned.
 */
#include "ConsoleBusService.h"

#include "AlarmDesk.h"
#include "AlarmPayloads.h"
#include "AlarmWords.h"
#include "AutomationPayloads.h"
#include "DownloadFiles.h"
#include "SessionBusProbe.h"
#include "console1adaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QLoggingCategory>
#include <QTimer>

#include <utility>

// Refusals and an unreachable session bus are logged under this category, so they can be switched
// on separately from the rest of the program.
Q_LOGGING_CATEGORY(lcBus, "sorvik.dbus")

namespace {

// The standard freedesktop error name, not one of the class's own ERROR_* names; only
// AcknowledgeRaise uses it, for a since string that does not parse.
const char *const ERROR_INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";

} // namespace

// When sessionBusAdvertised() returns false, registerOn is never called, so m_serviceName stays
// empty: isRegistered() is false and announce() sends nothing. The session signals are still
// bound.
ConsoleBusService::ConsoleBusService(CameraSession *session, QObject *parent)
    : QObject(parent), m_session(session), m_bus(QString())
{
    bind();
    if (!sessionBusAdvertised()) {
        m_session->log(QStringLiteral("D-Bus - no session bus, remote control off"), false);
        return;
    }
    registerOn(QDBusConnection::sessionBus());
}

// Skips the session-bus probe and registers on the connection given; registerOn itself logs a
// connection that is not connected.
ConsoleBusService::ConsoleBusService(CameraSession *session, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_session(session), m_bus(QString())
{
    bind();
    registerOn(bus);
}

// Runs once per object. The metatype must be registered before anything marshals the Alarms
// property, and the adaptor is a child of this object, so it lives exactly as long as the service.
void ConsoleBusService::bind()
{
    // Alarms travels as aa{sv}.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    // The adaptor (a child) is what the bus sees; it forwards to this object.
    new Console1Adaptor(this);

    // The bool argument of statusFrame is ignored; only the frame's contents matter here.
    connect(m_session, &CameraSession::statusFrame, this, [this](const sDataRx &data, bool) { onStatusFrame(data); });
    connect(m_session, &CameraSession::connectFinished, this, &ConsoleBusService::answerConnects);
    // Each of these three lambdas announces only when the derived name differs from the last one
    // announced. The assignment inside the call updates the cache before sending, so a signal
    // fired twice with the same state gives one PropertiesChanged.
    connect(m_session, &CameraSession::linkStateChanged, this, [this] {
        const QString now = linkStateName();
        if (now != m_lastLink)
            announce(QStringLiteral("LinkState"), m_lastLink = now);
    });
    connect(m_session, &CameraSession::streamStateChanged, this, [this] {
        const QString now = streamStateName();
        if (now != m_lastStream)
            announce(QStringLiteral("StreamState"), m_lastStream = now);
    });
    connect(m_session, &CameraSession::recordingChanged, this, [this] {
        const QString now = recording();
        if (now != m_lastRecording)
            announce(QStringLiteral("Recording"), m_lastRecording = now);
    });
    // Seeds the caches with the current values, so a change signal that leaves a value as it was
    // announces nothing.
    m_lastLink = linkStateName();
    m_lastStream = streamStateName();
    m_lastRecording = recording();
}

// Tries three steps in order: the object path, the shared SERVICE name, then a name of its own.
// With pid 4242 the fallback name is "org.sorvik.Console.i4242". m_serviceName is set only when a
// name is won, and that is what isRegistered() tests.
void ConsoleBusService::registerOn(const QDBusConnection &bus)
{
    m_bus = bus;
    if (!m_bus.isConnected()) {
        m_session->log(QStringLiteral("D-Bus - no session bus, remote control off"), false);
        qCInfo(lcBus) << "session bus not reachable:" << m_bus.lastError().message();
        return;
    }
    // A failed path registration leaves nothing claimed, so returning here needs no undo.
    if (!m_bus.registerObject(QLatin1String(PATH), this)) {
        m_session->log(QStringLiteral("D-Bus - object path taken, remote control off: ") + QLatin1String(PATH), true);
        return;
    }
    const QString service = QLatin1String(SERVICE);
    if (m_bus.registerService(service)) {
        m_serviceName = service;
        m_session->log(QStringLiteral("D-Bus - remote control as ") + service, false);
        return;
    }
    // Another console runs: this one answers under a name of its own.
    const QString own = service + QStringLiteral(".i%1").arg(QCoreApplication::applicationPid());
    if (m_bus.registerService(own)) {
        m_serviceName = own;
        m_session->log(QStringLiteral("D-Bus - %1 is taken by another console, remote control as %2").arg(service, own),
                       false);
        return;
    }
    // Neither name could be owned, so the path is released again rather than left registered with
    // no name to reach it by.
    m_bus.unregisterObject(QLatin1String(PATH));
    m_session->log(QStringLiteral("D-Bus - no bus name, remote control off: ") + m_bus.lastError().message(), true);
}

// Every Connect caller still waiting gets ERROR_FAILED, so no delayed reply is left unanswered.
// After that the name and the path are released. An unregistered service has nothing to undo.
ConsoleBusService::~ConsoleBusService()
{
    if (!isRegistered())
        return;
    for (const QDBusMessage &call : qAsConst(m_pendingConnects))
        m_bus.send(call.createErrorReply(QLatin1String(ERROR_FAILED), QStringLiteral("the console is quitting")));
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(QLatin1String(PATH));
}

QString ConsoleBusService::linkStateName() const
{
    // The :: is needed because this member function hides the free function of the same name.
    return ::linkStateName(m_session->linkState());
}

QString ConsoleBusService::streamStateName() const
{
    return ::streamStateName(m_session->streamState());
}

// The Recording property is the session's recording path, and change detection in bind() compares
// these paths.
QString ConsoleBusService::recording() const
{
    return m_session->recordingPath();
}

// ---------------------------------------------------------------- methods

void ConsoleBusService::refuse(const char *error, const QString &text)
{
    // message() belongs to the current D-Bus call, so refuse() is only meaningful inside a slot
    // called through the adaptor. Once the error reply is sent, the slot's own return value is not
    // sent as the answer.
    qCInfo(lcBus).noquote() << "refused" << message().member() << "-" << text;
    sendErrorReply(QLatin1String(error), text);
}

// A running transfer is checked first, so a caller that is also disconnected hears
// TransferRunning. Returns true when the call has been refused.
bool ConsoleBusService::refuseUnlessReady()
{
    if (m_session->isTransferring()) {
        refuse(ERROR_TRANSFER_RUNNING, QStringLiteral("a download to the camera is running"));
        return true;
    }
    if (!m_session->isConnected()) {
        refuse(ERROR_NOT_CONNECTED, QStringLiteral("the camera is not connected"));
        return true;
    }
    return false;
}

bool ConsoleBusService::refuseWithoutPicture()
{
    // An empty reason means a live picture is present.
    const QString reason = m_session->noPictureReason();
    if (reason.isEmpty())
        return false;
    refuse(ERROR_NO_PICTURE, QStringLiteral("no live picture (%1)").arg(reason));
    return true;
}

// Unlike the other calls, this one checks only for a transfer: connecting is exactly what a
// disconnected caller asks for.
void ConsoleBusService::Connect()
{
    if (m_session->isTransferring()) {
        refuse(ERROR_TRANSFER_RUNNING, QStringLiteral("a download to the camera is running"));
        return;
    }
    // The caller hears how it ended, once it has: the connect runs off the
    // GUI thread, up to the link's connect time-out.
    setDelayedReply(true);
    // Every caller is queued, so concurrent Connect calls all wait on the same outcome.
    m_pendingConnects << message();
    // The connector set through setConnector takes precedence over the session's own connect.
    if (m_connector)
        m_connector();
    else
        m_session->connectWithRememberedLogin();
}

void ConsoleBusService::answerConnects(bool ok)
{
    // Every call waiting gets the outcome of the connect that ended: an
    // earlier one was replaced by the later Connect.
    const QList<QDBusMessage> calls = std::exchange(m_pendingConnects, {});
    for (const QDBusMessage &call : calls) {
        if (ok) {
            m_bus.send(call.createReply());
        } else {
            qCInfo(lcBus).noquote() << "refused Connect - the camera did not accept the control connection";
            m_bus.send(call.createErrorReply(QLatin1String(ERROR_FAILED),
                                             QStringLiteral("the camera did not accept the control connection")));
        }
    }
}

bool ConsoleBusService::isApplyCommand(ushort code)
{
    return code == kCmdFirmwareUpdate || code == kCmdCoeffUpdate;
}

// Apply commands are refused whether or not the camera is connected, and the session is also told
// through refuseCommand. Example: code 26 with param 3 gives "0x1A 3: applying firmware ...".
bool ConsoleBusService::SendCommand(ushort code, ushort param)
{
    if (isApplyCommand(code)) {
        // The window applies an image only after asking "Are you sure
        // update?"; no caller on the bus gets past that question.
        const QString why = QStringLiteral("applying firmware or coefficients is not allowed over D-Bus");
        m_session->refuseCommand(code, why);
        refuse(ERROR_NOT_ALLOWED, QStringLiteral("0x%1 %2: %3")
                                      .arg(QString::number(code, 16).toUpper())
                                      .arg(param)
                                      .arg(why));
        return false;
    }
    if (refuseUnlessReady())
        return false;
    // Once the checks pass, the answer is sendCmd's own result.
    return m_session->sendCmd(code, param);
}

QString ConsoleBusService::Snapshot()
{
    if (refuseUnlessReady())
        return QString();
    // The session refuses without a live picture, with its red line in the
    // log as for the window's Snapshot; the caller hears why.
    const QString path = m_session->saveSnapshot();
    // An empty path yields NoPicture when the session names a reason, and Failed otherwise. The
    // empty string returned with it is not sent, because the error reply already answered.
    if (path.isEmpty() && !refuseWithoutPicture())
        refuse(ERROR_FAILED, QStringLiteral("no picture to save, or the file could not be written"));
    return path;
}

QString ConsoleBusService::StartRecording()
{
    if (refuseUnlessReady())
        return QString();
    // A second StartRecording is not an error: it returns the file already being written.
    if (m_session->isRecording())
        return m_session->recordingPath();
    // As Snapshot: the session's red line, and the caller hears why.
    const QString path = m_session->startRecording();
    if (path.isEmpty() && !refuseWithoutPicture())
        refuse(ERROR_FAILED, QStringLiteral("no stream to record, or the file could not be written"));
    return path;
}

void ConsoleBusService::StopRecording()
{
    if (!m_session->isRecording()) {
        refuse(ERROR_NOT_RECORDING, QStringLiteral("nothing is being recorded"));
        return;
    }
    // A recording that had ended by itself before this call is not what the
    // caller thinks it stopped: its file ends early.
    const QString ended = m_session->stopRecording();
    // stopRecording returns an empty string when it stopped a running recording, and otherwise
    // text describing how that recording had ended.
    if (!ended.isEmpty())
        refuse(ERROR_FAILED, QStringLiteral("the recording had already ended by itself (%1)").arg(ended));
}

// ---------------------------------------------------------------- alarms

void ConsoleBusService::setAlarmDesk(AlarmDesk *desk)
{
    // Drops only the connections from the previous desk to this object. A null desk is allowed:
    // alarms() is then empty and the desk calls refuse.
    if (m_desk)
        disconnect(m_desk, nullptr, this, nullptr);
    m_desk = desk;
    if (!m_desk)
        return;
    // Areas that change together (acknowledge all, a lost link) go out as one change.
    connect(m_desk, &AlarmDesk::areaStateChanged, this, [this] {
        // The flag together with a zero-time single shot gathers every areaStateChanged from one
        // pass of the event loop into one Alarms announcement that carries the state after all of
        // them. Example: acknowledge all over ten areas gives one signal, not ten.
        if (m_alarmsAnnouncePending)
            return;
        m_alarmsAnnouncePending = true;
        QTimer::singleShot(0, this, [this] {
            m_alarmsAnnouncePending = false;
            announce(QStringLiteral("Alarms"), QVariant::fromValue(alarms()));
        });
    });
}

QList<QVariantMap> ConsoleBusService::alarms() const
{
    return m_desk ? alarmList(m_desk->tracker()) : QList<QVariantMap>();
}

bool ConsoleBusService::refuseWithoutDesk()
{
    if (m_desk)
        return false;
    refuse(ERROR_FAILED, QStringLiteral("this console has no alarm desk"));
    return true;
}

bool ConsoleBusService::refuseNoSuchArea(int area)
{
    // Valid areas are 0 to kAreaCount - 1; both -1 and kAreaCount are refused.
    if (area >= 0 && area < kAreaCount)
        return false;
    refuse(ERROR_NO_SUCH_AREA, QStringLiteral("area %1 does not exist (0 ... %2)").arg(area).arg(kAreaCount - 1));
    return true;
}

void ConsoleBusService::AcknowledgeAlarm(int area)
{
    // The desk is checked before the area, so a console with no desk always answers Failed,
    // whatever the area.
    if (refuseWithoutDesk() || refuseNoSuchArea(area))
        return;
    m_desk->acknowledge(area, QLatin1String(AlarmDesk::FROM_DBUS));
}

void ConsoleBusService::AcknowledgeRaise(int area, const QString &since)
{
    if (refuseWithoutDesk() || refuseNoSuchArea(area))
        return;
    // A negative result means the string did not parse. The error text shows the expected form by
    // formatting time 0.
    const qint64 sinceUtcMs = AlarmWords::fromIsoUtc(since);
    if (sinceUtcMs < 0) {
        // A caller's mistake, not a race: told apart from Stale.
        refuse(ERROR_INVALID_ARGS, QStringLiteral("since \"%1\" is not a time as Alarms gives it, like %2")
                                       .arg(since, AlarmWords::isoUtc(0)));
        return;
    }
    // False means since does not name the area's latest raise. The error then reports the area's
    // current state word, and its since time when that time is not negative.
    if (!m_desk->acknowledgeRaise(area, sinceUtcMs, QLatin1String(AlarmDesk::FROM_DBUS))) {
        const AlarmTracker::Area &now = m_desk->area(area);
        QString state = AlarmWords::stateWord(now.state);
        if (now.sinceUtcMs() >= 0)
            state += QStringLiteral(" since ") + AlarmWords::isoUtc(now.sinceUtcMs());
        refuse(ERROR_STALE, QStringLiteral("%1 is not area %2's latest raise (the area: %3)")
                                .arg(since, QString::number(area), state));
    }
}

void ConsoleBusService::AcknowledgeAll()
{
    // Acknowledge all and Silence act on every area, so only the desk is checked.
    if (!refuseWithoutDesk())
        m_desk->acknowledgeAll(QLatin1String(AlarmDesk::FROM_DBUS));
}

void ConsoleBusService::Silence()
{
    if (!refuseWithoutDesk())
        m_desk->silence(QLatin1String(AlarmDesk::FROM_DBUS));
}

// ---------------------------------------------------------------- changes

void ConsoleBusService::onStatusFrame(const sDataRx &data)
{
    // Alarm edges are emitted for every frame, before the throttle. Status is announced at most
    // once per STATUS_REFRESH_MS. The first frame always announces, because the clock is not
    // started yet. Example: frames every 200 ms give Alarm signals from each frame but a Status
    // change about every fifth frame.
    for (const AlarmEdges::Change &change : m_alarms.update(data.alarmBits))
        emit Alarm(change.area, change.on);
    if (m_statusClock.isValid() && m_statusClock.elapsed() < STATUS_REFRESH_MS)
        return;
    m_statusClock.start();
    // m_status changes only on announced frames, so reading the Status property can show a frame
    // up to one refresh period old.
    m_status = statusValues(data);
    announce(QStringLiteral("Status"), m_status);
}

void ConsoleBusService::announce(const QString &property, const QVariant &value)
{
    if (!isRegistered())
        return;
    // Built by hand with the standard argument order: the interface name, a map with the single
    // changed property, and an empty list of invalidated properties.
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(INTERFACE) << QVariantMap{{property, value}} << QStringList();
    m_bus.send(signal);
}
