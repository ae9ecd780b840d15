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
// "Alarm Clip Deleted - ALARM_....mp4 (...)" for retention. Lives on the GUI
// thread; statusArrived is for the control link's thread.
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
    // Ends a running clip now (Connect replaces the stream, the console quits).
    void stopClip();
    // The grabber told of a change of the clip's state (from its listener).
    void clipStateChanged(const VantorRecordState &state);

    bool isRecording() const { return !m_clipPath.isEmpty(); }
    // A raise wants a clip, but no picture arrives yet to start it with.
    bool isWaiting() const { return !m_waiting.path.isEmpty(); }
    // The grabber's word on the clip now (no disk access; any news not yet told included).
    VantorRecordState clipState() const;
    QString clipPath() const { return m_clipPath; }
    // The clip that holds the area's latest raise; empty when there is none
    // (or retention deleted it).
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
    // Retention deleted a clip's file; why: "age" or "quota".
    void clipDeleted(const QString &path, const QString &why);

private:
    void startClip(int area, const QDateTime &raisedAt);
    bool tryStartClip();
    void giveUpWaiting();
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
        QString path;
        QVector<QPair<int, QDateTime>> raises;
    };
    Waiting m_waiting;
    QString m_clipPath;
    QString m_clipName;
    std::array<QString, kAreaCount> m_clipOfArea;
    qint64 m_raisedMs = 0;
    bool m_firstPacketTold = false;
    std::atomic<bool> m_ringOn{false};

    std::unique_ptr<ClipRetentionRunner> m_retention;
    bool m_retentionAgain = false;
};
