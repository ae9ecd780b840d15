// The alarm clip's decisions: which raise starts a clip, which extend it,
// when the post time after the last clear and the maximum length end it.
// Each case is a script of events with their times and the steps the plan
// must answer, in order.
#include "AlarmClipPlan.h"
#include "AlarmClipSettings.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Events: "R3@1000" raise area 3 at 1000 ms, "C3@2000" clear it, "T@12000"
// a tick, "A@5000" the writer abandoned the clip, "N@6000" Connect replaced
// the stream under the clip. Answers other than None
// are listed as "Start3@1000", "Extend5@1500", "Stop:clear@12000",
// "Stop:max@600000".
QString run(AlarmClipPlan &plan, const QString &script)
{
    QStringList answers;
    for (const QString &event : script.split(' ', Qt::SkipEmptyParts)) {
        // Each token is a kind letter, an optional area and an @time: "R10@0" gives R, area 10,
        // time 0; "T@12000" has an empty area text, so area -1; "R-1@0" also parses as area -1.
        const QChar kind = event.at(0);
        const QString areaText = event.mid(1).section('@', 0, 0);
        const qint64 at = event.section('@', 1).toLongLong();
        const int area = areaText.isEmpty() ? -1 : areaText.toInt();
        // abandon returns no step, so for an A event the step stays as constructed.
        AlarmClipPlan::Step step;
        if (kind == 'R')
            step = plan.raise(area, at);
        else if (kind == 'C')
            step = plan.clear(area, at);
        else if (kind == 'T')
            step = plan.tick(at);
        else if (kind == 'A')
            plan.abandon();
        else if (kind == 'N')
            step = plan.restart(at);
        // Answers carry the event's own time, not a time from the plan: the tick at 15000 that
        // ends a clip is written Stop:clear@15000.
        switch (step.action) {
        case AlarmClipPlan::Action::None:
            break;
        case AlarmClipPlan::Action::Start:
            answers << QStringLiteral("Start%1@%2").arg(step.area).arg(at);
            break;
        case AlarmClipPlan::Action::Extend:
            answers << QStringLiteral("Extend%1@%2").arg(step.area).arg(at);
            break;
        case AlarmClipPlan::Action::Stop:
            answers << QStringLiteral("Stop:%1@%2")
                           .arg(step.reason == AlarmClipPlan::StopReason::AfterClear ? "clear" : "max")
                           .arg(at);
            break;
        }
    }
    // Answers are joined with single spaces, so a script with no answer gives an empty string.
    return answers.join(' ');
}

} // namespace

class TestAlarmClipPlan : public QObject
{
    Q_OBJECT

private slots:
    void decisions_data()
    {
        QTest::addColumn<qint64>("postMs");
        QTest::addColumn<qint64>("maxMs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("answers");

        // The clear at 5000 plus 10000 ms of post time makes 15000 the stop: the tick at 14999 is
        // too early, and the tick at 16000 finds no clip left.
        QTest::newRow("one alarm: post time after its clear")
            << qint64(10000) << qint64(600000) << "R3@1000 C3@5000 T@14999 T@15000 T@16000"
            << "Start3@1000 Stop:clear@15000";
        QTest::newRow("no tick, no stop")
            << qint64(10000) << qint64(600000) << "R3@1000 C3@5000" << "Start3@1000";
        // A second raise of an area already in the clip answers nothing, neither Start nor Extend.
        QTest::newRow("the same raise told twice starts one clip")
            << qint64(10000) << qint64(600000) << "R3@1000 R3@1100 T@2000" << "Start3@1000";
        QTest::newRow("a clear of an area never raised changes nothing")
            << qint64(10000) << qint64(600000) << "C4@500 T@20000 R4@21000 C4@22000 T@31999 T@32000"
            << "Start4@21000 Stop:clear@32000";
        // Script order, not time order, drives the plan: the tick at 13000 comes while area 7 is
        // still raised, so it stops nothing; the stop follows 7's clear at 8000, at 8000 + 10000 =
        // 18000.
        QTest::newRow("two overlapping alarms: one clip, post time after the last clear")
            << qint64(10000) << qint64(600000) << "R1@0 R7@2000 C1@3000 T@13000 C7@8000 T@17999 T@18000"
            << "Start1@0 Extend7@2000 Stop:clear@18000";
        // The post time after C1@1000 runs to 11000; R2@9500 falls inside it and extends the clip,
        // and the stop moves to 12000 + 10000 = 22000.
        QTest::newRow("a raise during the post time extends the same clip")
            << qint64(10000) << qint64(600000) << "R1@0 C1@1000 T@9000 R2@9500 C2@12000 T@21999 T@22000"
            << "Start1@0 Extend2@9500 Stop:clear@22000";
        QTest::newRow("the same area again during the post time extends too")
            << qint64(10000) << qint64(600000) << "R1@0 C1@1000 R1@5000 C1@6000 T@15999 T@16000"
            << "Start1@0 Extend1@5000 Stop:clear@16000";
        // The tick at 11000 ends the first clip exactly at 1000 + 10000, so the raise at 11500
        // opens a new clip.
        QTest::newRow("after the post time a raise starts a new clip")
            << qint64(10000) << qint64(600000) << "R1@0 C1@1000 T@11000 R1@11500 C1@12000 T@22000"
            << "Start1@0 Stop:clear@11000 Start1@11500 Stop:clear@22000";
        // With a 60000 ms maximum, the tick at 59999 stops nothing and the tick at 60000 does,
        // though area 5 was never cleared.
        QTest::newRow("a long alarm stops at the maximum length")
            << qint64(10000) << qint64(60000) << "R5@0 T@59999 T@60000 T@90000"
            << "Start5@0 Stop:max@60000";
        QTest::newRow("an area still raised at the maximum starts no new clip, another does")
            << qint64(10000) << qint64(60000) << "R5@0 T@60000 T@70000 R6@71000 C6@72000 T@82000"
            << "Start5@0 Stop:max@60000 Start6@71000 Stop:clear@82000";
        // Area 6's clear at 62000 sets the stop to 72000; area 5's clear at 65000 belongs to the
        // clip that ended and does not move the stop to 75000.
        QTest::newRow("the left-over area's clear does not lengthen the next clip")
            << qint64(10000) << qint64(60000) << "R5@0 T@60000 R6@61000 C6@62000 C5@65000 T@72000"
            << "Start5@0 Stop:max@60000 Start6@61000 Stop:clear@72000";
        QTest::newRow("the left-over area starts a clip again once it cleared and rose")
            << qint64(10000) << qint64(60000) << "R5@0 T@60000 C5@61000 R5@62000"
            << "Start5@0 Stop:max@60000 Start5@62000";
        // The clear at 55000 would put the stop at 65000, but the maximum caps it at 0 + 60000.
        QTest::newRow("the post time never runs past the maximum length")
            << qint64(10000) << qint64(60000) << "R2@0 C2@55000 T@60000" << "Start2@0 Stop:max@60000";
        QTest::newRow("a clip the writer abandoned: its areas wait for their clear")
            << qint64(10000) << qint64(600000) << "R2@0 A@3000 T@4000 R3@5000"
            << "Start2@0 Start3@5000";
        // The restart at 6000 with area 2 still raised answers a new Start at 6000; that area's
        // clear at 14000 then stops the clip at 24000.
        QTest::newRow("Connect during an alarm: a new clip for the area still raised")
            << qint64(10000) << qint64(600000) << "R2@0 N@6000 C2@14000 T@23999 T@24000"
            << "Start2@0 Start2@6000 Stop:clear@24000";
        QTest::newRow("Connect after every clear: the clip is over")
            << qint64(10000) << qint64(600000) << "R2@0 C2@3000 N@5000 T@20000" << "Start2@0";
        QTest::newRow("Connect with one of two areas still raised: that one starts the next clip")
            << qint64(10000) << qint64(600000) << "R1@0 R7@1000 C1@2000 N@3000 C7@4000 T@14000"
            << "Start1@0 Extend7@1000 Start7@3000 Stop:clear@14000";
        // Area 5 is left over from a clip that ended at its maximum, so the restart at 61000
        // starts nothing and no later tick stops anything.
        QTest::newRow("Connect gives no clip to an area left over from a clip at its maximum")
            << qint64(10000) << qint64(60000) << "R5@0 T@60000 N@61000 T@200000" << "Start5@0 Stop:max@60000";
        QTest::newRow("Connect with no clip running")
            << qint64(10000) << qint64(600000) << "N@100 T@20000" << "";
        // R10 and R-1 both fall outside 0 to 9 and start no clip.
        QTest::newRow("areas outside 0 ... 9 are ignored")
            << qint64(10000) << qint64(600000) << "R10@0 R-1@0 T@100" << "";
        // With postMs 0, the tick at the clear's own time, 4000, already stops the clip.
        QTest::newRow("no post time: the clip stops at the clear")
            << qint64(0) << qint64(600000) << "R0@0 C0@4000 T@4000" << "Start0@0 Stop:clear@4000";
    }

    // Each row builds a new plan with its own timing, so no state carries from one row to the
    // next.
    void decisions()
    {
        QFETCH(qint64, postMs);
        QFETCH(qint64, maxMs);
        QFETCH(QString, script);
        QFETCH(QString, answers);
        AlarmClipPlan::Timing timing;
        timing.postMs = postMs;
        timing.maxMs = maxMs;
        AlarmClipPlan plan(timing);
        QCOMPARE(run(plan, script), answers);
    }

    // What the session reads while a clip runs: the area it is named after,
    // the areas in it, and when it will stop.
    void runningClipState()
    {
        AlarmClipPlan plan;   // 10 s after the clear, 10 min at most
        QVERIFY(!plan.running());
        // -1 means no stop is due while no clip runs.
        QCOMPARE(plan.stopDueMs(), qint64(-1));
        plan.raise(4, 1000);
        plan.raise(8, 2000);
        QVERIFY(plan.running());
        QCOMPARE(plan.firstArea(), 4);
        QCOMPARE(plan.startedMs(), qint64(1000));
        // Start at 1000 plus the 600000 ms maximum gives 601000 while areas are still raised.
        QCOMPARE(plan.stopDueMs(), qint64(601000));
        // Areas 4 and 8 set bits 4 and 8: 16 + 256 = 272.
        QCOMPARE(plan.clipAreas().to_ulong(), (1ul << 4) | (1ul << 8));
        plan.clear(4, 3000);
        // With area 8 still raised, the first clear leaves the stop at the maximum.
        QCOMPARE(plan.stopDueMs(), qint64(601000));
        plan.clear(8, 5000);
        // The last clear at 5000 brings the stop to 5000 + 10000 = 15000, well before the maximum.
        QCOMPARE(plan.stopDueMs(), qint64(15000));
        plan.tick(15000);
        QVERIFY(!plan.running());
        QCOMPARE(plan.firstArea(), -1);
    }

    // The settings that feed the plan, the ring and retention, as the file
    // gives them: defaults for what is missing or unreadable, limits for
    // what is out of range.
    void settingsFromTheFile_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("expected");   // enabled pre MiB post max GiB days
        // Defaults in column order: enabled 1, pre 10 s, buffer 64 MiB, post 10 s, max 10 min,
        // keep 5 GiB, 30 days.
        QTest::newRow("nothing set") << "" << "1 10 64 10 10 5 30";
        QTest::newRow("all set") << "AlarmClips=false\nAlarmPreSeconds=4.5\nAlarmBufferMiB=16\nAlarmPostSeconds=3\n"
                                    "AlarmClipMaxMinutes=2\nAlarmKeepGiB=0.5\nAlarmKeepDays=7"
                                 << "0 4.5 16 3 2 0.5 7";
        // 0 reads as false, like "false" in the row above.
        QTest::newRow("off in other words") << "AlarmClips=0" << "0 10 64 10 10 5 30";
        QTest::newRow("on") << "AlarmClips=true" << "1 10 64 10 10 5 30";
        // A value that does not parse, or is empty, falls back to its default, not to zero.
        QTest::newRow("unreadable") << "AlarmPreSeconds=ten\nAlarmBufferMiB=\nAlarmKeepDays=nan"
                                    << "1 10 64 10 10 5 30";
        // Out-of-range values are clamped: pre -5 to 0, buffer 100000 to 1024, post 1e9 to 600,
        // max 0 to 0.1, keep -1 to 0, days -3 to 0.
        QTest::newRow("out of range") << "AlarmPreSeconds=-5\nAlarmBufferMiB=100000\nAlarmPostSeconds=1e9\n"
                                         "AlarmClipMaxMinutes=0\nAlarmKeepGiB=-1\nAlarmKeepDays=-3"
                                      << "1 0 1024 600 0.1 0 0";
    }

    void settingsFromTheFile()
    {
        QFETCH(QString, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("Sorvik.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QSettings reads keys under [General] in an INI file as top-level keys.
        file.write("[General]\n" + ini.toUtf8() + "\n");
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        const AlarmClipSettings s = AlarmClipSettings::load(settings);
        // QString::arg with a double prints its shortest form, so 10.0 gives "10" and 4.5 gives
        // "4.5", as the expected strings are written.
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                     .arg(int(s.enabled))
                     .arg(s.preSeconds)
                     .arg(s.bufferMiB)
                     .arg(s.postSeconds)
                     .arg(s.maxMinutes)
                     .arg(s.keepGiB)
                     .arg(s.keepDays),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestAlarmClipPlan)
#include "tst_alarmclipplan.moc"
