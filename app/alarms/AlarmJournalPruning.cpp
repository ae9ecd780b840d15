/*
 * Decides when the journal's thread prunes and how much goes, from the limits and the figures the
 * journal feeds it. due() reads the clock and row counter that rowsWritten() and pruned() keep,
 * cutoff() and rowsOverSize() size each step, and summary() words the result.
 */
#include "AlarmJournalPruning.h"

#include <algorithm>

AlarmJournalPruning::AlarmJournalPruning() = default;

bool AlarmJournalPruning::due(qint64 nowMs) const
{
    if (m_limits.keepDays <= 0 && m_limits.keepMiB <= 0)
        return false;
    // The first prune runs at once, whatever the clock says.
    if (!m_prunedOnce)
        return true;
    return nowMs - m_lastMs >= m_limits.intervalMs || (m_limits.everyRows > 0 && m_rowsSince >= m_limits.everyRows);
}

void AlarmJournalPruning::pruned(qint64 nowMs)
{
    m_prunedOnce = true;
    m_lastMs = nowMs;
    m_rowsSince = 0;
}

QDateTime AlarmJournalPruning::cutoff(const QDateTime &nowUtc) const
{
    if (m_limits.keepDays <= 0)
        return QDateTime();
    return nowUtc.toUTC().addDays(-m_limits.keepDays);
}

qint64 AlarmJournalPruning::rowsOverSize(qint64 usedBytes, qint64 rows) const
{
    if (m_limits.keepMiB <= 0 || rows <= 0 || usedBytes <= m_limits.keepBytes())
        return 0;
    // With keepMiB 1, usedBytes 1200000 and 1000 rows, target is 943713 and perRow is 1200, so
    // over rounds up 213.57 to 214, inside [1, 1000].
    const qint64 target = m_limits.keepBytes() / 10 * 9;
    const double perRow = double(usedBytes) / double(rows);
    const qint64 over = qint64(double(usedBytes - target) / perRow + 0.999);
    return std::clamp<qint64>(over, 1, std::min<qint64>(rows, m_limits.chunkRows));
}

QString AlarmJournalPruning::summary(qint64 byAge, qint64 bySize) const
{
    if (byAge + bySize <= 0)
        return QString();
    QStringList why;
    if (byAge > 0)
        why << QStringLiteral("%1 older than %2 days").arg(byAge).arg(m_limits.keepDays);
    if (bySize > 0)
        why << QStringLiteral("%1 over %2 MiB").arg(bySize).arg(m_limits.keepMiB);
    return QStringLiteral("Alarm journal - pruned %1 rows (%2)").arg(byAge + bySize).arg(why.join(QStringLiteral(", ")));
}
