// When the journal is pruned and how much goes, without a database: the
// limits, the monotonic time and the journal's figures in, the decision out.

#include <QtTest>

#include "AlarmJournalPruning.h"

namespace {

constexpr qint64 MIB = qint64(1) << 20;
constexpr qint64 HOUR_MS = 3600 * 1000;

AlarmJournalPruning::Limits limits(int keepDays, int keepMiB)
{
    AlarmJournalPruning::Limits l;
    l.keepDays = keepDays;
    l.keepMiB = keepMiB;
    l.intervalMs = HOUR_MS;
    l.everyRows = 1000;
    l.chunkRows = 500;
    return l;
}

} // namespace

class TestAlarmJournalPruning : public QObject
{
    Q_OBJECT

private slots:
    // due(): at the start, then after the interval or after enough rows.
    void due_data()
    {
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<int>("keepMiB");
        QTest::addColumn<qint64>("prunedAtMs");   // -1: never pruned
        QTest::addColumn<qint64>("rowsSince");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<bool>("due");

        QTest::newRow("start") << 400 << 512 << qint64(-1) << qint64(0) << qint64(0) << true;
        QTest::newRow("just pruned") << 400 << 512 << qint64(0) << qint64(0) << qint64(1000) << false;
        QTest::newRow("a minute short of the hour") << 400 << 512 << qint64(0) << qint64(999) << HOUR_MS - 60000
                                                    << false;
        QTest::newRow("the hour") << 400 << 512 << qint64(0) << qint64(0) << HOUR_MS << true;
        QTest::newRow("enough rows") << 400 << 512 << qint64(0) << qint64(1000) << qint64(5000) << true;
        QTest::newRow("no limits: never") << 0 << 0 << qint64(-1) << qint64(100000) << 10 * HOUR_MS << false;
        QTest::newRow("age limit only") << 30 << 0 << qint64(-1) << qint64(0) << qint64(0) << true;
        QTest::newRow("size limit only") << 0 << 1 << qint64(0) << qint64(0) << HOUR_MS << true;
    }
    void due()
    {
        QFETCH(int, keepDays);
        QFETCH(int, keepMiB);
        QFETCH(qint64, prunedAtMs);
        QFETCH(qint64, rowsSince);
        QFETCH(qint64, nowMs);
        QFETCH(bool, due);
        AlarmJournalPruning p(limits(keepDays, keepMiB));
        if (prunedAtMs >= 0)
            p.pruned(prunedAtMs);
        p.rowsWritten(rowsSince);
        QCOMPARE(p.due(nowMs), due);
    }

    // The age cutoff: keepDays before now, none for 0.
    void cutoff_data()
    {
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("cutoff");   // empty: none

        QTest::newRow("400 days") << 400 << "2026-12-15T03:00:00Z" << "2025-11-10T03:00:00Z";
        QTest::newRow("one day") << 1 << "2026-03-01T00:00:00Z" << "2026-02-28T00:00:00Z";
        QTest::newRow("none") << 0 << "2026-12-15T03:00:00Z" << "";
    }
    void cutoff()
    {
        QFETCH(int, keepDays);
        QFETCH(QString, now);
        QFETCH(QString, cutoff);
        const AlarmJournalPruning p(limits(keepDays, 0));
        const QDateTime got = p.cutoff(QDateTime::fromString(now, Qt::ISODate));
        QCOMPARE(got.isValid() ? got.toUTC().toString(Qt::ISODate) : QString(), cutoff);
    }

    // Over the size bound: the oldest rows down to nine tenths of it, one
    // chunk at a time, at least one row; within it: none.
    void rowsOverSize_data()
    {
        QTest::addColumn<int>("keepMiB");
        QTest::addColumn<qint64>("usedBytes");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("toDelete");

        QTest::newRow("within") << 10 << 10 * MIB << qint64(100000) << qint64(0);
        QTest::newRow("no limit") << 0 << 1000 * MIB << qint64(100000) << qint64(0);
        QTest::newRow("empty") << 10 << 20 * MIB << qint64(0) << qint64(0);
        // 100 bytes a row: 10 MiB + 100 bytes over by one row, down to 9 MiB.
        QTest::newRow("a byte over: to nine tenths, a chunk") << 1 << MIB + 1 << qint64(10000) << qint64(500);
        QTest::newRow("little over, small rows") << 100 << 100 * MIB + 100 << qint64(100 * MIB / 1000)
                                                 << qint64(500);
        QTest::newRow("few rows, big: to nine tenths") << 10 << 11 * MIB << qint64(11) << qint64(2);
        QTest::newRow("one huge row") << 1 << 5 * MIB << qint64(1) << qint64(1);
    }
    void rowsOverSize()
    {
        QFETCH(int, keepMiB);
        QFETCH(qint64, usedBytes);
        QFETCH(qint64, rows);
        QFETCH(qint64, toDelete);
        const AlarmJournalPruning p(limits(400, keepMiB));
        QCOMPARE(p.rowsOverSize(usedBytes, rows), toDelete);
    }

    // The log line says how many went and why, in plain words.
    void summary_data()
    {
        QTest::addColumn<qint64>("byAge");
        QTest::addColumn<qint64>("bySize");
        QTest::addColumn<QString>("line");

        QTest::newRow("nothing") << qint64(0) << qint64(0) << "";
        QTest::newRow("age") << qint64(12) << qint64(0)
                             << "Alarm journal - pruned 12 rows (12 older than 400 days)";
        QTest::newRow("size") << qint64(0) << qint64(5000) << "Alarm journal - pruned 5000 rows (5000 over 512 MiB)";
        QTest::newRow("both") << qint64(3) << qint64(4)
                              << "Alarm journal - pruned 7 rows (3 older than 400 days, 4 over 512 MiB)";
    }
    void summary()
    {
        QFETCH(qint64, byAge);
        QFETCH(qint64, bySize);
        QFETCH(QString, line);
        const AlarmJournalPruning p(limits(400, 512));
        QCOMPARE(p.summary(byAge, bySize), line);
    }
};

QTEST_GUILESS_MAIN(TestAlarmJournalPruning)
#include "tst_alarmjournalpruning.moc"
