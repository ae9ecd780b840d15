#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

// Which alarm clips to delete so that the clip folder stays within its
// quota and its age limit: a plain decision on file names, sizes and times,
// with no file system in sight (the camera session lists the folder and
// deletes on a thread of its own).
//
// Only alarm clips and their tracks count (AlarmClipFiles names); any other
// file in the folder is neither counted nor deleted. A clip and its track go
// together, oldest first by the time in their name: first every clip older
// than the age limit, then the oldest clips until the folder's clips fit the
// quota. The clip being written is never deleted (its bytes still count).
class ClipRetention
{
public:
    struct File
    {
        QString name;   // file name, no folder
        qint64 bytes = 0;
    };

    // Zero (or less) means no limit of that kind.
    struct Limits
    {
        qint64 keepBytes = qint64(5) << 30;   // AlarmKeepGiB
        int keepDays = 30;                     // AlarmKeepDays
    };

    enum class Reason { Age, Quota };

    struct Deletion
    {
        QString name;
        Reason reason = Reason::Age;
    };

    // `now` in local time (the names carry local time). `writing` is the
    // base name of the clip being written ("ALARM_..._area3"), or empty.
    static QVector<Deletion> plan(const QVector<File> &files, const QDateTime &now, const Limits &limits,
                                  const QString &writing = QString());
};
