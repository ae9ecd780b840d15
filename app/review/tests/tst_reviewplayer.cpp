// The Review window's arithmetic: seeking lands on the picture whose stamp
// is nearest, playing shows the picture whose time has come, and the chart's
// X (the track's line number) and the clip's time convert both ways.
#include "ReviewPlayer.h"

#include <QtTest>

namespace {

// Pictures 1/32 s apart (exact in binary, so ties are ties), starting at
// 2.0 s (a clip's file starts where its first packet was), one missing.
const QVector<double> Frames = {2.0, 2.03125, 2.0625, 2.09375, 2.125, 2.1875, 2.21875};
// Status frames on the same clock, not in step with the pictures.
const QVector<double> Track = {1.99, 2.02, 2.05, 2.09, 2.12, 2.15, 2.18, 2.21, 2.24};

} // namespace

class TestReviewPlayer : public QObject
{
    Q_OBJECT

private slots:
    void nearestFrame_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("frame");
        QTest::newRow("before the first") << 0.0 << 0;
        QTest::newRow("on a stamp") << 2.09375 << 3;
        QTest::newRow("nearer the later") << 2.05 << 2;
        QTest::newRow("nearer the earlier") << 2.04 << 1;
        QTest::newRow("a tie goes to the earlier") << 2.15625 << 4;
        QTest::newRow("in the gap, nearer the later") << 2.17 << 5;
        QTest::newRow("after the last") << 99.0 << 6;
    }

    void nearestFrame()
    {
        QFETCH(double, seconds);
        QFETCH(int, frame);
        ReviewPlayer p;
        p.setFrames(Frames);
        QCOMPARE(p.nearestFrame(seconds), frame);
    }

    void playing_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("frame");
        QTest::newRow("at once") << 2 << 0.0 << 2;
        QTest::newRow("not yet the next") << 2 << 0.03 << 2;
        QTest::newRow("the next one's time") << 2 << 0.03125 << 3;
        QTest::newRow("the gap holds the last picture") << 4 << 0.05 << 4;
        QTest::newRow("past the end stays on the last") << 0 << 10.0 << 6;
        QTest::newRow("no going back") << 3 << -1.0 << 3;
    }

    void playing()
    {
        QFETCH(int, start);
        QFETCH(double, elapsed);
        QFETCH(int, frame);
        ReviewPlayer p;
        p.setFrames(Frames);
        QCOMPARE(p.playedFrame(start, elapsed), frame);
    }

    void chart_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("x");
        QTest::newRow("before the track: its first line") << 1.0 << 0.0;
        QTest::newRow("on a line") << 2.09 << 3.0;
        QTest::newRow("between lines") << 2.03 << 1 + 1.0 / 3.0;
        QTest::newRow("after the track: its last line") << 3.0 << 8.0;
    }

    void chart()
    {
        QFETCH(double, seconds);
        QFETCH(double, x);
        ReviewPlayer p;
        p.setFrames(Frames);
        p.setTrack(Track);
        QVERIFY2(qAbs(p.chartX(seconds) - x) < 1e-9, qPrintable(QString::number(p.chartX(seconds), 'g', 12)));
        if (seconds >= Track.first() && seconds <= Track.last())
            QVERIFY(qAbs(p.secondsAtChartX(x) - seconds) < 1e-9);
    }

    // A click on the chart seeks to the picture nearest to the time under
    // the click, whatever line is nearest.
    void clickOnTheChart_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("line");
        QTest::newRow("line 0 (1.99 s)") << 0.0 << 0 << 0;
        QTest::newRow("line 2 (2.05 s)") << 2.0 << 2 << 2;
        QTest::newRow("line 5 (2.15 s), nearer the earlier picture") << 5.0 << 4 << 5;
        QTest::newRow("a quarter past line 6 (2.1875 s)") << 6.25 << 5 << 6;
        QTest::newRow("past the end") << 40.0 << 6 << 8;
        QTest::newRow("left of the chart") << -3.0 << 0 << 0;
    }

    void clickOnTheChart()
    {
        QFETCH(double, x);
        QFETCH(int, frame);
        QFETCH(int, line);
        ReviewPlayer p;
        p.setFrames(Frames);
        p.setTrack(Track);
        QCOMPARE(p.frameForChartX(x), frame);
        QCOMPARE(p.nearestLine(p.secondsAtChartX(x)), line);
    }

    // Around a break in the stream the track's times overlap: the nearest
    // line is still found, and the chart's X is a line's.
    void aTrackThatGoesBack()
    {
        ReviewPlayer p;
        p.setFrames(Frames);
        p.setTrack({2.0, 2.1, 2.2, 2.3, 2.15, 2.25, 2.35});
        QCOMPARE(p.nearestLine(2.16), 4);
        QCOMPARE(p.nearestLine(2.31), 3);
        QCOMPARE(p.nearestLine(2.34), 6);
        QCOMPARE(p.chartX(2.16), 4.0);
        QCOMPARE(p.frameForChartX(4.0), p.nearestFrame(2.15));
    }

    void nothingLoaded()
    {
        ReviewPlayer p;
        QCOMPARE(p.nearestFrame(1.0), -1);
        QCOMPARE(p.frameAt(1.0), -1);
        QCOMPARE(p.nearestLine(1.0), -1);
        QCOMPARE(p.chartX(1.0), 0.0);
        QCOMPARE(p.secondsAtChartX(3.0), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestReviewPlayer)
#include "tst_reviewplayer.moc"
