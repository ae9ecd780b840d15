// Retention of alarm clips: the names it recognises, and which files a quota
// and an age limit delete (oldest first, a clip with its track, nothing but
// alarm clips, never the clip being written); a clip goes by age only when
// the time in its name and its files' times agree and are both past the
// limit, and not at all while the wall clock has jumped.
#include "AlarmClipFiles.h"
#include "ClipRetention.h"
#include "WallClockJump.h"

#include <QtTest>

namespace {

// "name:bytes name:bytes:yyMMdd_HHmmss ..." -> files, modified at the time
// given, or else at the time in their name (as a clip written that day is).
QVector<ClipRetention::File> files(const QString &list)
{
    QVector<ClipRetention::File> out;
    for (const QString &item : list.split(' ', Qt::SkipEmptyParts)) {
        // The name and size come from the first two colon-separated fields. A size that isn't a
        // number reads as 0. With no third field the file starts with a null modification time.
        ClipRetention::File file{item.section(':', 0, 0), item.section(':', 1, 1).toLongLong(), QDateTime()};
        const QString modified = item.section(':', 2, 2);
        // Prefixing "20" turns the two-digit year into four digits, so "260301_100500" reads as
        // 2026-03-01 10:05:00. A field such as "bad" yields an invalid QDateTime, which the "time
        // unknown" row relies on.
        if (!modified.isEmpty())
            file.modified = QDateTime::fromString("20" + modified, "yyyyMMdd_HHmmss");
        else if (const auto parsed = AlarmClipFiles::parse(file.name))
            file.modified = parsed->raised;
        // A name that parse() rejects, given no explicit time, keeps its null time.
        out << file;
    }
    return out;
}

// deletions -> "name:age name:quota ..."
QString text(const QVector<ClipRetention::Deletion> &deletions)
{
    QStringList out;
    // Keeps the order plan() returned, so the rows check order as well as membership. An empty
    // plan becomes the empty string.
    for (const auto &d : deletions)
        out << d.name + (d.reason == ClipRetention::Reason::Age ? ":age" : ":quota");
    return out.join(' ');
}

} // namespace

class TestClipRetention : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("clip");
        QTest::addColumn<QString>("raised");
        QTest::addColumn<int>("area");
        // The name's yyMMdd_HHmmss is read as 20yy, and the digits after "area" become the area.
        QTest::newRow("video") << "ALARM_260314_020304_area3.mp4" << true << "2026-03-14 02:03:04" << 3;
        // "99" reads as 2099, so every two-digit year falls in the 2000s.
        QTest::newRow("track") << "ALARM_991231_235959_area0.tsv" << true << "2099-12-31 23:59:59" << 0;
        QTest::newRow("recording") << "SRVK_260314_020304_123.mp4" << false << "" << -1;
        QTest::newRow("snapshot") << "SRVK_260314_020304_123.png" << false << "" << -1;
        QTest::newRow("other suffix") << "ALARM_260314_020304_area3.mp4.part" << false << "" << -1;
        // The rows accept areas 0, 3 and 9 but reject 10.
        QTest::newRow("area 10") << "ALARM_260314_020304_area10.mp4" << false << "" << -1;
        // Month 13 doesn't exist, so the name is refused rather than rolled over.
        QTest::newRow("no such date") << "ALARM_261340_020304_area3.mp4" << false << "" << -1;
        QTest::newRow("no such hour") << "ALARM_260314_250304_area3.mp4" << false << "" << -1;
        QTest::newRow("lower case") << "alarm_260314_020304_area3.mp4" << false << "" << -1;
        QTest::newRow("prefix") << "x_ALARM_260314_020304_area3.mp4" << false << "" << -1;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, clip);
        QFETCH(QString, raised);
        QFETCH(int, area);
        const auto parsed = AlarmClipFiles::parse(name);
        QCOMPARE(bool(parsed), clip);
        // The raised and area columns are never compared for non-clips, so their "" and -1 are
        // placeholders.
        if (!parsed)
            return;
        QCOMPARE(parsed->raised.toString("yyyy-MM-dd HH:mm:ss"), raised);
        QCOMPARE(parsed->area, area);
        // What the recorder names is what retention recognises.
        QCOMPARE(AlarmClipFiles::baseName(parsed->raised, parsed->area) + '.' + parsed->suffix, name);
    }

    void trackBesideVideo()
    {
        QCOMPARE(AlarmClipFiles::trackPathFor("/s/alarms/ALARM_260314_020304_area3.mp4"),
                 QString("/s/alarms/ALARM_260314_020304_area3.tsv"));
        // Only the last suffix is replaced ("rec.2.mp4" becomes "rec.2.tsv"), and the name needn't
        // be an alarm clip.
        QCOMPARE(AlarmClipFiles::trackPathFor("/s/rec.2.mp4"), QString("/s/rec.2.tsv"));
        QCOMPARE(AlarmClipFiles::folder("/s"), QString("/s/alarms"));
    }

    void plan_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<int>("keepDays");
        // The writing column holds the base name of the clip in progress, without suffix, or ""
        // for none.
        QTest::addColumn<QString>("writing");
        QTest::addColumn<QString>("deleted");

        // "now" is 2026-03-14 12:00:00.
        const QString a = "ALARM_260301_100000_area1";   // 13 days old
        // b is 4 days old, c 3 hours old and d 1 hour old, measured from the same "now".
        const QString b = "ALARM_260310_100000_area2";
        const QString c = "ALARM_260314_090000_area0";
        const QString d = "ALARM_260314_110000_area9";

        QTest::newRow("within both limits: nothing")
            << QString("%1.mp4:100 %1.tsv:10 %2.mp4:100").arg(a, b) << qint64(1000) << 30 << "" << "";
        QTest::newRow("over the quota: the oldest clip with its track, until it fits")
            << QString("%3.mp4:300 %1.mp4:300 %1.tsv:20 %2.mp4:300 %2.tsv:20").arg(a, b, c) << qint64(700) << 30
            << "" << QString("%1.mp4:quota %1.tsv:quota").arg(a);
        QTest::newRow("a tiny quota deletes all but the clip being written")
            << QString("%1.mp4:300 %2.mp4:300 %3.mp4:300 %3.tsv:5").arg(a, b, c) << qint64(1) << 30 << c
            << QString("%1.mp4:quota %2.mp4:quota").arg(a, b);
        QTest::newRow("older than the age limit, oldest first")
            << QString("%3.mp4:1 %2.mp4:1 %1.mp4:1 %1.tsv:1").arg(a, b, c) << qint64(1000) << 7 << ""
            << QString("%1.mp4:age %1.tsv:age").arg(a);
        QTest::newRow("age first, then the quota")
            << QString("%1.mp4:100 %2.mp4:100 %3.mp4:100 %4.mp4:100").arg(a, b, c, d) << qint64(150) << 7 << ""
            << QString("%1.mp4:age %2.mp4:quota %3.mp4:quota").arg(a, b, c);
        QTest::newRow("recordings, snapshots and strangers are neither counted nor deleted")
            << QString("SRVK_260101_000000_000.mp4:9000 SRVK_260101_000000_001.png:9000 notes.txt:9000 "
                       "ALARM_260101_000000_area1.mp4.part:9000 %1.mp4:10")
                   .arg(c)
            << qint64(100) << 1 << "" << "";
        QTest::newRow("a lone track counts and goes like a clip")
            << QString("%1.tsv:500 %2.mp4:100").arg(a, b) << qint64(200) << 30 << ""
            << QString("%1.tsv:quota").arg(a);
        QTest::newRow("no limits: zero keeps everything")
            << QString("%1.mp4:100000 %2.mp4:100000").arg(a, b) << qint64(0) << 0 << "" << "";
        QTest::newRow("the clip being written is kept even when it is the oldest and too old")
            << QString("%1.mp4:500 %2.mp4:500").arg(a, b) << qint64(600) << 7 << a
            << QString("%1.mp4:quota").arg(b);
        QTest::newRow("same second, other areas: ordered by name")
            << QString("ALARM_260301_100000_area5.mp4:100 ALARM_260301_100000_area2.mp4:100") << qint64(150) << 30
            << "" << "ALARM_260301_100000_area2.mp4:quota";
    }

    void plan()
    {
        QFETCH(QString, files);
        QFETCH(qint64, keepBytes);
        QFETCH(int, keepDays);
        QFETCH(QString, writing);
        QFETCH(QString, deleted);
        // A fixed "now" keeps the ages in the rows independent of the real clock.
        const QDateTime now = QDateTime::fromString("2026-03-14 12:00:00", "yyyy-MM-dd HH:mm:ss");
        ClipRetention::Limits limits;
        limits.keepBytes = keepBytes;
        limits.keepDays = keepDays;
        // The leading :: reaches the helper function, which the local QString named files hides.
        QCOMPARE(text(ClipRetention::plan(::files(files), now, limits, writing)), deleted);
    }

    // A wall clock set wrong names clips and stamps their files wrong: age
    // is trusted only when the name and the files tell the same day.
    void ageOnlyWhenNameAndFileTimesAgree_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<QString>("deleted");

        // "now" is 2026-03-14 12:00:00; a limit of 7 days keeps 2026-03-07 12:00 on.
        const QString a = "ALARM_260301_100000_area1";   // 13 days old by name
        const QString b = "ALARM_260310_100000_area2";   //  4 days
        const QString c = "ALARM_260314_090000_area0";   //  3 hours
        const QString future = "ALARM_260423_120000_area4";   // 40 days ahead

        QTest::newRow("name and files agree, both past the limit: deleted")
            << QString("%1.mp4:1:260301_100500 %1.tsv:1:260301_100501").arg(a) << qint64(0) << 7 << false
            << QString("%1.mp4:age %1.tsv:age").arg(a);
        QTest::newRow("written to for most of a day after the raise: still agree")
            << QString("%1.mp4:1:260302_090000 %1.tsv:1:260302_090000").arg(a) << qint64(0) << 7 << false
            << QString("%1.mp4:age %1.tsv:age").arg(a);
        QTest::newRow("old name, file written this week: kept")
            << QString("%1.mp4:1:260313_100000 %1.tsv:1:260313_100000").arg(a) << qint64(0) << 7 << false << "";
        QTest::newRow("old file, name of this week: kept")
            << QString("%1.mp4:1:260101_100000 %1.tsv:1:260101_100000").arg(c) << qint64(0) << 7 << false << "";
        QTest::newRow("the track disagrees: the clip is kept with it")
            << QString("%1.mp4:1:260301_100500 %1.tsv:1:260314_110000").arg(a) << qint64(0) << 7 << false << "";
        QTest::newRow("a file's time unknown: kept")
            << QString("%1.mp4:1:bad").arg(a) << qint64(0) << 7 << false << "";
        QTest::newRow("from the future by name and file: never by age")
            << QString("%1.mp4:1 %1.tsv:1").arg(future) << qint64(0) << 1 << false << "";
        QTest::newRow("from the future by file only: never by age")
            << QString("%1.mp4:1:260423_120000").arg(a) << qint64(0) << 1 << false << "";
        QTest::newRow("the quota: oldest first among clips whose times agree")
            << QString("%1.mp4:100 %2.mp4:100:260314_110000 %3.mp4:100").arg(a, b, c) << qint64(150) << 0 << false
            << QString("%1.mp4:quota %2.mp4:quota").arg(a, c);
        QTest::newRow("the quota reaches a clip whose times disagree after all the others")
            << QString("%1.mp4:100 %2.mp4:100:260314_110000 %3.mp4:100").arg(a, b, c) << qint64(50) << 0 << false
            << QString("%1.mp4:quota %3.mp4:quota %2.mp4:quota").arg(a, b, c);
        QTest::newRow("clips from the future are the newest for the quota")
            << QString("%1.mp4:100 %2.mp4:100").arg(future, a) << qint64(150) << 30 << false
            << QString("%1.mp4:quota").arg(a);
        QTest::newRow("age suspended: nothing by age")
            << QString("%1.mp4:1 %1.tsv:1 %2.mp4:1").arg(a, b) << qint64(1000) << 7 << true << "";
        QTest::newRow("age suspended: the quota still deletes, oldest first")
            << QString("%1.mp4:100 %1.tsv:10 %2.mp4:100 %3.mp4:100").arg(a, b, c) << qint64(250) << 7 << true
            << QString("%1.mp4:quota %1.tsv:quota").arg(a);
    }

    void ageOnlyWhenNameAndFileTimesAgree()
    {
        QFETCH(QString, files);
        QFETCH(qint64, keepBytes);
        QFETCH(int, keepDays);
        QFETCH(bool, suspended);
        QFETCH(QString, deleted);
        const QDateTime now = QDateTime::fromString("2026-03-14 12:00:00", "yyyy-MM-dd HH:mm:ss");
        ClipRetention::Limits limits;
        limits.keepBytes = keepBytes;
        limits.keepDays = keepDays;
        // The only field set here beyond plan()'s test; it switches off deletion by age.
        limits.ageSuspended = suspended;
        QCOMPARE(text(ClipRetention::plan(::files(files), now, limits)), deleted);
    }

    // The wall clock against the monotonic one, from start: minutes after
    // start on each clock, "wall/monotonic wall/monotonic ...".
    void wallClockJump_data()
    {
        QTest::addColumn<QString>("clocks");
        QTest::addColumn<QString>("told");     // update()'s answer at each step
        QTest::addColumn<bool>("jumped");
        QTest::addColumn<qint64>("jumpMinutes");

        // Both clocks advance equally, so their difference never leaves zero.
        QTest::newRow("both clocks run on") << "1/1 600/600 6000/6000" << "0 0 0" << false << qint64(0);
        // The wall clock leads by 60 minutes, then 0, then trails by 60 against the monotonic
        // clock. A difference of exactly an hour isn't a jump.
        QTest::newRow("a slow drift set right by an hour: no jump") << "60/0 0/0 -60/0" << "0 0 0" << false
                                                                     << qint64(0);
        // The difference is 71 − 10 = 61 minutes since start, one over the hour, and update()
        // reports it at that step.
        QTest::newRow("a minute over the hour ahead") << "10/10 71/10" << "0 1" << true << qint64(61);
        QTest::newRow("40 days ahead, told once, jumped until the next start")
            << "30/30 57630/30 57660/60 90/90" << "0 1 0 0" << true << qint64(57600);
        // The difference is −20 − 100 = −120 minutes, so a backward jump is negative.
        QTest::newRow("two hours back") << "100/100 -20/100" << "0 1" << true << qint64(-120);
        QTest::newRow("moves add up since start, not step by step")
            << "30/0 60/0 90/0" << "0 0 1" << true << qint64(90);
    }

    void wallClockJump()
    {
        QFETCH(QString, clocks);
        QFETCH(QString, told);
        QFETCH(bool, jumped);
        QFETCH(qint64, jumpMinutes);
        // Any start: the wall clock reads a date, the monotonic one the time since boot.
        const qint64 wall0 = QDateTime::fromString("2026-03-14 12:00:00", "yyyy-MM-dd HH:mm:ss").toMSecsSinceEpoch();
        // The monotonic origin is arbitrary. Only the change since construction is compared with
        // the wall clock's change.
        const qint64 mono0 = 5000;
        const qint64 minute = 60000;
        WallClockJump jump(wall0, mono0);
        QStringList answers;
        for (const QString &step : clocks.split(' ')) {
            const qint64 wall = wall0 + step.section('/', 0, 0).toLongLong() * minute;
            // Each step's minutes are offsets from the two origins, not from the previous step.
            const qint64 mono = mono0 + step.section('/', 1, 1).toLongLong() * minute;
            answers << (jump.update(wall, mono) ? "1" : "0");
        }
        QCOMPARE(answers.join(' '), told);
        QCOMPARE(jump.jumped(), jumped);
        // jumpMs() is in milliseconds, hence the conversion from the row's minutes.
        QCOMPARE(jump.jumpMs(), jumpMinutes * minute);
    }
};

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestClipRetention)
#include "tst_clipretention.moc"
