#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "CameraSession.h"   // sDataRx travels by value in the signals
#include "StatusDecoding.h"

class AlarmClips;
class AlarmDesk;
class ConsoleAutomation;
class CredentialStore;
class LogFile;
class QSettings;
class QTimer;
class RoiModel;

// The console's core: everything that runs a camera whether or not a window
// shows it. It owns, for its whole life, the camera session, the alarm desk
// and its journal, the alarm clips, the passwords, the operator log (and its
// file) and, once started, the automation interfaces (D-Bus, MQTT), and it
// tears them down in one order. Its faces (the main window, the unattended
// station) read and drive it and add only what they show.
//
// The working folder is the process's current folder: "Sorvik.ini", logs/,
// the journal and the clips are found from there. The frame size is the
// process-wide one chosen at start.
class Console : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Whether pictures are decoded: off where nothing shows them (the
        // station); the grabber keeps receiving for the ring, clips and
        // recordings, and a snapshot decodes the newest picture on demand.
        bool decodePictures = true;
        // Whether a Connect that failed keeps trying (the station, which
        // nobody will press Connect for).
        bool retryFailedConnect = false;
        // Whether a raise sounds and shows a desktop notification: off where
        // nobody sits in front of the computer (the station on a server; its
        // alarms reach people through MQTT and D-Bus).
        bool desktopAlerts = true;
    };

    explicit Console(QObject *parent = nullptr);
    explicit Console(const Options &options, QObject *parent = nullptr);
    ~Console() override;

    CameraSession *session() const { return m_session; }
    AlarmDesk *alarmDesk() const { return m_desk; }
    AlarmClips *alarmClips() const;
    CredentialStore *credentials() const { return m_credentials.get(); }
    // Null until startAutomation.
    ConsoleAutomation *automation() const { return m_automation.get(); }
    // The areas and masks as the console knows them: from "Sorvik.ini",
    // then the camera's read-back and the region editor's Apply.
    const RoiModel &areas() const { return *m_areas; }

    // D-Bus (on the session bus, when there is one) and MQTT (when a broker
    // is given here or in "Sorvik.ini").
    void startAutomation(const QString &commandLineBroker);

    // ---- the operator log
    // One operator line: into the log file and to every face that shows it.
    // Any thread (queued to the console's).
    void log(const QString &text, bool error);
    // A line for the log file only (the per-frame alarm lines).
    void logToFile(const QString &text, bool error);
    // The lines still queued for the file are written now.
    void flushLog();

    // ---- Connect
    // Connect with the remembered login (anonymous when none is
    // remembered), once the password store has answered: the window's
    // --connect, D-Bus and the station all come here.
    void connectWithRememberedLogin();
    // A login the operator typed: remembered (or forgotten) as asked, then Connect.
    void connectWithLogin(const QString &id, const QString &password, bool remember);
    // Runs next at once when the remembered login is known, else once the
    // store answered (at most a bound, then with what is known). A later
    // call replaces a waiting one.
    void whenRememberedLoginKnown(std::function<void()> next);
    bool rememberedLoginKnown() const { return !m_loginLoading; }

    // ---- areas
    // The region editor's rows after an Apply or a load: the alarm desk and
    // the clips' tracks follow them.
    void setAreaRows(const RoiModel &rows);
    // The operator's Data Tx Mode, sent after the read-back's last mask.
    void setDataTxModeChecked(bool checked) { m_dataTxModeChecked = checked; }

    // ---- settings
    // The console's own keys in "Sorvik.ini" (the alarm options, the
    // remembered login); the window's controls write theirs beside them.
    void saveSettings(QSettings &settings);

    // Ends the camera channels and the automation interfaces (their
    // goodbyes) in the console's order; what is left (journal, clips' files,
    // the log) ends with the console. No callback reaches a face afterwards.
    void shutdown();

signals:
    // One operator line, as the log file has it (the window's pane, the
    // station's standard error).
    void lineLogged(QDateTime when, QString text, bool error);
    // The first status frame after the link came up: the controls follow
    // the camera (sent before the read-back starts).
    void controlsRefresh(ControlsRefresh values);
    // The camera reported an area or mask row (read-back).
    void areaReadBack(RegionReadBack row);
    // An area's alarm was raised (1) or cleared (0), as "areaAlarm%1 - %2"
    // tells: the edges, not every frame.
    void areaAlarmEdge(int area, bool raised);

private:
    void loadSettings();
    void loadRememberedLogin(const QSettings &settings);
    void keepRememberedLogin();
    void runConnectAfterLogin();
    void onStatusFrame(const sDataRx &data);
    void pushAreaRow(int area);
    void openLogFile();
    void bindAlarmDesk();
    // A "console" row of the journal: started, stopped.
    void journalConsole(const char *detail);

    Options m_options;
    std::unique_ptr<LogFile> m_logFile;
    std::unique_ptr<CredentialStore> m_credentials;
    CameraSession *m_session = nullptr;
    AlarmDesk *m_desk = nullptr;
    std::unique_ptr<RoiModel> m_areas;
    std::unique_ptr<ConsoleAutomation> m_automation;
    bool m_shutDown = false;

    // The read-back after every Connect and reconnect.
    std::unique_ptr<class CameraReadBack> m_readBack;
    bool m_dataTxModeChecked = false;

    // The camera the remembered login belongs to (its keyring key), and
    // whether the password is still on its way from the store.
    QString m_loginCamera;
    bool m_loginLoading = false;
    std::function<void()> m_connectAfterLogin;
    QTimer *m_loginWait = nullptr;
};
