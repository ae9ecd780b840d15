#include "ClipRetention.h"

#include "AlarmClipFiles.h"

#include <QMap>

#include <algorithm>

namespace {

// A clip and its track: deleted together.
struct Group
{
    QString base;
    QDateTime raised;
    qint64 bytes = 0;
    QStringList names;
};

} // namespace

QVector<ClipRetention::Deletion> ClipRetention::plan(const QVector<File> &files, const QDateTime &now,
                                                     const Limits &limits, const QString &writing)
{
    QMap<QString, Group> groups;
    for (const File &file : files) {
        const auto parsed = AlarmClipFiles::parse(file.name);
        if (!parsed)
            continue;
        const QString base = file.name.left(file.name.lastIndexOf(QLatin1Char('.')));
        Group &group = groups[base];
        group.base = base;
        group.raised = parsed->raised;
        group.bytes += std::max<qint64>(0, file.bytes);
        group.names << file.name;
    }

    QVector<Group> oldestFirst;
    qint64 total = 0;
    for (const Group &group : qAsConst(groups)) {
        total += group.bytes;
        oldestFirst << group;
    }
    std::sort(oldestFirst.begin(), oldestFirst.end(), [](const Group &a, const Group &b) {
        return a.raised != b.raised ? a.raised < b.raised : a.base < b.base;
    });

    QVector<Deletion> deletions;
    const bool byAge = limits.keepDays > 0;
    const bool byQuota = limits.keepBytes > 0;
    const QDateTime oldestKept = now.addDays(-qint64(limits.keepDays));
    for (const Group &group : qAsConst(oldestFirst)) {
        if (group.base == writing)
            continue;
        Reason reason;
        if (byAge && group.raised < oldestKept)
            reason = Reason::Age;
        else if (byQuota && total > limits.keepBytes)
            reason = Reason::Quota;
        else
            continue;
        total -= group.bytes;
        QStringList names = group.names;
        names.sort();   // the video before its track
        for (const QString &name : qAsConst(names))
            deletions << Deletion{name, reason};
    }
    return deletions;
}
