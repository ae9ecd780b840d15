#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

// Which alarm clips to delete so that the clip folder stays within its
// quota and its age limit: a plain decision on file names, sizes and times,
// with no file system in sight (ClipRetentionRunner lists the folder and
// deletes on a thread of its own).
//
// Only alarm clips and their tracks count (AlarmClipFiles names); any other
// file in the folder is neither counted nor deleted. A clip and its track go
// together: first every clip older than the age limit, then the oldest clips
// until the folder's clips fit the quota. The clip being written is never
// deleted (its bytes still count).
//
// Both times of a clip come from the wall clock of the day it was written,
// and a wall clock can be wrong (a bad real-time clock, a typed date). So a
// clip goes by age only when the time in its name and its files' modification
// times agree within a day and both are past the limit; a clip from the
// future (either time after now) never goes by age; and while the console
// has seen its clock jump, age deletion is suspended altogether. The quota
// still protects the disk: it deletes oldest first among clips whose times
// agree, and reaches clips whose times disagree only after all of those.
class ClipRetention
{
public:
    struct File
    {
        QString name;   // file name, no folder
        qint64 bytes = 0;
        QDateTime modified;   // local time; invalid when unknown (not trusted for age)
    };

    // Zero (or less) means no limit of that kind.
    struct Limits
    {
        qint64 keepBytes = qint64(5) << 30;   // AlarmKeepGiB
        int keepDays = 30;                     // AlarmKeepDays
        // The wall clock jumped since start: nothing is deleted by age.
        bool ageSuspended = false;
    };

    // A name's time and a file's modification time this close agree (a clip
    // is written to for as long as its alarm lasts).
    static constexpr qint64 kAgreeSeconds = 24 * 60 * 60;

    enum class Reason { Age, Quota };

    struct Deletion
    {
        QString name;
        Reason reason = Reason::Age;
    };

    // `now` in local time (the names carry local time). `writing` is the
    // base name of the clip being written ("ALARM_..._area3"), or empty.
    // A clip's files come one after the other, the video before its track.
    static QVector<Deletion> plan(const QVector<File> &files, const QDateTime &now, const Limits &limits,
                                  const QString &writing = QString());
};
