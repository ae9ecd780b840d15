// The on-disk operator log: line format, file naming, rotation by size,
// pruning to the newest files, a new file per day, the unwritable folder
// reported once, and lines queued from other threads all landing.
#include "LogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Reads the file as UTF-8 and splits on '\n', dropping the empty piece after the final newline so
// that N lines give N entries. A file that cannot be opened gives an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList logNames(const QString &folder)
{
    // Only regular *.log files, sorted by name, so the expected lists below are in byte order:
    // ".1.log" sorts before ".log".
    QStringList names = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    return names;
}

// A fixed timestamp with milliseconds makes the expected text independent of the clock.
const QDateTime DAY1(QDate(2026, 12, 14), QTime(3, 0, 44, 123));

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void formatAndNames()
    {
        QCOMPARE(LogFile::formatLine(DAY1, QStringLiteral("Init(TCP) - Failed"), true),
                 QStringLiteral("[2026-12-14 03:00:44.123] E Init(TCP) - Failed"));
        QCOMPARE(LogFile::formatLine(DAY1, QStringLiteral("Image Size - 640x480"), false),
                 QStringLiteral("[2026-12-14 03:00:44.123] I Image Size - 640x480"));
        QCOMPARE(LogFile::fileName(DAY1.date()), QStringLiteral("Sorvik-2026-12-14.log"));
        // A part number is inserted as ".N" before ".log".
        QCOMPARE(LogFile::fileName(DAY1.date(), 3), QStringLiteral("Sorvik-2026-12-14.3.log"));
    }

    void parseFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("part");
        QTest::newRow("current") << "Sorvik-2026-12-14.log" << true << QDate(2026, 12, 14) << 0;
        QTest::newRow("part") << "Sorvik-2026-01-02.4.log" << true << QDate(2026, 1, 2) << 4;
        // Part 0 written out is refused, since the current file carries no number.
        QTest::newRow("part zero") << "Sorvik-2026-01-02.0.log" << false << QDate() << 0;
        // A date that does not exist on the calendar is refused.
        QTest::newRow("bad date") << "Sorvik-2026-02-30.log" << false << QDate() << 0;
        QTest::newRow("other program") << "Other-2026-12-14.log" << false << QDate() << 0;
        QTest::newRow("other suffix") << "Sorvik-2026-12-14.log.gz" << false << QDate() << 0;
        QTest::newRow("settings") << "Sorvik.ini" << false << QDate() << 0;
    }

    void parseFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(QDate, date);
        QFETCH(int, part);
        QDate d;
        // p starts at -1, so a success that never set the part would fail the check.
        int p = -1;
        QCOMPARE(LogFile::parseFileName(name, &d, &p), ok);
        if (ok) {
            QCOMPARE(d, date);
            QCOMPARE(p, part);
        }
    }

    void writesLinesInOrderAndCreatesFolder()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("logs"));
        {
            // The folder does not exist yet; leaving the braces destroys the log, which writes
            // what is queued before the file is read.
            LogFile log({folder});
            log.append(DAY1, QStringLiteral("first"), false);
            // Non-ASCII text must come back intact as UTF-8; 5 ms later shows as .128.
            log.append(DAY1.addMSecs(5), QStringLiteral("second – ünïcode 연결"), true);
        }   // the destructor writes what is queued
        const QStringList lines = readLines(QDir(folder).filePath(QStringLiteral("Sorvik-2026-12-14.log")));
        QCOMPARE(lines, QStringList({QStringLiteral("[2026-12-14 03:00:44.123] I first"),
                                     QStringLiteral("[2026-12-14 03:00:44.128] E second – ünïcode 연결")}));
    }

    // Gathered into batches, but never held back for long: a single line
    // lands on its own, without flush() or the end of the log file.
    void aLoneLineLandsSoon()
    {
        QTemporaryDir tmp;
        LogFile::Options o{tmp.path()};
        o.batchMs = 50;
        LogFile log(o);
        log.append(DAY1, QStringLiteral("alone"), false);
        const QString path = tmp.filePath(QStringLiteral("Sorvik-2026-12-14.log"));
        // The log is still alive while the test polls for up to 10 s, so only the batch timer can
        // have written the line.
        QTRY_COMPARE_WITH_TIMEOUT(readLines(path), QStringList({QStringLiteral("[2026-12-14 03:00:44.123] I alone")}),
                                  10000);
    }

    void appendsToAnExistingFile()
    {
        QTemporaryDir tmp;
        for (int run = 0; run < 2; ++run) {
            // Each run opens the same day's file again and appends rather than truncating, so 2
            // lines result.
            LogFile log({tmp.path()});
            log.append(DAY1, QStringLiteral("run %1").arg(run), false);
        }
        QCOMPARE(readLines(tmp.filePath(QStringLiteral("Sorvik-2026-12-14.log"))).size(), 2);
    }

    void newFilePerDay()
    {
        QTemporaryDir tmp;
        LogFile log({tmp.path()});
        // The timestamp of the line, not the wall clock, picks the file, so these two lines land
        // in two files.
        log.append(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 999)), QStringLiteral("late"), false);
        log.append(QDateTime(QDate(2026, 12, 15), QTime(0, 0)), QStringLiteral("early"), false);
        // flush writes the queue before the folder is listed.
        log.flush();
        QCOMPARE(logNames(tmp.path()),
                 QStringList({QStringLiteral("Sorvik-2026-12-14.log"), QStringLiteral("Sorvik-2026-12-15.log")}));
        QCOMPARE(readLines(tmp.filePath(QStringLiteral("Sorvik-2026-12-15.log"))).size(), 1);
    }

    // Files never pass the size bound (but for a single line longer than
    // it), parts shift up, and only the newest files stay.
    void rotatesBySizeAndKeepsTheNewest()
    {
        QTemporaryDir tmp;
        LogFile::Options o{tmp.path()};
        // With these lines only about ten fit in 1000 bytes, so 40 lines force several rotations;
        // keepFiles counts files of every day.
        o.maxBytes = 1000;
        o.keepFiles = 3;
        // Older days' files, two of which must go.
        for (const char *name : {"Sorvik-2026-12-12.log", "Sorvik-2026-12-13.1.log", "Sorvik-2026-12-13.log"}) {
            QFile f(tmp.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old\n");
        }
        const QString text(60, QLatin1Char('x'));   // 90 bytes a line with stamp and mark
        {
            LogFile log(o);
            for (int i = 0; i < 40; ++i) {
                log.append(DAY1.addSecs(i), text + QString::number(i).rightJustified(3, QLatin1Char('0')), false);
                log.flush();   // one line a batch: every rotation point is passed
            }
        }
        // Parts shift up: the current file carries no number, .1 is the newest rotated file and .2
        // the oldest kept.
        QCOMPARE(logNames(tmp.path()),
                 QStringList({QStringLiteral("Sorvik-2026-12-14.1.log"), QStringLiteral("Sorvik-2026-12-14.2.log"),
                              QStringLiteral("Sorvik-2026-12-14.log")}));
        QStringList kept;
        // Reading oldest first, .2 then .1 then the current file, makes the list chronological.
        for (const char *name : {"Sorvik-2026-12-14.2.log", "Sorvik-2026-12-14.1.log", "Sorvik-2026-12-14.log"}) {
            const QString path = tmp.filePath(QLatin1String(name));
            QVERIFY2(QFileInfo(path).size() <= o.maxBytes, name);
            kept += readLines(path);
        }
        // The newest lines survive, in order, without a gap.
        QVERIFY(kept.size() >= 20);
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(kept[i].endsWith(QString::number(40 - kept.size() + i).rightJustified(3, QLatin1Char('0'))),
                     qPrintable(kept[i]));
    }

    // Reported once, the caller goes on, and lines land once the folder can
    // be written again.
    void unwritableFolderReportedOnce()
    {
        QTemporaryDir tmp;
        const QString blocker = tmp.filePath(QStringLiteral("logs"));
        {
            // A regular file where the folder should be makes creating the folder fail.
            QFile f(blocker);   // a file where the folder should be
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        std::mutex m;
        QStringList errors;
        // The report may arrive from the writer thread, so the list is guarded by a mutex.
        LogFile log({blocker}, [&](const QString &message) {
            std::lock_guard<std::mutex> lock(m);
            errors << message;
        });
        for (int i = 0; i < 5; ++i) {
            log.append(DAY1.addSecs(i), QStringLiteral("line %1").arg(i), false);
            log.flush();
        }
        {
            std::lock_guard<std::mutex> lock(m);
            QCOMPARE(errors.size(), 1);
            // The message carries the path in native separators.
            QVERIFY2(errors.first().contains(QDir::toNativeSeparators(blocker)), qPrintable(errors.first()));
        }
        // Removing the file lets the folder be created on the next write; the file then holds only
        // the new line.
        QVERIFY(QFile::remove(blocker));
        log.append(DAY1.addSecs(10), QStringLiteral("back"), false);
        log.flush();
        QCOMPARE(readLines(QDir(blocker).filePath(QStringLiteral("Sorvik-2026-12-14.log"))),
                 QStringList({QStringLiteral("[2026-12-14 03:00:54.123] I back")}));
        std::lock_guard<std::mutex> lock(m);
        // Recovering does not bring a second report.
        QCOMPARE(errors.size(), 1);
    }

    void linesFromManyThreadsAllLand()
    {
        QTemporaryDir tmp;
        const int threads = 4;
        const int perThread = 2000;
        {
            LogFile log({tmp.path()});
            std::vector<std::thread> writers;
            for (int t = 0; t < threads; ++t) {
                // Four threads append at once; the destructor at the closing brace writes
                // everything queued.
                writers.emplace_back([&log, t] {
                    for (int i = 0; i < perThread; ++i)
                        log.append(DAY1, QStringLiteral("t%1 %2").arg(t).arg(i), false);
                });
            }
            for (std::thread &w : writers)
                w.join();
        }
        const QStringList lines = readLines(tmp.filePath(QStringLiteral("Sorvik-2026-12-14.log")));
        QCOMPARE(lines.size(), threads * perThread);
        // Each thread's lines keep their order.
        for (int t = 0; t < threads; ++t) {
            // Each thread's lines are picked out by prefix, and their counters must run 0, 1, 2
            // and so on even though the threads interleave.
            int next = 0;
            const QString prefix = QStringLiteral("[2026-12-14 03:00:44.123] I t%1 ").arg(t);
            for (const QString &l : lines) {
                if (l.startsWith(prefix)) {
                    QCOMPARE(l.mid(prefix.size()).toInt(), next);
                    ++next;
                }
            }
            QCOMPARE(next, perThread);
        }
    }

    // A disk far behind costs lines, never memory; the loss is written down.
    void overflowCountedAndReported()
    {
        QTemporaryDir tmp;
        LogFile::Options o{tmp.path()};
        o.maxQueued = 10;
        std::mutex gate;
        // The test holds the gate from the start, so the error callback blocks until it is
        // unlocked.
        std::unique_lock<std::mutex> hold(gate);
        std::atomic<bool> blocked{false};
        // The first error report blocks the writer thread while the queue fills.
        const QString blocker = tmp.filePath(QStringLiteral("blocked"));
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The folder is a regular file, so the first write fails and calls the callback, which
        // stalls the writer thread.
        o.folder = blocker;
        {
            LogFile log(o, [&](const QString &) {
                blocked = true;
                std::lock_guard<std::mutex> wait(gate);
            });
            log.append(DAY1, QStringLiteral("stuck"), false);
            // Waits until the writer is stuck inside the callback before filling the queue.
            QTRY_VERIFY(blocked.load());
            // With the writer stalled the queue takes 10 lines; the other 15 are dropped.
            for (int i = 0; i < 25; ++i)
                log.append(DAY1, QStringLiteral("queued %1").arg(i), false);
            QVERIFY(QFile::remove(blocker));
            // The blocker goes first so that, once the gate opens, the destructor can create the
            // folder and write the queue.
            hold.unlock();
        }
        const QStringList lines = readLines(QDir(blocker).filePath(QStringLiteral("Sorvik-2026-12-14.log")));
        // A drop notice and queued 0 to 9 make 11 lines: the oldest queued lines are kept, the
        // notice comes first, and "stuck" is not among them.
        QCOMPARE(lines.size(), 11);
        QVERIFY2(lines.first().contains(QStringLiteral("E Log file: 15 lines dropped")), qPrintable(lines.first()));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("queued 0")));
        QVERIFY(lines.last().endsWith(QStringLiteral("queued 9")));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_LogFile.moc"
