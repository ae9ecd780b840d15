// Retention over a real folder on its own thread: clips with real files and
// modification times, a wall clock moved while the console runs, and a share
// that stalls in the middle of a run when the console quits.
#include "AlarmClipFiles.h"
#include "ClipRetentionRunner.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr qint64 kDayMs = qint64(24) * 60 * 60 * 1000;

// A clip and its track as the recorder leaves them: named after the raise,
// last written a minute later.
QString writeClip(const QDir &dir, const QDateTime &raised, int area)
{
    const QString base = AlarmClipFiles::baseName(raised, area);
    for (const char *suffix : {".mp4", ".tsv"}) {
        QFile f(dir.filePath(base + suffix));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1000, 'x')) != 1000 || !f.flush()
            || !f.setFileTime(raised.addSecs(60), QFileDevice::FileModificationTime))
            return QString();
    }
    return base;
}

QStringList filesIn(const QDir &dir)
{
    return dir.entryList(QDir::Files, QDir::Name);
}

// Lines and runs as the owner hears them.
struct Heard
{
    QStringList lines;   // red ones start with "!"
    QStringList deleted;
    int runs = 0;

    void listen(ClipRetentionRunner &runner)
    {
        QObject::connect(&runner, &ClipRetentionRunner::logLine, [this](const QString &text, bool error) {
            lines << (error ? "!" : "") + text;
        });
        QObject::connect(&runner, &ClipRetentionRunner::finished,
                         [this](const QVector<ClipRetention::Deletion> &d, const QStringList &) {
                             for (const auto &one : d)
                                 deleted << one.name + (one.reason == ClipRetention::Reason::Age ? ":age" : ":quota");
                             ++runs;
                         });
    }
};

} // namespace

class TestClipRetentionRunner : public QObject
{
    Q_OBJECT

private slots:
    // Three clips of two days ago, kept 30 days, and the console's wall
    // clock moved 40 days while it runs.
    void aClockJumpDeletesNoClipByAge_data()
    {
        QTest::addColumn<int>("clipAgeDays");
        QTest::addColumn<int>("jumpDays");
        QTest::addColumn<int>("left");   // of the three clips
        QTest::addColumn<QString>("line");

        QTest::newRow("steady clock, clips 40 days old: deleted") << 40 << 0 << 0 << "";
        QTest::newRow("steady clock, clips two days old: kept") << 2 << 0 << 3 << "";
        QTest::newRow("clock 40 days ahead: kept")
            << 2 << 40 << 3
            << "!Alarm Clips - the wall clock has jumped ahead by 960 hours since start; clips are not deleted by "
               "age until the next start";
        QTest::newRow("clock 40 days back: kept")
            << 2 << -40 << 3
            << "!Alarm Clips - the wall clock has jumped back by 960 hours since start; clips are not deleted by "
               "age until the next start";
    }

    void aClockJumpDeletesNoClipByAge()
    {
        QFETCH(int, clipAgeDays);
        QFETCH(int, jumpDays);
        QFETCH(int, left);
        QFETCH(QString, line);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QDir dir(tmp.path());
        const QDateTime start = QDateTime::currentDateTime();
        for (int area = 0; area < 3; ++area)
            QVERIFY(!writeClip(dir, start.addMSecs(-clipAgeDays * kDayMs).addSecs(area * 600), area).isEmpty());

        auto offsetMs = std::make_shared<std::atomic<qint64>>(0);
        ClipRetentionRunner::System system;
        system.wallNow = [offsetMs] { return QDateTime::currentDateTime().addMSecs(*offsetMs); };
        ClipRetentionRunner runner(system);
        Heard heard;
        heard.listen(runner);
        *offsetMs = jumpDays * kDayMs;   // the console has started; now the clock moves

        ClipRetention::Limits limits;
        limits.keepBytes = 0;
        limits.keepDays = 30;
        for (int run = 1; run <= 2; ++run) {   // the jump is said once
            QVERIFY(runner.run(tmp.path(), limits, QString()));
            QVERIFY(!runner.run(tmp.path(), limits, QString()));   // one run at a time
            QTRY_COMPARE_WITH_TIMEOUT(heard.runs, run, 20000);
        }
        QCOMPARE(heard.lines.join('\n'), line);
        QCOMPARE(filesIn(dir).size(), 2 * left);
        if (jumpDays > 0)
            qInfo("clips left after a %d-day clock jump: %d of 3 (%d files of 6)", jumpDays, left,
                  int(filesIn(dir).size()));
    }

    // After the jump the quota still protects the disk: oldest first.
    void theQuotaStillDeletesAfterAClockJump()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QDir dir(tmp.path());
        const QDateTime start = QDateTime::currentDateTime();
        QStringList clips;   // oldest first
        for (int area = 0; area < 3; ++area)
            clips << writeClip(dir, start.addMSecs(-2 * kDayMs).addSecs(area * 600), area);
        QVERIFY(!clips.contains(QString()));

        auto offsetMs = std::make_shared<std::atomic<qint64>>(0);
        ClipRetentionRunner::System system;
        system.wallNow = [offsetMs] { return QDateTime::currentDateTime().addMSecs(*offsetMs); };
        ClipRetentionRunner runner(system);
        Heard heard;
        heard.listen(runner);
        *offsetMs = 40 * kDayMs;

        ClipRetention::Limits limits;
        limits.keepBytes = 4500;   // two clips of 2000 bytes
        limits.keepDays = 30;
        QVERIFY(runner.run(tmp.path(), limits, QString()));
        QTRY_COMPARE_WITH_TIMEOUT(heard.runs, 1, 20000);
        QCOMPARE(heard.deleted, QStringList({clips[0] + ".mp4:quota", clips[0] + ".tsv:quota"}));
        QCOMPARE(filesIn(dir), QStringList({clips[1] + ".mp4", clips[1] + ".tsv", clips[2] + ".mp4", clips[2] + ".tsv"}));
    }

    // The console quits while the share stalls on the first file of a run:
    // the quit waits about a second, not for the share; the run, left on
    // its own, finishes the clip it was at (never a clip without its track)
    // and deletes no other.
    void quitWaitsASecondAndTheRunStopsBetweenClips()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QDir dir(tmp.path());
        const QDateTime old = QDateTime::currentDateTime().addDays(-40);
        QStringList clips;
        for (int area = 0; area < 3; ++area)
            clips << writeClip(dir, old.addSecs(area * 600), area);
        QVERIFY(!clips.contains(QString()));

        // Held by the run's thread as well: the test's share outlives the runner.
        struct Share
        {
            std::mutex mutex;
            std::condition_variable changed;
            bool released = false;
            QStringList removed;
        };
        auto share = std::make_shared<Share>();
        ClipRetentionRunner::System system;
        system.remove = [share](const QString &path, QString *error) {
            std::unique_lock<std::mutex> lock(share->mutex);
            if (share->removed.isEmpty())   // the share stalls on the first file
                share->changed.wait_for(lock, std::chrono::seconds(30), [&] { return share->released; });
            QFile file(path);
            const bool ok = file.remove();
            *error = file.errorString();
            share->removed << QFileInfo(path).fileName();
            share->changed.notify_all();
            return ok;
        };
        auto runner = std::make_unique<ClipRetentionRunner>(system);
        ClipRetention::Limits limits;
        limits.keepDays = 30;
        QVERIFY(runner->run(tmp.path(), limits, QString()));
        QTest::qWait(200);   // the run is listing or already stalled

        QElapsedTimer quit;
        quit.start();
        runner.reset();
        const qint64 quitMs = quit.elapsed();
        qInfo("quit waited %lld ms for retention on a stalled share", quitMs);
        QVERIFY2(quitMs < 5000, qPrintable(QString::number(quitMs)));

        {
            std::unique_lock<std::mutex> lock(share->mutex);
            share->released = true;
            share->changed.notify_all();
            QVERIFY(share->changed.wait_for(lock, std::chrono::seconds(20), [&] { return share->removed.size() >= 2; }));
        }
        QTest::qWait(500);   // time for a run that did not stop to go on
        std::lock_guard<std::mutex> lock(share->mutex);
        QCOMPARE(share->removed, QStringList({clips[0] + ".mp4", clips[0] + ".tsv"}));
        QCOMPARE(filesIn(dir), QStringList({clips[1] + ".mp4", clips[1] + ".tsv", clips[2] + ".mp4", clips[2] + ".tsv"}));
    }
};

QTEST_GUILESS_MAIN(TestClipRetentionRunner)
#include "tst_clipretentionrunner.moc"
