#pragma once

#include "ClipRetention.h"
#include "WallClockJump.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// Runs ClipRetention over the clip folder on a thread of its own (a folder
// on a slow share may take its time: never on the GUI thread), one run at a
// time.
//
// The wall clock is watched against a monotonic one from the runner's birth
// (the console's start): once it has jumped, clips are no longer deleted by
// age until the next start, said once in red: "Alarm Clips - the wall clock
// has jumped ahead by N hours since start; clips are not deleted by age until
// the next start" (or "back"). The quota still deletes.
//
// Quit never waits long on it: the destructor asks a run to stop and waits
// about a second at most. A run stops only between clips, so a clip never
// loses its track half-way (nor the other way round); a run stuck on a
// stalled share is left to end on its own, holding nothing of the runner.
class ClipRetentionRunner : public QObject
{
    Q_OBJECT

public:
    // What a run reads and does besides listing the folder. The defaults are
    // the system's; a test puts in a clock set 40 days ahead or a share that stalls.
    struct System
    {
        std::function<QDateTime()> wallNow;                               // local time
        std::function<qint64()> monotonicMs;                              // counts on in sleep
        std::function<bool(const QString &path, QString *error)> remove;  // false: error says why
    };

    // How long the destructor waits for a run to stop.
    static constexpr int kQuitWaitMs = 1000;

    explicit ClipRetentionRunner(QObject *parent = nullptr);
    explicit ClipRetentionRunner(System system, QObject *parent = nullptr);
    ~ClipRetentionRunner() override;

    // Looks at `folder` and deletes what `limits` say, never the clip named
    // `writing` (base name, or empty). False, and nothing started, while a
    // run is going: ask again once it has finished.
    bool run(const QString &folder, const ClipRetention::Limits &limits, const QString &writing);
    bool isRunning() const { return m_shared != nullptr; }

signals:
    // A run is over (on the runner's thread): what it deleted, and the
    // names it could not delete with why ("ALARM_....mp4 (Permission denied)").
    void finished(const QVector<ClipRetention::Deletion> &deleted, const QStringList &failed);
    void logLine(const QString &text, bool error);

private:
    struct Shared;
    void onDone(const QVector<ClipRetention::Deletion> &deleted, const QStringList &failed);

    System m_system;
    WallClockJump m_jump;
    std::shared_ptr<Shared> m_shared;   // with the running thread, if any
};
