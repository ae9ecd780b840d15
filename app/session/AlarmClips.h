#pragma once

#include "AlarmClipPlan.h"
#include "AlarmClipSettings.h"
#include "AlarmTrackFile.h"
#include "ClipRetention.h"
#include "ClipRetentionRunner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QVector>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class AlarmTrackWriter;
class QTimer;
class Vantor;
struct VantorRecordState;
struct sDataRx;

// Evidence of every alarm: a video clip from before the raise to after the
// clear, and the temperature track beside it, in "alarms/" under the save
// folder; the folder kept within its quota and age limit. Owned by the
// camera session (it records from the session's grabber); the alarm desk's
// raises and clears drive it, through AlarmClipPlan's decisions.
//
// Log lines: "Alarm Clip Start - ALARM_....mp4", "Alarm Clip Stop - ...",
// red "Alarm Clip Start Failed - <path> (why)" when no clip could be started
// (the folder or the file cannot be written; no picture arrived while the
// alarm lasted), "Alarm Clip Waiting - ALARM_....mp4 (no picture is
// arriving)" for a raise during a stream outage, whose clip then starts with
// the first picture (with its start line), the recordings' red "Record Ended -
// ALARM_....mp4 (write failed: ...)" when the clip ends by itself, red
// "Alarm Track Not Written - ALARM_....tsv (...)" for its track, and
// "Alarm Clip Deleted - ALARM_....mp4 (...)" for retention; "Alarm Clip Cut
// - ALARM_....mp4 (Connect replaced the stream)" before the stop line of a
// clip Connect ends; red "Alarm Clip Empty - ALARM_....mp4 (no picture was
// written; the file is removed)". The folder, the file's name and the file
// are made by the clip writer's thread: a raise never waits for the disk,
// and the start line (or the red start failure) comes once the file is
// there. Lives on the GUI thread; statusArrived is for the control link's
// thread.
class AlarmClips : public QObject
{
    Q_OBJECT

public:
    AlarmClips(Vantor &grabber, QObject *parent = nullptr);
    ~AlarmClips() override;   // ends a running clip; waits for retention a second at most

    void setSettings(const AlarmClipSettings &settings);
    const AlarmClipSettings &settings() const { return m_settings; }
    void setSaveFolder(const QString &folder);
    QString folder() const;
    // The areas as the console knows them, asked when a clip starts (for
    // the track's header); the camera's frame size with them.
    void setAreaSource(std::function<AlarmTrackFile::Header()> source);

    // Each status frame as it arrives; any thread.
    void statusArrived(const sDataRx &data);

    // The alarm desk's edges.
    void alarmRaised(int area, const QDateTime &time);
    void alarmCleared(int area);
    // Ends a running clip now (the console quits).
    void stopClip();
    // Connect replaces the stream: the running clip ends now, its end
    // journalled with that reason ("Alarm Clip Cut - ..." in the log), ...
    void cutForNewStream();
    // ... and once the new stream is asked for, areas still raised get a new
    // clip that starts with the new stream's first pictures (its pre-event
    // as far as the new ring reaches).
    void resumeOnNewStream();
    // The grabber told of a change of the clip's state (from its listener).
    void clipStateChanged(const VantorRecordState &state);

    // A clip runs: its file is being created by the clip writer, or written.
    bool isRecording() const { return m_opening.active || !m_clipPath.isEmpty(); }
    // A raise wants a clip, but no picture arrives yet to start it with.
    bool isWaiting() const { return !m_waiting.path.isEmpty(); }
    // The grabber's word on the clip now (no disk access; any news not yet told included).
    VantorRecordState clipState() const;
    // Empty until the clip writer has created the file.
    QString clipPath() const { return m_clipPath; }
    // The clip that holds the area's latest raise, as the clip's own events
    // told it (never looked up on the disk); empty when that raise got no
    // clip, the clip held no picture, or retention deleted it.
    QString clipOfArea(int area) const;

    // Looks at the folder on a thread of its own and deletes what the quota
    // and the age limit say (also after every clip and once an hour).
    void runRetention();

signals:
    void logLine(QString text, bool error);
    // The clip that holds the raise of `area` at `raisedAt` (the desk's time
    // of the raise): a new clip, or the running one a raise extended. The
    // journal links the raise to it.
    void clipForRaise(int area, const QDateTime &raisedAt, const QString &path);
    // A clip is complete (or ended by itself: reason says why).
    void clipFinished(const QString &path, const QString &reason);
    // A clip ended without a single picture in it (its file is gone): the
    // raises it held have no clip after all.
    void clipEmpty(const QString &path);
    // Retention deleted a clip's file; why: "age" or "quota".
    void clipDeleted(const QString &path, const QString &why);

private:
    // `named`: the time the file is named after (the raise's, unless the
    // clip continues one cut short).
    void startClip(int area, const QDateTime &raisedAt, const QDateTime &named);
    bool tryStartClip();
    // The clip writer's news of the file asked for: created (opened) or not.
    void checkOpening();
    void opened(const QString &path, const VantorRecordState &state);
    void giveUpOpening();
    void giveUpWaiting();
    // No raise links `path` any more.
    void forgetClip(const QString &path);
    void finishClip(const QString &reason);
    // Stops the grabber's clip and logs how it ended: "Alarm Clip Stop", or
    // the end line when it had ended by itself first; returns that end's reason.
    QString stopAndSay();
    void onTick();
    void onRetentionDone(const QVector<ClipRetention::Deletion> &deleted, const QStringList &failed);
    qint64 nowMs() const { return m_clock.elapsed(); }

    Vantor &m_grabber;
    AlarmClipSettings m_settings;
    QString m_saveFolder;
    std::function<AlarmTrackFile::Header()> m_areaSource;
    AlarmClipPlan m_plan;
    std::unique_ptr<AlarmTrackWriter> m_track;
    QElapsedTimer m_clock;
    QTimer *m_tickTimer = nullptr;
    QTimer *m_retentionTimer = nullptr;

    // The clip a raise asked for while no picture arrived: its file and
    // the raises it will hold.
    struct Waiting
    {
        QString path;       // the name it would have; the writer may move it on a second
        QDateTime stamp;    // the time it is named after
        int area = -1;      // the area it is named after
        QVector<QPair<int, QDateTime>> raises;
    };
    Waiting m_waiting;
    // The clip asked of the grabber whose file the writer is creating: the
    // raises it will hold, and what the writer's thread found.
    struct OpenOutcome;
    struct Opening
    {
        bool active = false;
        QString wanted;
        QVector<QPair<int, QDateTime>> raises;
        std::shared_ptr<OpenOutcome> outcome;
    };
    Opening m_opening;
    QString m_clipPath;
    QString m_clipName;
    std::array<QString, kAreaCount> m_clipOfArea;
    std::array<QDateTime, kAreaCount> m_raisedAt;   // each area's latest raise, as the desk told it
    qint64 m_raisedMs = 0;
    bool m_firstPacketTold = false;
    std::atomic<bool> m_ringOn{false};

    std::unique_ptr<ClipRetentionRunner> m_retention;
    bool m_retentionAgain = false;
};
