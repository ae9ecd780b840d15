// The alarm journal on a real SQLite file: what is recorded reads back
// (filters, clips, CSV), the schema carries its version, a writer process
// killed with SIGKILL loses at most its last second, and a journal that
// cannot be written is reported once while its owner goes on.
//
// The killed writer is this test program itself, started again with
// "--writer <path>": it records one row every 10 ms and prints the number
// and wall-clock time of each row once record() has returned.

#include <QtTest>

#include "AlarmJournal.h"
#include "JournalFixture.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int WRITER_ROW_MS = 10;

AlarmJournal::Entry entry(const QString &kind, int area, const QDateTime &time, const QString &detail = QString())
{
    AlarmJournal::Entry e;
    e.time = time;
    e.kind = kind;
    e.area = area;
    e.detail = detail;
    return e;
}

int runWriter(const QString &path)
{
    AlarmJournal journal({path});
    for (qint64 n = 0;; ++n) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        journal.record(entry(QStringLiteral("raise"), int(n % 10), now, QString::number(n)));
        std::printf("%lld %lld\n", static_cast<long long>(n), static_cast<long long>(now.toMSecsSinceEpoch()));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(WRITER_ROW_MS));
    }
}

// A query on its own connection, as another program would look at the file.
QVariant scalar(const QString &path, const QString &sql)
{
    QVariant value;
    const QString name = QStringLiteral("tst-scalar");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

} // namespace

class TestAlarmJournal : public QObject
{
    Q_OBJECT

private slots:
    // Rows read back as written: area, condition, numbers, the detail; the
    // clip attached later lands on its raise row only.
    void rowsReadBackWithTheirClip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        const QDateTime raised = QDateTime::fromString(QStringLiteral("2026-12-14T14:02:11.123Z"), Qt::ISODateWithMs);
        {
            AlarmJournal journal({path});
            AlarmJournal::Entry raise = entry(QStringLiteral("raise"), 3, raised);
            raise.condition = QStringLiteral("over");
            raise.threshold = 120.0;
            raise.peak = 134.2;
            journal.record(raise);
            journal.record(entry(QStringLiteral("raise"), 4, raised));   // another area at the same moment
            journal.record(entry(QStringLiteral("link"), -1, raised.addSecs(1), QStringLiteral("Stale")));
            journal.attachClip(3, raised, QStringLiteral("/clips/ALARM_261214_140211_area3.mp4"));
        }
        QString error;
        const auto rows = AlarmJournal::read(path, {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].kind, QStringLiteral("raise"));
        QCOMPARE(rows[0].area, 3);
        QCOMPARE(rows[0].time, raised);
        QCOMPARE(rows[0].condition, QStringLiteral("over"));
        QCOMPARE(*rows[0].threshold, 120.0);
        QCOMPARE(*rows[0].peak, 134.2);
        QCOMPARE(rows[0].clip, QStringLiteral("/clips/ALARM_261214_140211_area3.mp4"));
        QCOMPARE(rows[1].clip, QString());
        QCOMPARE(rows[2].area, -1);
        QVERIFY(!rows[2].threshold && !rows[2].peak);
        QCOMPARE(rows[2].detail, QStringLiteral("Stale"));
        QCOMPARE(scalar(path, QStringLiteral("SELECT time FROM events WHERE id = 1")).toString(),
                 QStringLiteral("2026-12-14T14:02:11.123Z"));
    }

    // A clip that held no picture after all: every raise row linked to it
    // loses the link, and nothing else changes; a path no row links, or
    // detaching twice, changes nothing.
    void detachClipUnlinksOnlyThatClip_data()
    {
        QTest::addColumn<QStringList>("detach");
        QTest::addColumn<QStringList>("clips");   // the raise rows' clips afterwards, oldest first
        const QString a = QStringLiteral("/clips/ALARM_261214_140211_area3.mp4");
        const QString b = QStringLiteral("/clips/ALARM_261214_140300_area5.mp4");
        QTest::newRow("nothing detached") << QStringList() << QStringList{a, a, b};
        QTest::newRow("a clip of two raises") << QStringList{a} << QStringList{QString(), QString(), b};
        QTest::newRow("a clip of one raise") << QStringList{b} << QStringList{a, a, QString()};
        QTest::newRow("a path no row links") << QStringList{QStringLiteral("/clips/ALARM_261214_140211_area9.mp4")}
                                             << QStringList{a, a, b};
        QTest::newRow("the same clip twice") << QStringList{a, a} << QStringList{QString(), QString(), b};
    }
    void detachClipUnlinksOnlyThatClip()
    {
        QFETCH(QStringList, detach);
        QFETCH(QStringList, clips);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        const QDateTime raised = QDateTime::fromString(QStringLiteral("2026-12-14T14:02:11.123Z"), Qt::ISODateWithMs);
        const QDateTime later = raised.addSecs(49);
        {
            AlarmJournal journal({path});
            journal.record(entry(QStringLiteral("raise"), 3, raised));
            journal.record(entry(QStringLiteral("raise"), 4, raised.addMSecs(200)));   // extended the same clip
            journal.record(entry(QStringLiteral("raise"), 5, later));
            journal.record(entry(QStringLiteral("clear"), 3, later.addSecs(1)));
            journal.attachClip(3, raised, QStringLiteral("/clips/ALARM_261214_140211_area3.mp4"));
            journal.attachClip(4, raised.addMSecs(200), QStringLiteral("/clips/ALARM_261214_140211_area3.mp4"));
            journal.attachClip(5, later, QStringLiteral("/clips/ALARM_261214_140300_area5.mp4"));
            for (const QString &clip : detach)
                journal.detachClip(clip);
        }
        QString error;
        const auto rows = AlarmJournal::read(path, {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 4);
        QStringList got;
        for (const auto &row : rows) {
            if (row.kind == QLatin1String("raise"))
                got << row.clip;
            else
                QCOMPARE(row.clip, QString());
        }
        QCOMPARE(got, clips);
    }

    // The History view's filters: a local day and an area.
    void filtersByLocalDayAndArea_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("area");
        QTest::addColumn<QStringList>("details");
        QTest::newRow("everything") << QDate() << -1 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("one day") << QDate(2026, 12, 14) << -1 << QStringList{"b", "c"};
        QTest::newRow("one area") << QDate() << 2 << QStringList{"a", "c"};
        QTest::newRow("day and area") << QDate(2026, 12, 14) << 2 << QStringList{"c"};
        QTest::newRow("a day with nothing") << QDate(2026, 12, 1) << -1 << QStringList{};
    }

    void filtersByLocalDayAndArea()
    {
        QFETCH(QDate, day);
        QFETCH(int, area);
        QFETCH(QStringList, details);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        auto local = [](int d, int h, int m) { return QDateTime(QDate(2026, 12, d), QTime(h, m), Qt::LocalTime); };
        {
            AlarmJournal journal({path});
            journal.record(entry(QStringLiteral("raise"), 2, local(13, 23, 59), QStringLiteral("a")));
            journal.record(entry(QStringLiteral("raise"), 5, local(14, 0, 0), QStringLiteral("b")));
            journal.record(entry(QStringLiteral("clear"), 2, local(14, 23, 59), QStringLiteral("c")));
            journal.record(entry(QStringLiteral("link"), -1, local(15, 0, 0), QStringLiteral("d")));
        }
        AlarmJournal::Filter filter;
        filter.day = day;
        filter.area = area;
        QStringList seen;
        for (const auto &row : AlarmJournal::read(path, filter))
            seen << row.detail;
        QCOMPARE(seen, details);
    }

    // The console's own rows: a run that ended without "stopped" (killed,
    // crashed, powered off) is told at the next start, with the time of the
    // last row it left, before anything of the new run.
    void consoleRowsTellAnUncleanEnd_data()
    {
        QTest::addColumn<QStringList>("before");   // console rows of the earlier run, in order
        QTest::addColumn<QStringList>("after");    // console rows once the next run started

        const QString unclean = QStringLiteral("stopped (unclean, last row at 2026-12-14T10:00:05.000Z)");
        QTest::newRow("a new journal") << QStringList{} << QStringList{"started"};
        QTest::newRow("a clean end") << QStringList{"started", "stopped"}
                                     << QStringList{"started", "stopped", "started"};
        QTest::newRow("killed") << QStringList{"started"} << QStringList{"started", unclean, "started"};
        QTest::newRow("killed after a clean run") << QStringList{"started", "stopped", "started"}
                                                  << QStringList{"started", "stopped", "started", unclean, "started"};
    }

    void consoleRowsTellAnUncleanEnd()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00.000Z"), Qt::ISODateWithMs);
        if (!before.isEmpty()) {
            AlarmJournal earlier({path});
            for (int i = 0; i < before.size(); ++i)
                earlier.record(entry(QLatin1String(AlarmJournal::KIND_CONSOLE), -1, t0.addSecs(i), before.at(i)));
            // The earlier run's last row of all: an alarm, after its start.
            earlier.record(entry(QStringLiteral("raise"), 1, t0.addSecs(5)));
        }
        {
            AlarmJournal next({path});
            next.record(entry(QLatin1String(AlarmJournal::KIND_CONSOLE), -1, QDateTime::currentDateTimeUtc(),
                              QLatin1String(AlarmJournal::CONSOLE_STARTED)));
        }
        QStringList seen;
        for (const auto &row : AlarmJournal::read(path, AlarmJournal::Filter()))
            if (row.kind == QLatin1String(AlarmJournal::KIND_CONSOLE))
                seen << row.detail;   // oldest first
        QCOMPARE(seen, after);
    }

    // CSV as a spreadsheet reads it: a header, one line per row, fields with
    // commas, quotes or line breaks quoted, empty fields for nothing.
    void csvQuotesWhatNeedsIt()
    {
        AlarmJournal::Row raise;
        raise.id = 7;
        raise.time = QDateTime::fromString(QStringLiteral("2026-12-14T14:02:11.123Z"), Qt::ISODateWithMs);
        raise.kind = QStringLiteral("raise");
        raise.area = 3;
        raise.condition = QStringLiteral("over");
        raise.threshold = 120.0;
        raise.peak = -4.5;
        raise.detail = QStringLiteral("said \"hot\", twice\nand more");
        AlarmJournal::Row link;
        link.id = 8;
        link.time = raise.time;
        link.kind = QStringLiteral("link");
        link.detail = QStringLiteral("Lost");
        const QList<QByteArray> lines = AlarmJournal::csv({raise, link}).split('\n');
        QCOMPARE(lines.value(0), QByteArray("id,time,local time,kind,area,condition,threshold,peak,detail,clip\r"));
        const QByteArray local = raise.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
        QCOMPARE(lines.value(1) + '\n' + lines.value(2),
                 "7,2026-12-14T14:02:11.123Z," + local + ",raise,3,over,120,-4.5,\"said \"\"hot\"\", twice\nand more\",\r");
        QCOMPARE(lines.value(3), "8,2026-12-14T14:02:11.123Z," + local + ",link,,,,,Lost,\r");
    }

    // The schema's version is in the file from the first row on; a file of
    // a newer version is left as it is and said so, once.
    void schemaVersionIsStoredAndRespected()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        {
            AlarmJournal journal({path});
            journal.record(entry(QStringLiteral("link"), -1, QDateTime::currentDateTimeUtc(), QStringLiteral("Live")));
        }
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), AlarmJournal::SCHEMA_VERSION);
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));

        scalar(path, QStringLiteral("PRAGMA user_version = %1").arg(AlarmJournal::SCHEMA_VERSION + 1));
        QStringList errors;
        {
            AlarmJournal journal({path}, [&errors](const QString &message) { errors << message; });
            for (int i = 0; i < 3; ++i) {
                journal.record(entry(QStringLiteral("link"), -1, QDateTime::currentDateTimeUtc(), QStringLiteral("Lost")));
                journal.flush();
            }
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("newer")), qPrintable(errors.first()));
        QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM events")).toInt(), 1);
        QString error;
        QVERIFY(AlarmJournal::read(path, {}, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // At most one transaction a second, however many rows come.
    void oneTransactionASecond()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        AlarmJournal journal({path});
        QElapsedTimer clock;
        clock.start();
        int rows = 0;
        while (clock.elapsed() < 2500) {
            journal.record(entry(QStringLiteral("raise"), rows % 10, QDateTime::currentDateTimeUtc()));
            ++rows;
            QTest::qSleep(2);
        }
        const qint64 seconds = (clock.elapsed() + 999) / 1000;
        journal.flush();
        QCOMPARE(journal.rowsWritten(), qint64(rows));
        // One per started second, plus the flush's own.
        QVERIFY2(journal.transactions() <= seconds + 1, qPrintable(QString::number(journal.transactions())));
    }

    // A journal that cannot be opened (its folder is a file) reports once,
    // keeps taking rows without blocking, and writes them once it can.
    void unwritableJournalReportsOnceAndGoesOn()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("journal"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString path = blocker + QStringLiteral("/Sorvik.db");
        std::atomic<int> errors{0};
        QString first;
        AlarmJournal::Options options{path};
        options.commitIntervalMs = 50;
        AlarmJournal journal(options, [&](const QString &message) {
            if (errors++ == 0)
                first = message;
        });
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i) {
            journal.record(entry(QStringLiteral("raise"), i % 10, QDateTime::currentDateTimeUtc()));
            QTest::qSleep(5);
        }
        QVERIFY2(clock.elapsed() < 5000, "record() waited for the disk");
        journal.flush();
        QTRY_COMPARE(errors.load(), 1);
        QTest::qWait(300);   // several more failed attempts
        QCOMPARE(errors.load(), 1);
        QVERIFY(!first.isEmpty());

        // The folder becomes writable: the queued rows are written.
        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("journal")));
        QTRY_COMPARE_WITH_TIMEOUT(journal.rowsWritten(), qint64(50), 10000);
        QCOMPARE(AlarmJournal::read(path, {}).size(), 50);
    }

    // History's pages, keyset over (time, id): the pages of a filter put
    // together are every matching row once, newest first, also where many
    // rows share one millisecond and a page ends among them.
    void pagesTogetherAreEveryRowOnce_data()
    {
        QTest::addColumn<bool>("oneDay");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("pageSize");

        QTest::newRow("every row") << false << -1 << 7;
        QTest::newRow("one area") << false << 3 << 5;
        QTest::newRow("one day") << true << -1 << 7;
        QTest::newRow("one day, one area") << true << 4 << 3;
        QTest::newRow("a page a row") << false << 6 << 1;
        QTest::newRow("one page for all") << false << -1 << 10000;
    }
    void pagesTogetherAreEveryRowOnce()
    {
        QFETCH(bool, oneDay);
        QFETCH(int, area);
        QFETCH(int, pageSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        // 600 rows over three local days, five rows to a millisecond.
        const QDateTime first(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(JournalFixture::fill(path, 600, first, 36LL * 60 * 1000, 5), QString());

        AlarmJournal::Filter filter;
        filter.area = area;
        if (oneDay)
            filter.day = first.date().addDays(1);
        filter.limit = 1000000;
        QVector<AlarmJournal::Row> expected = AlarmJournal::read(path, filter);
        std::reverse(expected.begin(), expected.end());
        QVERIFY(expected.size() > 3);

        QVector<AlarmJournal::Row> got;
        AlarmJournal::PageRequest request;
        request.filter = filter;
        request.size = pageSize;
        for (int pages = 0;; ++pages) {
            QVERIFY(pages <= expected.size() + 1);
            const AlarmJournal::Page page = AlarmJournal::readPage(path, request);
            QCOMPARE(page.error, QString());
            QVERIFY(page.rows.size() <= pageSize);
            got += page.rows;
            if (page.end)
                break;
            QCOMPARE(page.rows.size(), pageSize);
            request.afterTime = page.rows.constLast().time;
            request.afterId = page.rows.constLast().id;
        }
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i).id, expected.at(i).id);
    }

    // The journal's own thread serves the same pages and counts, after the
    // rows recorded before the read are written (without a flush).
    void journalThreadReadsPagesAndCounts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-2);
        QCOMPARE(JournalFixture::fill(path, 120001, first, 1000), QString());
        AlarmJournal journal({path});
        journal.record(entry(QStringLiteral("raise"), 3, QDateTime::currentDateTimeUtc(), QStringLiteral("just now")));

        std::mutex mutex;
        QVector<AlarmJournal::Page> pages;
        const auto keep = [&](const AlarmJournal::Page &page) {
            std::lock_guard<std::mutex> lock(mutex);
            pages << page;
        };
        AlarmJournal::PageRequest request;
        request.filter.area = 3;
        request.size = 10;
        journal.readPage(request, keep);
        journal.countRows(request.filter, keep);
        QTRY_VERIFY_WITH_TIMEOUT(([&] { std::lock_guard<std::mutex> lock(mutex); return pages.size() == 2; }()), 30000);
        QCOMPARE(pages.at(0).error, QString());
        QCOMPARE(pages.at(0).rows.size(), 10);
        QCOMPARE(pages.at(0).rows.first().detail, QStringLiteral("just now"));
        QVERIFY(!pages.at(0).end);
        QCOMPARE(pages.at(1).error, QString());
        QCOMPARE(pages.at(1).count, qint64(12000 + 1));   // every tenth of 120001 rows, and the new one
    }

    // A read that is cancelled, or still running when the journal ends, is
    // abandoned: its callback is never called afterwards, and the journal
    // ends within the bound of a quit.
    void readsAbandonedAtTheEnd_data()
    {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("journal ends during reads") << false;
        QTest::newRow("reads cancelled, then the end") << true;
    }
    void readsAbandonedAtTheEnd()
    {
        QFETCH(bool, cancelFirst);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        QCOMPARE(JournalFixture::fill(path, 200000, QDateTime::currentDateTimeUtc().addDays(-3), 1000), QString());

        std::atomic<int> called{0};
        std::atomic<bool> ended{false};
        std::atomic<int> calledAfter{0};
        QElapsedTimer endTook;
        {
            auto journal = std::make_unique<AlarmJournal>(AlarmJournal::Options{path});
            const auto callback = [&](const AlarmJournal::Page &) {
                ++called;
                if (ended)
                    ++calledAfter;
            };
            QVector<quint64> tickets;
            AlarmJournal::Filter filter;
            filter.area = 7;
            for (int i = 0; i < 20; ++i) {
                tickets << journal->countRows(filter, callback);
                AlarmJournal::PageRequest request;
                request.filter = filter;
                request.size = 5000;
                tickets << journal->readPage(request, callback);
            }
            if (cancelFirst) {
                for (quint64 ticket : tickets)
                    journal->cancelRead(ticket);
                ended = true;
            }
            endTook.start();
            ended = true;
            journal.reset();
        }
        QVERIFY2(endTook.elapsed() < 2000, qPrintable(QStringLiteral("the journal took %1 ms to end").arg(endTook.elapsed())));
        QCOMPARE(calledAfter.load(), 0);
        QVERIFY(called.load() < 40);   // most reads never ran
    }

    // JournalKeepDays and JournalKeepMiB: at the start the journal's thread
    // deletes the oldest rows, says how many in one line, and keeps the rest
    // (newest rows, every one of them, in order).
    void pruningDeletesTheOldestRows_data()
    {
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<int>("keepMiB");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<QString>("because");

        constexpr qint64 HOUR = 3600 * 1000;
        // 5000 rows three hours apart: 625 days back.
        QTest::newRow("older than 400 days") << 400 << 0 << qint64(5000) << 3 * HOUR << "older than 400 days)";
        QTest::newRow("over 2 MiB") << 0 << 2 << qint64(100000) << qint64(1000) << "over 2 MiB)";
        QTest::newRow("within both: nothing") << 400 << 512 << qint64(3000) << HOUR << "";
    }
    void pruningDeletesTheOldestRows()
    {
        QFETCH(int, keepDays);
        QFETCH(int, keepMiB);
        QFETCH(qint64, rows);
        QFETCH(qint64, stepMs);
        QFETCH(QString, because);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        const QDateTime first = QDateTime::currentDateTimeUtc().addMSecs(-stepMs * rows);
        QCOMPARE(JournalFixture::fill(path, rows, first, stepMs), QString());
        const qint64 newest = scalar(path, QStringLiteral("SELECT MAX(id) FROM events")).toLongLong();

        QStringList lines;
        std::mutex mutex;
        AlarmJournal::Options options{path};
        options.pruning.keepDays = keepDays;
        options.pruning.keepMiB = keepMiB;
        options.onPruned = [&](const QString &line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines << line;
        };
        {
            AlarmJournal journal(options);
            // The prune runs at the start; a read after it sees its end.
            if (!because.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(([&] { std::lock_guard<std::mutex> lock(mutex); return !lines.isEmpty(); }()),
                                         60000);
            else
                QTest::qWait(500);
        }
        QCOMPARE(lines.size(), because.isEmpty() ? 0 : 1);
        const qint64 left = scalar(path, QStringLiteral("SELECT COUNT(*) FROM events")).toLongLong();
        if (because.isEmpty()) {
            QCOMPARE(left, rows + 1);
            return;
        }
        QVERIFY2(lines.first().startsWith(QStringLiteral("Alarm journal - pruned %1 rows (").arg(rows + 1 - left))
                     && lines.first().endsWith(because),
                 qPrintable(lines.first()));
        QVERIFY(left > 0 && left < rows);
        // The newest rows stay, with no hole among them.
        QCOMPARE(scalar(path, QStringLiteral("SELECT MAX(id) FROM events")).toLongLong(), newest);
        QCOMPARE(scalar(path, QStringLiteral("SELECT MAX(id) - MIN(id) + 1 FROM events")).toLongLong(), left);
        if (keepDays > 0) {
            const QString cutoff = AlarmJournal::timeText(QDateTime::currentDateTimeUtc().addDays(-keepDays));
            QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM events WHERE time < '%1'").arg(cutoff)).toInt(), 0);
            QVERIFY(scalar(path, QStringLiteral("SELECT MIN(time) FROM events")).toString()
                    < AlarmJournal::timeText(QDateTime::currentDateTimeUtc().addDays(-keepDays + 1)));
        }
        if (keepMiB > 0) {
            // The file made by the journal gives the pages back (incremental vacuum).
            const qint64 bytes = scalar(path, QStringLiteral("SELECT (SELECT page_count FROM pragma_page_count())"
                                                             " * (SELECT page_size FROM pragma_page_size())"))
                                     .toLongLong();
            QVERIFY2(bytes <= (qint64(keepMiB) << 20), qPrintable(QString::number(bytes)));
            QVERIFY(bytes > (qint64(keepMiB) << 20) / 2);
        }
    }

    // kill -9 of a writer: the file opens, nothing is torn, and the rows
    // lost are the newest ones only, recorded within the last second or so
    // (a loaded machine may add to the second; the bound allows for it).
    void killedWriterLosesAtMostTheLastSecond()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), path});
        QVERIFY(writer.waitForStarted(10000));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3500 && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(100);
            out += writer.readAllStandardOutput();
        }
        QVERIFY(writer.state() == QProcess::Running);
        ::kill(pid_t(writer.processId()), SIGKILL);
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(writer.waitForFinished(10000));
        out += writer.readAllStandardOutput();

        QMap<qint64, qint64> recordedAt;   // row number -> wall time of its record()
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2)
                recordedAt.insert(f[0].toLongLong(), f[1].toLongLong());
        }
        QVERIFY(recordedAt.size() > 100);

        QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const auto rows = AlarmJournal::read(path, {});
        QVERIFY(!rows.isEmpty());
        // Whole rows, oldest first, no hole: row i is number i.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].detail, QString::number(i));
        const qint64 lastKept = rows.size() - 1;
        // Every row recorded more than the allowed loss before the kill is there.
        constexpr qint64 ALLOWED_LOSS_MS = 1000 + 1000;   // a second, plus a loaded machine's scheduling
        for (auto it = recordedAt.cbegin(); it != recordedAt.cend(); ++it) {
            if (it.key() > lastKept)
                QVERIFY2(killedAt - it.value() <= ALLOWED_LOSS_MS,
                         qPrintable(QStringLiteral("row %1 recorded %2 ms before the kill is lost")
                                        .arg(it.key())
                                        .arg(killedAt - it.value())));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestAlarmJournal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alarmjournal.moc"
