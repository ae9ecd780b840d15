/*
 * Tests GraphXRange's x bookkeeping: a full range of rangeFull samples and a view window inside
 * it, the jump that shifts both once a series outgrows the full range, point trimming, and
 * following the sample counter and the newest sample. withFull gives each case a full range fitted
 * from 0.
 */
#include "GraphXRange.h"

#include <QtTest>

class GraphXRangeTest : public QObject
{
    Q_OBJECT

private:
    static GraphXRange withFull(int full)
    {
        GraphXRange range;
        range.setRangeFull(full);
        range.fitFullToCount();
        return range;
    }

private slots:
    void fitsTheFullRangeFromItsMinimum()
    {
        const GraphXRange range = withFull(500);
        QCOMPARE(range.fullMin(), 0.0);
        // Fitting a width of 500 gives 0..499, with the view covering all of it.
        QCOMPARE(range.fullMax(), 499.0);
        QCOMPARE(range.viewOffset(), 0);
        QCOMPARE(range.viewCount(), 500);
        QCOMPARE(range.viewMin(), 0.0);
        QCOMPARE(range.viewMax(), 499.0);
    }

    void clampsTheView_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("wantOffset");
        QTest::addColumn<int>("wantCount");
        // Against a full range of 1000, a view past the end (700 + 400) slides left to 600. A
        // zero, negative or too-wide count shows all 1000 from offset 0.
        QTest::newRow("past the end moves left") << 700 << 400 << 600 << 400;
        QTest::newRow("empty shows all") << 0 << 0 << 0 << 1000;
        QTest::newRow("too wide shows all") << 0 << 2000 << 0 << 1000;
        QTest::newRow("inside stays") << 300 << 500 << 300 << 500;
        QTest::newRow("exactly to the end") << 900 << 100 << 900 << 100;
        QTest::newRow("negative offset starts at 0") << -5 << 100 << 0 << 100;
        QTest::newRow("negative count shows all") << 10 << -3 << 0 << 1000;
    }
    void clampsTheView()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(int, wantOffset);
        QFETCH(int, wantCount);
        GraphXRange range = withFull(1000);
        range.setView(offset, count);
        QCOMPARE(range.viewOffset(), wantOffset);
        QCOMPARE(range.viewCount(), wantCount);
        // viewMin is fullMin plus the offset, and viewMax is viewMin plus count minus 1.
        QCOMPARE(range.viewMin(), range.fullMin() + wantOffset);
        QCOMPARE(range.viewMax(), range.viewMin() + wantCount - 1);
    }

    void keepsAQuarterViewLessThanTheFullRange_data()
    {
        QTest::addColumn<int>("full");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("keep");
        // The keep is the full width less a quarter of the view, truncated: 18000 - 250 = 17750,
        // and 1000 - 2.5 = 997.5 gives 997.
        QTest::newRow("dialog defaults") << 18000 << 1000 << 17750;
        QTest::newRow("whole range in view") << 500 << 500 << 375;
        QTest::newRow("quarter truncated") << 1000 << 10 << 997;
    }
    void keepsAQuarterViewLessThanTheFullRange()
    {
        QFETCH(int, full);
        QFETCH(int, view);
        QFETCH(int, keep);
        GraphXRange range = withFull(full);
        range.setView(0, view);
        QCOMPARE(range.keepCount(), keep);
        // A series one past the full range is rebased to keep + 1 points after a jump, while a
        // count of keep is left alone.
        QCOMPARE(range.appendedAfterJump(full + 1), keep + 1);
        QCOMPARE(range.appendedAfterJump(keep), keep);
    }

    void keepStaysPositiveRightAfterTheFullRangeShrinks()
    {
        // The view count is still the old, wider one until the view is set again.
        GraphXRange range = withFull(18000);
        range.setView(0, 18000);
        range.setRangeFull(50);
        // With the stale view wider than the new full range of 50, the keep stays positive at 37,
        // so the jump moves fullMin by 50 - 37 = 13.
        QCOMPARE(range.keepCount(), 37);
        QVERIFY(range.jumpDue(51));
        const double before = range.fullMin();
        range.jump();
        QCOMPARE(range.fullMin(), before + 13);
    }

    void jumpMovesBothRangesTogether()
    {
        GraphXRange range = withFull(500);
        range.setView(100, 200);
        // A jump is due only once a series holds more points than the full range of 500.
        QVERIFY(!range.jumpDue(500));
        QVERIFY(range.jumpDue(501));
        range.jump();   // keep 450, shift 50
        QCOMPARE(range.fullMin(), 50.0);
        QCOMPARE(range.fullMax(), 549.0);
        QCOMPARE(range.viewMin(), 150.0);
        QCOMPARE(range.viewMax(), 349.0);
        QCOMPARE(range.viewOffset(), 100);
    }

    void trimsInBlocksOnlyPastFourFullRanges_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("trim");
        // With a full range of 500, trimming starts only above 2000 points, and both trimming rows
        // leave 1001 points (2001 - 1000 and 2600 - 1599).
        QTest::newRow("below") << 1500 << 0;
        QTest::newRow("at four ranges") << 2000 << 0;
        QTest::newRow("just past") << 2001 << 1000;
        QTest::newRow("well past") << 2600 << 1599;
    }
    void trimsInBlocksOnlyPastFourFullRanges()
    {
        QFETCH(int, points);
        QFETCH(int, trim);
        const GraphXRange range = withFull(500);
        QCOMPARE(range.pointsToTrim(points), trim);
    }

    void fullRangeFollowsTheCounter()
    {
        GraphXRange range = withFull(500);
        for (int i = 0; i < 499; ++i) {
            range.advance();
            QVERIFY(!range.followCounter());
        }
        // The 500th advance takes the counter past fullMax 499, so followCounter moves the full
        // range and the view by one.
        range.advance();   // counter 500
        QVERIFY(range.followCounter());
        QCOMPARE(range.fullMin(), 1.0);
        QCOMPARE(range.fullMax(), 500.0);
        QCOMPARE(range.viewMin(), 1.0);
        QCOMPARE(range.viewMax(), 500.0);
    }

    void fullRangeComesBackToACounterItHasPassed()
    {
        // A jump computed for a shrinking range can move the full range past
        // the counter; the next sample brings it back.
        GraphXRange range = withFull(100);
        for (int i = 0; i < 10; ++i)
            range.advance();
        // With the view as wide as the full range of 100, each jump shifts by 25, so five jumps
        // put fullMin at 125.
        range.jump();
        range.jump();
        range.jump();
        range.jump();
        range.jump();   // min 125 > counter 10
        QVERIFY(range.followCounter());
        QCOMPARE(range.fullMin(), 10.0);
        QCOMPARE(range.fullMax(), 109.0);
    }

    // Following: the window keeps its width and ends at the newest sample
    // (the one before the counter), through the full range's jumps.
    void followNewestKeepsTheWidth_data()
    {
        QTest::addColumn<int>("full");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("wantMin");
        QTest::addColumn<double>("wantMax");
        QTest::newRow("no sample yet") << 18000 << 1000 << 0 << 0.0 << 999.0;
        QTest::newRow("fewer than the window") << 18000 << 1000 << 600 << 0.0 << 999.0;
        QTest::newRow("exactly the window") << 18000 << 1000 << 1000 << 0.0 << 999.0;
        QTest::newRow("one past the window") << 18000 << 1000 << 1001 << 1.0 << 1000.0;
        QTest::newRow("well past it") << 18000 << 1000 << 5000 << 4000.0 << 4999.0;
        // With a full range of 200, the 777 samples pass several jumps, yet the window of 50 still
        // ends at sample 776.
        QTest::newRow("past a jump") << 200 << 50 << 777 << 727.0 << 776.0;
    }
    void followNewestKeepsTheWidth()
    {
        QFETCH(int, full);
        QFETCH(int, view);
        QFETCH(int, samples);
        QFETCH(double, wantMin);
        QFETCH(double, wantMax);
        GraphXRange range = withFull(full);
        range.setView(0, view);
        // One series fed the way the graph feeds it.
        int appended = 0;
        for (int i = 0; i < samples; ++i) {
            ++appended;
            range.advance();
            // The loop feeds the range as the graph does: count the sample, advance, jump and
            // rebase the count when due, then follow the counter and the newest sample.
            if (range.jumpDue(appended)) {
                range.jump();
                appended = range.appendedAfterJump(appended);
            }
            range.followCounter();
            range.followNewest();
        }
        // This last call also covers the row with no samples.
        range.followNewest();
        QCOMPARE(range.viewCount(), view);
        QCOMPARE(range.viewMin(), wantMin);
        QCOMPARE(range.viewMax(), wantMax);
        QVERIFY(range.viewMin() >= range.fullMin());
        QVERIFY(range.viewMax() <= range.fullMax());
    }

    void followNewestReportsAMove()
    {
        GraphXRange range = withFull(100);
        range.setView(0, 10);
        for (int i = 0; i < 10; ++i)
            range.advance();
        // followNewest returns true only when it moved the view: the 11th sample shifts the offset
        // to 1, and a repeat call has nothing to move.
        QVERIFY(!range.followNewest());   // samples 0 ... 9 are the window already
        range.advance();
        QVERIFY(range.followNewest());
        QCOMPARE(range.viewOffset(), 1);
        QVERIFY(!range.followNewest());
    }

    void fullRangeIsAtLeastOneSample()
    {
        GraphXRange range = withFull(0);
        // A width of 0 is raised to one sample, whose min and max coincide.
        QCOMPARE(range.rangeFull(), 1);
        QCOMPARE(range.fullMax(), range.fullMin());
        QCOMPARE(range.viewCount(), 1);
    }
};

QTEST_APPLESS_MAIN(GraphXRangeTest)
#include "tst_graphxrange.moc"
