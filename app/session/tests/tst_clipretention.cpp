// Retention of alarm clips: the names it recognises, and which files a quota
// and an age limit delete (oldest first, a clip with its track, nothing but
// alarm clips, never the clip being written).
#include "AlarmClipFiles.h"
#include "ClipRetention.h"

#include <QtTest>

namespace {

// "name:bytes name:bytes ..." -> files
QVector<ClipRetention::File> files(const QString &list)
{
    QVector<ClipRetention::File> out;
    for (const QString &item : list.split(' ', Qt::SkipEmptyParts))
        out << ClipRetention::File{item.section(':', 0, 0), item.section(':', 1).toLongLong()};
    return out;
}

// deletions -> "name:age name:quota ..."
QString text(const QVector<ClipRetention::Deletion> &deletions)
{
    QStringList out;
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
        QTest::newRow("video") << "ALARM_260314_020304_area3.mp4" << true << "2026-03-14 02:03:04" << 3;
        QTest::newRow("track") << "ALARM_991231_235959_area0.tsv" << true << "2099-12-31 23:59:59" << 0;
        QTest::newRow("recording") << "SRVK_260314_020304_123.mp4" << false << "" << -1;
        QTest::newRow("snapshot") << "SRVK_260314_020304_123.png" << false << "" << -1;
        QTest::newRow("other suffix") << "ALARM_260314_020304_area3.mp4.part" << false << "" << -1;
        QTest::newRow("area 10") << "ALARM_260314_020304_area10.mp4" << false << "" << -1;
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
        QCOMPARE(AlarmClipFiles::trackPathFor("/s/rec.2.mp4"), QString("/s/rec.2.tsv"));
        QCOMPARE(AlarmClipFiles::folder("/s"), QString("/s/alarms"));
    }

    void plan_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<QString>("writing");
        QTest::addColumn<QString>("deleted");

        // "now" is 2026-03-14 12:00:00.
        const QString a = "ALARM_260301_100000_area1";   // 13 days old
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
        const QDateTime now = QDateTime::fromString("2026-03-14 12:00:00", "yyyy-MM-dd HH:mm:ss");
        ClipRetention::Limits limits;
        limits.keepBytes = keepBytes;
        limits.keepDays = keepDays;
        QCOMPARE(text(ClipRetention::plan(::files(files), now, limits, writing)), deleted);
    }
};

QTEST_GUILESS_MAIN(TestClipRetention)
#include "tst_clipretention.moc"
