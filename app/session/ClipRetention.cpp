/*
 * Groups the clip files by base name and sums each group's bytes into one running total. It sorts
 * groups whose times agree oldest first, ahead of the rest, then walks them once. Each group gets
 * age or quota as its reason, or is skipped, and a deleted group's bytes leave the total so that
 * quota deletion stops once the folder fits.
 */
#include "ClipRetention.h"

#include "AlarmClipFiles.h"

#include <QMap>

#include <algorithm>
#include <cstdlib>

namespace {

// A clip and its track: deleted together.
struct Group
{
    QString base;
    QDateTime raised;
    qint64 bytes = 0;
    QStringList names;
    QVector<QDateTime> modified;

    // The name's time and every file's modification time tell the same day.
    bool timesAgree() const
    {
        for (const QDateTime &m : modified)
            if (!m.isValid() || std::abs(raised.secsTo(m)) > ClipRetention::kAgreeSeconds)
                return false;
        return true;
    }
    bool before(const QDateTime &time) const
    {
        // Strictly earlier: a time equal to the limit keeps the clip.
        if (!(raised < time))
            return false;
        for (const QDateTime &m : modified)
            if (!(m < time))
                return false;
        return true;
    }
    bool fromTheFuture(const QDateTime &now) const
    {
        if (raised > now)
            return true;
        for (const QDateTime &m : modified)
            if (m > now)
                return true;
        return false;
    }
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
        // A clip and its track differ only after the last dot, so both land in the same group.
        const QString base = file.name.left(file.name.lastIndexOf(QLatin1Char('.')));
        Group &group = groups[base];
        group.base = base;
        group.raised = parsed->raised;
        // A negative size counts as zero and cannot shrink the total.
        group.bytes += std::max<qint64>(0, file.bytes);
        group.names << file.name;
        group.modified << file.modified;
    }

    // Oldest first among the clips whose times agree; those whose times
    // disagree have no age to trust and come last, in the order of their names.
    struct Ordered
    {
        Group group;
        bool agree = false;
    };
    QVector<Ordered> order;
    // Counts every group, the one being written included, so its bytes still push older clips out.
    qint64 total = 0;
    for (const Group &group : qAsConst(groups)) {
        total += group.bytes;
        order << Ordered{group, group.timesAgree()};
    }
    std::sort(order.begin(), order.end(), [](const Ordered &a, const Ordered &b) {
        // Agreeing groups first; ties fall to the name time, then the base, so the order is the
        // same on every run.
        if (a.agree != b.agree)
            return a.agree;
        return a.group.raised != b.group.raised ? a.group.raised < b.group.raised : a.group.base < b.group.base;
    });

    QVector<Deletion> deletions;
    const bool byAge = limits.keepDays > 0 && !limits.ageSuspended;
    const bool byQuota = limits.keepBytes > 0;
    // keepDays 30 with now on day 40 gives day 10: a group at day 9 in name and files goes by age.
    const QDateTime oldestKept = now.addDays(-qint64(limits.keepDays));
    for (const Ordered &o : qAsConst(order)) {
        const Group &group = o.group;
        if (group.base == writing)
            continue;
        Reason reason;
        if (byAge && o.agree && !group.fromTheFuture(now) && group.before(oldestKept))
            reason = Reason::Age;
        else if (byQuota && total > limits.keepBytes)
            reason = Reason::Quota;
        else
            continue;
        // With keepBytes 5 and groups of 3, 3 and 2 (total 8), the first deletion leaves 5 and
        // quota deletion stops.
        total -= group.bytes;
        QStringList names = group.names;
        names.sort();   // the video before its track
        for (const QString &name : qAsConst(names))
            deletions << Deletion{name, reason};
    }
    return deletions;
}
