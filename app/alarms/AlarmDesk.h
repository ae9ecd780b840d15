#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include "AlarmJournalPruning.h"
#include "AlarmTracker.h"
#include "CameraSession.h"

class AlarmJournal;
class AlarmNotifier;
class AlarmSound;
class QSettings;
class QTimer;

// The console's alarm desk: the area alarms of the camera session as an
// operator can trust them (AlarmTracker decides; this shell feeds it frames,
// the link and the clock), and everything that follows from them: the sound,
// the desktop notification, the journal, and the signals the window, the
// alarm clips and the automation interfaces follow. It also journals the
// session's link, stream, recording and download events.
//
// No widget in sight: the main window's panel and banner read it, D-Bus and
// MQTT read and drive it. Lives on the GUI thread with the session.
class AlarmDesk : public QObject
{
    Q_OBJECT

public:
    // Keys in "Sorvik.ini" (general section).
    static constexpr const char *KEY_RAISE_MS = "AlarmRaiseMs";
    static constexpr const char *KEY_CLEAR_MS = "AlarmClearMs";
    static constexpr const char *KEY_SOUND = "AlarmSound";
    static constexpr const char *KEY_SOUND_REPEAT_S = "AlarmSoundRepeatS";

    struct Options
    {
        int raiseMs = 0;            // bit set this long before a raise (0: the first frame)
        int clearMs = 2000;         // bit off this long before a clear
        bool sound = true;
        int soundRepeatS = 10;      // the sound again this often until silenced or acknowledged
        bool notifications = true;  // desktop notifications on the session bus
        QString journalPath;        // the SQLite journal; empty: no journal
        AlarmJournalPruning::Limits journalPruning;   // JournalKeepDays, JournalKeepMiB
        // No frame this long: every area Unknown.
        int frameTimeoutMs = int(LinkWatchdog::kStaleMs);
    };
    // The keys above from the settings file; missing or bad values give the defaults.
    static Options loadOptions(const QSettings &settings);
    static void saveOptions(QSettings &settings, const Options &options);

    AlarmDesk(CameraSession *session, const Options &options, QObject *parent = nullptr);
    ~AlarmDesk() override;

    const Options &options() const { return m_options; }
    const AlarmTracker &tracker() const { return m_tracker; }
    const AlarmTracker::Area &area(int area) const { return m_tracker.area(area); }
    // Null without a journal.
    AlarmJournal *journal() const { return m_journal.get(); }
    // The banner's words; empty when nothing waits for acknowledgement.
    QString bannerText() const;
    int soundsPlayed() const;
    // Sounds cut short because the operator acknowledged or silenced.
    int soundsCut() const;

    // The area row the console knows (enabled, condition, threshold), from
    // the settings, the region read-back or the operator's Apply.
    void setAreaRow(int area, const AlarmTracker::AreaRow &row);

    // Who acknowledged or silenced, for the journal ("panel", "notification", "D-Bus").
    static constexpr const char *FROM_PANEL = "panel";
    static constexpr const char *FROM_NOTIFICATION = "notification";
    static constexpr const char *FROM_DBUS = "D-Bus";

public slots:
    // True when there was something to acknowledge / silence.
    bool acknowledge(int area, const QString &source);
    // Only the raise named by sinceUtcMs (see AlarmTracker::Area::isLatestRaise):
    // false, and nothing acknowledged, when it is not the area's latest
    // (a newer raise came) or the area has none; true when it is, also when
    // it was acknowledged already.
    bool acknowledgeRaise(int area, qint64 sinceUtcMs, const QString &source);
    int acknowledgeAll(const QString &source);
    bool silence(const QString &source);

signals:
    // A new alarm (debounced), with the condition (0 none, 1 over, 2 under)
    // and threshold in force at its raise; its end after the clear delay.
    void alarmRaised(int area, const QDateTime &time, int condition, double threshold);
    void alarmCleared(int area, const QDateTime &time, int condition, double threshold);
    // What an area's desk row says changed: state, since, acknowledged, count,
    // or its peak (the peak at most once a second).
    void areaStateChanged(int area);
    // The areas' current temperatures were refreshed (a few times a second at most).
    void readingsChanged();
    // The console's row of an area (enabled, condition, threshold) changed.
    void areaRowChanged(int area);
    // One operator log line (the journal that cannot be written, the sound,
    // the notifications).
    void logLine(QString text, bool error);

private:
    AlarmTracker::Time now() const;
    void onStatusFrame(const sDataRx &data);
    void onLinkState(CameraSession::LinkState state);
    void onTick();
    void onSoundTimer();
    void apply(const AlarmTracker::Events &events, const QString &source = QString());
    void journalEvent(const AlarmTracker::Event &event, const QString &source);
    void record(const QString &kind, const QString &detail);
    void announceChanges(bool peakDue);
    void playSound();
    void bindSession();

    CameraSession *m_session;
    Options m_options;
    AlarmTracker m_tracker;
    std::unique_ptr<AlarmJournal> m_journal;
    std::unique_ptr<AlarmSound> m_sound;
    AlarmNotifier *m_notifier = nullptr;
    QTimer *m_tickTimer = nullptr;
    QTimer *m_soundTimer = nullptr;
    QElapsedTimer m_clock;

    // What areaStateChanged last told for each area.
    struct Told
    {
        AlarmTracker::State state = AlarmTracker::State::Unknown;
        bool acknowledged = true;
        qint64 since = -1;
        int count = 0;
        double peak = 0.0;
        bool peakKnown = false;
        qint64 atMs = -1;
    };
    std::array<Told, kAreaCount> m_told{};
    qint64 m_readingsAtMs = -1;

    // The session as last journalled.
    CameraSession::LinkState m_link = CameraSession::LinkState::Off;
    CameraSession::StreamState m_stream = CameraSession::StreamState::Off;
    QString m_recording;
    bool m_downloading = false;
};
