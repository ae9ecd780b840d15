#pragma once

#include <QDateTime>
#include <QString>

// When the journal is pruned and how much goes: plain decisions fed with the
// time and the journal's own figures. The journal's thread runs the SQL and
// asks this class between chunks, so a long prune never holds up a write, a
// History page or the end of the program.
//
//   JournalKeepDays  400  rows older than this many days go (0: no age limit)
//   JournalKeepMiB   512  the oldest rows go while the rows take more (0: no size limit)
class AlarmJournalPruning
{
public:
    static constexpr const char *KEEP_DAYS_KEY = "JournalKeepDays";
    static constexpr const char *KEEP_MIB_KEY = "JournalKeepMiB";

    struct Limits
    {
        int keepDays = 400;
        int keepMiB = 512;
        qint64 intervalMs = 3600 * 1000;   // pruned at the start, then this often...
        qint64 everyRows = 20000;          // ...and after this many rows written
        int chunkRows = 5000;              // rows deleted in one transaction at most

        qint64 keepBytes() const { return qint64(keepMiB) << 20; }
    };

    AlarmJournalPruning();
    explicit AlarmJournalPruning(const Limits &limits) : m_limits(limits) {}

    const Limits &limits() const { return m_limits; }

    // Whether a prune is due at `nowMs` (a monotonic clock): none yet, the
    // interval passed since the last one, or enough rows written since.
    bool due(qint64 nowMs) const;
    void rowsWritten(qint64 rows) { m_rowsSince += rows; }
    void pruned(qint64 nowMs);

    // Rows whose time is before this go; null: no age limit.
    QDateTime cutoff(const QDateTime &nowUtc) const;
    // How many of the oldest rows to delete next, when the rows take
    // `usedBytes` in all: 0 within the bound. Over it, the rows go down to
    // nine tenths of the bound (so that the next rows do not start another
    // prune at once), estimated from the mean row, one chunk at a time.
    qint64 rowsOverSize(qint64 usedBytes, qint64 rows) const;

    // The log line of a prune that deleted something ("" when nothing went).
    QString summary(qint64 byAge, qint64 bySize) const;

private:
    Limits m_limits;
    bool m_prunedOnce = false;
    qint64 m_lastMs = 0;
    qint64 m_rowsSince = 0;
};
