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

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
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
