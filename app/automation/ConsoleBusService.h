#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "AlarmEdges.h"
#include "CameraSession.h"

class AlarmDesk;

// The console on the session bus: org.sorvik.Console (a console that finds
// the name taken registers org.sorvik.Console.i<pid> and says so in the
// log), object /org/sorvik/Console, interface org.sorvik.Console1 as
// described by org.sorvik.Console1.xml; the adaptor generated from that file
// forwards the calls to the slots and properties here.
//
// Calls that cannot be carried out answer with a D-Bus error (ERROR_*),
// never a crash and never a silent false. Property changes go out as
// org.freedesktop.DBus.Properties.PropertiesChanged; Status is refreshed at
// most once a second.
class ConsoleBusService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(QString LinkState READ linkStateName)
    Q_PROPERTY(QString StreamState READ streamStateName)
    Q_PROPERTY(QString Recording READ recording)
    Q_PROPERTY(QVariantMap Status READ status)
    Q_PROPERTY(QList<QVariantMap> Alarms READ alarms)

public:
    static constexpr const char *SERVICE = "org.sorvik.Console";
    static constexpr const char *PATH = "/org/sorvik/Console";
    static constexpr const char *INTERFACE = "org.sorvik.Console1";
    static constexpr const char *ERROR_NOT_CONNECTED = "org.sorvik.Console1.Error.NotConnected";
    static constexpr const char *ERROR_TRANSFER_RUNNING = "org.sorvik.Console1.Error.TransferRunning";
    static constexpr const char *ERROR_NOT_RECORDING = "org.sorvik.Console1.Error.NotRecording";
    static constexpr const char *ERROR_FAILED = "org.sorvik.Console1.Error.Failed";
    static constexpr const char *ERROR_NOT_ALLOWED = "org.sorvik.Console1.Error.NotAllowed";
    static constexpr const char *ERROR_NO_SUCH_AREA = "org.sorvik.Console1.Error.NoSuchArea";
    static constexpr const char *ERROR_NO_PICTURE = "org.sorvik.Console1.Error.NoPicture";
    static constexpr const char *ERROR_STALE = "org.sorvik.Console1.Error.Stale";
    static constexpr int STATUS_REFRESH_MS = 1000;

    // Registers on the session bus when there is one; without a bus the
    // console goes on without remote control (isRegistered() false).
    explicit ConsoleBusService(CameraSession *session, QObject *parent = nullptr);
    // On a given bus connection (a second client of the same bus is to the
    // bus what another console's process is).
    ConsoleBusService(CameraSession *session, const QDBusConnection &bus, QObject *parent = nullptr);
    ~ConsoleBusService() override;

    bool isRegistered() const { return !m_serviceName.isEmpty(); }
    // What a remote Connect runs: the console's Connect with the remembered
    // login, which waits for the password store. Without one, the session's
    // own Connect with the login it holds now.
    void setConnector(std::function<void()> connector) { m_connector = std::move(connector); }
    // The bus name owned: SERVICE or SERVICE + ".i<pid>".
    QString serviceName() const { return m_serviceName; }

    QString linkStateName() const;
    QString streamStateName() const;
    QString recording() const;
    QVariantMap status() const { return m_status; }
    // Every area's alarm (area, state, since, peak, acknowledged); empty
    // without an alarm desk.
    QList<QVariantMap> alarms() const;

    // The alarm desk the alarm members act on (the window's); Alarms
    // follows it with PropertiesChanged from then on.
    void setAlarmDesk(AlarmDesk *desk);

    // Commands SendCommand never sends: they apply downloaded firmware or
    // coefficients, which only the window does, after asking the operator.
    static bool isApplyCommand(ushort code);

public slots:
    // Called through the adaptor, i.e. only inside a D-Bus call.
    // Answers when the connect has ended (a delayed reply): the window
    // never waits for it.
    void Connect();
    bool SendCommand(ushort code, ushort param);
    QString Snapshot();
    QString StartRecording();
    void StopRecording();
    void AcknowledgeAlarm(int area);
    void AcknowledgeRaise(int area, const QString &since);
    void AcknowledgeAll();
    void Silence();

signals:
    void Alarm(int area, bool on);

private:
    void bind();
    void registerOn(const QDBusConnection &bus);
    bool refuseUnlessReady();
    bool refuseWithoutDesk();
    // Refuses an area outside 0 ... 9 with NoSuchArea; true then.
    bool refuseNoSuchArea(int area);
    // Refuses the call when the stream brings no live picture; true then.
    bool refuseWithoutPicture();
    void refuse(const char *error, const QString &text);
    void onStatusFrame(const sDataRx &data);
    void announce(const QString &property, const QVariant &value);
    void answerConnects(bool ok);

    CameraSession *m_session;
    QDBusConnection m_bus;
    QString m_serviceName;
    QVariantMap m_status;
    QElapsedTimer m_statusClock;
    AlarmEdges m_alarms;
    AlarmDesk *m_desk = nullptr;
    bool m_alarmsAnnouncePending = false;
    QString m_lastLink, m_lastStream, m_lastRecording;
    // Connect calls waiting for the connect under way.
    QList<QDBusMessage> m_pendingConnects;
    std::function<void()> m_connector;
};
