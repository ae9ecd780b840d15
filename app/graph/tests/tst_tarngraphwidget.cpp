/*
 * Tests TarnGraphWidget by driving a real, shown widget the way the application and the operator
 * would. init() gives each test a fresh 800×600 graph, and cleanup() destroys it, so nothing
 * carries over between tests. The tests add series, feed samples with appendValue and end each one
 * with nextX, and change the X and Y ranges. They also send mouse and wheel events to the
 * viewport, then check the axes, point counts, selection and hover state, and painted pixels. The
 * helpers map data values to viewport pixels through the chart and scene, so events land on chosen
 * samples.
 */
#include "TarnGraphWidget.h"
#include "TarnLineSeries.h"

#include <QtCharts/QValueAxis>
#include <QtTest>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

using namespace QtCharts;

// Each private slot is one QtTest case; a slot named with _data supplies the rows for the case of
// the same name.
class TarnGraphWidgetTest : public QObject
{
    Q_OBJECT

private:
    // Owned here so that cleanup() can delete the widget deterministically before the next init()
    // builds another.
    std::unique_ptr<TarnGraphWidget> graph;

    // One tick: value base + i for series i, then the end of the sample.
    void tick(double base = 20)
    {
        // The series count is read from the chart, so every series added so far gets exactly one
        // value per tick; with three series and base 20 they get 20, 21 and 22.
        const int n = graph->chart()->series().size();
        for (int i = 0; i < n; ++i)
            QVERIFY(graph->appendValue(i, base + i));
        // Ends the sample, so the next values go to the next X.
        graph->nextX();
    }
    void addSeries(int n)
    {
        for (int i = 0; i < n; ++i)
            QVERIFY(graph->addSeries(QString("S%1").arg(i)));
    }
    // The min/max pairs let one QCOMPARE check both ends of an axis and print both on failure.
    QPair<double, double> viewAxis() const { return {graph->axisXView()->min(), graph->axisXView()->max()}; }
    QPair<double, double> fullAxis() const { return {graph->xRange().fullMin(), graph->xRange().fullMax()}; }
    QPair<double, double> yAxis() const { return {graph->axisYValues()->min(), graph->axisYValues()->max()}; }

    // Viewport position of a value, and the value at a viewport position.
    QPoint posOf(const QPointF &value, TarnLineSeries *series) const
    {
        QChart *chart = graph->chart();
        // Chains value → chart item position → scene → viewport, because the events below go to
        // the viewport and need coordinates local to it; valueAt runs the same chain backwards.
        return graph->mapFromScene(chart->mapToScene(chart->mapToPosition(value, series)));
    }
    QPointF valueAt(const QPoint &pos, TarnLineSeries *series) const
    {
        QChart *chart = graph->chart();
        return chart->mapToValue(chart->mapFromScene(graph->mapToScene(pos)), series);
    }
    void move(const QPoint &pos, Qt::MouseButtons buttons)
    {
        // A move event has no triggering button, so only the held-buttons mask carries the drag
        // state.
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(graph->viewport(), &event);
    }
    void button(QEvent::Type type, const QPoint &pos, Qt::MouseButton which)
    {
        // On release the button is no longer held, so the mask is empty; for press and
        // double-click it holds just that button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(which);
        QMouseEvent event(type, pos, which, held, Qt::NoModifier);
        QApplication::sendEvent(graph->viewport(), &event);
    }
    void wheel(const QPoint &pos, int delta)
    {
        // One notch is 120 units of vertical angle delta; pixel delta stays empty, so the widget
        // sees angle delta only.
        QWheelEvent event(QPointF(pos), QPointF(graph->viewport()->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(graph->viewport(), &event);
    }
    // Points 0 … count-1 on every series, the view showing them all, Y fixed.
    void plotRamp(int series, int count)
    {
        // Sample i gives series j the value i * 0.5 + j, so with count 100 series 0 runs from 0 to
        // 49.5 and series 1 from 1 to 50.5.
        addSeries(series);
        graph->setXRangeFull(count);
        for (int i = 0; i < count; ++i)
            tick(i * 0.5);
        // The Y range is fixed at 0..100 so mouse and wheel tests start from known axes rather
        // than a fitted range.
        graph->setXRangeView(0, count);
        graph->setYRange(0, 100);
    }

private slots:
    void init()
    {
        graph = std::make_unique<TarnGraphWidget>();
        graph->resize(800, 600);
        graph->show();
        // Position mapping and pixel grabs need a laid-out plot area, which exists only once the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
    }
    void cleanup() { graph.reset(); }

    void startsWithFiveHundredSamples()
    {
        // A range of 500 samples ends at X 499, because the axis runs from offset to offset +
        // count - 1.
        QCOMPARE(fullAxis(), qMakePair(0.0, 499.0));
        QCOMPARE(viewAxis(), qMakePair(0.0, 499.0));
        int offset = -1, count = -1;
        graph->getXRangeView(&offset, &count);
        QCOMPARE(offset, 0);
        QCOMPARE(count, 500);
        // Animation is checked off, since the axis checks below read values straight after each
        // call.
        QCOMPARE(graph->chart()->animationOptions(), QChart::NoAnimation);
        QCOMPARE(graph->chart()->legend()->alignment(), Qt::AlignRight);
    }

    void seriesNamesAreUnique()
    {
        QVERIFY(graph->addSeries("Center"));
        // The second add with the same name is refused, and the chart still holds a single series.
        QVERIFY(!graph->addSeries("Center"));
        QCOMPARE(graph->chart()->series().size(), 1);
        TarnLineSeries *series = graph->findSeries("Center");
        QVERIFY(series);
        QVERIFY(series->useOpenGL());
        QCOMPARE(series->pen().width(), 1);
        QCOMPARE(series->attachedAxes().size(), 2);
        // The lookup is case-sensitive.
        QVERIFY(!graph->findSeries("center"));
    }

    void appendValueChecksTheIndex()
    {
        addSeries(26);
        // With 26 series the valid indices are 0..25; before any nextX the point lands at X 0.
        QVERIFY(graph->appendValue(25, 1.5));
        QVERIFY(!graph->appendValue(26, 1.5));
        QVERIFY(!graph->appendValue(-1, 1.5));
        int points = 0;
        for (QAbstractSeries *series : graph->chart()->series())
            points += static_cast<TarnLineSeries *>(series)->count();
        // The two rejected indices add nothing to any series.
        QCOMPARE(points, 1);
        QCOMPARE(graph->findSeries("S25")->at(0), QPointF(0, 1.5));
        QCOMPARE(graph->findSeries("S25")->appendedCount(), 1);
    }

    void viewIsClampedIntoTheFullRange_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("wantOffset");
        QTest::addColumn<int>("wantCount");
        // With a full range of 1000: an offset of 700 is pulled back to 600 so the view still
        // holds 400 samples and ends at 999; a count of 0 widens to the whole range; a count of
        // 2000 is cut to 1000.
        QTest::newRow("past the end") << 700 << 400 << 600 << 400;
        QTest::newRow("empty") << 0 << 0 << 0 << 1000;
        QTest::newRow("too wide") << 0 << 2000 << 0 << 1000;
    }
    void viewIsClampedIntoTheFullRange()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(int, wantOffset);
        QFETCH(int, wantCount);
        graph->setXRangeFull(1000);
        graph->setXRangeView(offset, count);
        int gotOffset = -1, gotCount = -1;
        graph->getXRangeView(&gotOffset, &gotCount);
        QCOMPARE(gotOffset, wantOffset);
        QCOMPARE(gotCount, wantCount);
        // For the first row the axis is expected to show 600..999.
        QCOMPARE(viewAxis(), qMakePair(double(wantOffset), double(wantOffset + wantCount - 1)));
    }

    void axesSlideThenJumpByAQuarterView()
    {
        addSeries(3);
        // With the default 500-sample range, 499 samples fill X 0..498 and the axis still shows
        // 0..499.
        for (int n = 1; n <= 499; ++n)
            tick();
        QCOMPARE(viewAxis(), qMakePair(0.0, 499.0));
        // The axis moves forward by one sample here, to 1..500.
        tick();   // 500th: values at X 0 … 499
        QCOMPARE(fullAxis(), qMakePair(1.0, 500.0));
        QCOMPARE(viewAxis(), qMakePair(1.0, 500.0));
        tick();   // 501st: 501 values per series
        // From here the axis jumps by a quarter of the 500-sample range, 125 samples, instead of
        // sliding by one.
        QCOMPARE(fullAxis(), qMakePair(126.0, 625.0));
        QCOMPARE(viewAxis(), qMakePair(126.0, 625.0));
        for (const char *name : {"S0", "S1", "S2"})
            QCOMPARE(graph->findSeries(name)->appendedCount(), 376);
        // Between jumps the axis stays put while new samples fill the space left by the last jump.
        for (int n = 502; n <= 625; ++n) {
            tick();
            QCOMPARE(viewAxis(), qMakePair(126.0, 625.0));
        }
        tick();   // 626th
        // The 626th sample passes 625 and triggers the next 125-sample jump.
        QCOMPARE(fullAxis(), qMakePair(251.0, 750.0));
        QCOMPARE(viewAxis(), qMakePair(251.0, 750.0));
        // Nothing is trimmed below four full ranges.
        QCOMPARE(graph->findSeries("S0")->count(), 626);
    }

    void oldPointsAreTrimmedInBlocks()
    {
        addSeries(2);
        // A range of 100 means a quarter of 25, and a trim limit of four ranges, 400 points.
        graph->setXRangeFull(100);   // jumps every 25 samples from the 101st on
        int trims = 0;
        for (int n = 1; n <= 700; ++n) {
            const int before = graph->findSeries("S0")->count();
            tick();
            const int after = graph->findSeries("S0")->count();
            // The count may pass 400 by less than one jump's worth before a jump trims it.
            QVERIFY2(after <= 400 + 25, qPrintable(QString("%1 points after tick %2").arg(after).arg(n)));
            if (after < before) {
                ++trims;
                // A trim keeps the newest 201 points; for example at tick 401 the 401 points at X
                // 0..400 become X 200..400.
                QCOMPARE(after, 201);
                QCOMPARE(graph->findSeries("S1")->count(), 201);
                // The newest points stay.
                QCOMPARE(graph->findSeries("S0")->at(200).x(), double(n - 1));
            }
            if (n == 401) {
                QCOMPARE(after, 201);
                QCOMPARE(graph->findSeries("S0")->at(0).x(), 200.0);
            }
        }
        // Trims happen only at 401 and 601, the jumps at which more than 400 points are held.
        QCOMPARE(trims, 2);   // at 401 and 601: each time past 400 points at a jump
    }

    void automaticYRangeIsSeededOnceAndWidens()
    {
        addSeries(2);
        graph->setAutoYRange(true);
        // The first value seeds the range as [value, value + 0.001], so the axis never has zero
        // height.
        graph->appendValue(0, 20.5);
        QCOMPARE(yAxis().first, 20.5);
        QCOMPARE(yAxis().second, 20.501);
        graph->appendValue(1, 19.0);
        graph->appendValue(0, 25.0);
        // Later values only widen the range: 19 lowers the minimum and 25 raises the maximum.
        QCOMPARE(yAxis(), qMakePair(19.0, 25.0));
        graph->nextX();
        // 22 lies inside 19..25, so the range is unchanged.
        graph->appendValue(1, 22.0);   // another series does not seed again
        QCOMPARE(yAxis(), qMakePair(19.0, 25.0));
    }

    void switchingTheAutomaticRangeOnFitsAllPoints()
    {
        addSeries(3);
        graph->setYRange(0, 1);
        // The values lie outside the fixed 0..1 range, and the fixed range ignores them.
        graph->appendValue(0, 5);
        graph->appendValue(1, -3);
        graph->appendValue(2, 40);
        graph->setSeriesVisible("S2", false);   // hidden series count too
        QCOMPARE(yAxis(), qMakePair(0.0, 1.0));
        graph->setAutoYRange(true);
        // Turning automatic mode on rescans every stored point, hidden series included, and fits
        // -3..40.
        QCOMPARE(yAxis(), qMakePair(-3.0, 40.0));
        QVERIFY(!graph->findSeries("S2")->isVisible());
        // An unknown name changes nothing and does not fail.
        graph->setSeriesVisible("nope", false);   // ignored
    }

    void wheelZoomsYAroundTheCursor_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("span");
        // Each notch scales the Y span by 1.2: outward 100 becomes 120, inward 100 becomes 100 /
        // 1.2 ≈ 83.33.
        QTest::newRow("out") << -120 << 120.0;
        QTest::newRow("in") << 120 << 100 / 1.2;
    }
    void wheelZoomsYAroundTheCursor()
    {
        QFETCH(int, delta);
        QFETCH(double, span);
        plotRamp(1, 100);
        TarnLineSeries *series = graph->findSeries("S0");
        const QPoint pos = posOf(QPointF(50, 50), series);
        const double y = valueAt(pos, series).y();
        const auto xBefore = viewAxis();
        // Pixel rounding in posOf keeps the cursor's value within one unit of 50.
        QVERIFY(qAbs(y - 50) < 1);
        wheel(pos, delta);
        const auto range = yAxis();
        QVERIFY(qFuzzyCompare(range.second - range.first, span));
        // The value under the cursor stays where it was ((-10, 110) and
        // (8.33, 91.67) for a cursor exactly at 50).
        QVERIFY(qAbs((y - range.first) / (range.second - range.first) - (y / 100)) < 1e-9);
        QVERIFY(qAbs(valueAt(pos, series).y() - y) < 1e-6);
        // The wheel zooms Y only.
        QCOMPARE(viewAxis(), xBefore);   // X is not zoomed

        // With the automatic Y range on, the wheel is ignored and the fitted range stays.
        graph->setAutoYRange(true);
        const auto fitted = yAxis();
        wheel(pos, delta);
        QCOMPARE(yAxis(), fitted);
    }

    void hoverMarksTheNearestPointOfTheSelectedSeries()
    {
        plotRamp(2, 100);
        TarnLineSeries *s1 = graph->findSeries("S1");
        move(posOf(QPointF(30, 40), s1), Qt::NoButton);
        // Hover marking needs a selected series; moving over a point without one leaves the marker
        // off.
        QVERIFY(!graph->hoverActive());   // nothing selected, no marker

        graph->selectSeries("S1");
        QCOMPARE(graph->selectedSeries(), s1);
        // Selecting widens that series' pen to 2 and leaves the others at 1.
        QCOMPARE(s1->pen().width(), 2);
        QCOMPARE(graph->findSeries("S0")->pen().width(), 1);
        move(posOf(QPointF(30.2, 40), s1), Qt::NoButton);
        QVERIFY(graph->hoverActive());
        // A cursor at X 30.2 marks the nearest stored sample, X 30, not an interpolated point.
        QCOMPARE(graph->hoverPoint(), s1->at(30));

        graph->selectSeries("unknown");   // ignored, marker unchanged
        QCOMPARE(graph->selectedSeries(), s1);
        QVERIFY(graph->hoverActive());

        // The marker is painted: a dot in the series' colour with a white rim.
        const QPoint p = posOf(s1->at(30), s1);
        const QImage image = graph->viewport()->grab().toImage();
        // The grabbed image is in device pixels, so viewport coordinates are scaled by its ratio
        // before the pixel lookup.
        const qreal ratio = image.devicePixelRatio();
        const QColor centre = image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
        // The pixel at the point's centre must be exactly the series colour, so the marker dot is
        // drawn there.
        QCOMPARE(centre.rgb(), s1->color().rgb());

        // A point scrolled out of the viewport switches the marker off at the next paint.
        graph->setYRange(1000, 2000);
        graph->viewport()->repaint();
        QVERIFY(!graph->hoverActive());

        // A right double-click keeps the selection; only a left double-click clears it and
        // restores the pen.
        button(QEvent::MouseButtonDblClick, p, Qt::RightButton);
        QCOMPARE(graph->selectedSeries(), s1);
        button(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        QVERIFY(!graph->selectedSeries());
        QCOMPARE(s1->pen().width(), 1);
    }

    void deselectAllRemovesHighlightAndMarker()
    {
        plotRamp(2, 50);
        graph->selectSeries("S0");
        move(posOf(QPointF(10, 5), graph->findSeries("S0")), Qt::NoButton);
        QVERIFY(graph->hoverActive());
        // deselectAll clears the marker as well as the selection and the highlight.
        graph->deselectAll();
        QVERIFY(!graph->hoverActive());
        QVERIFY(!graph->selectedSeries());
        QCOMPARE(graph->findSeries("S0")->pen().width(), 1);
    }

    void leftDragPansTheContent_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("autoY");
        // The rows check that panning does not depend on a selection, and that the automatic Y
        // range keeps Y still while X pans.
        QTest::newRow("selected series") << true << false;
        QTest::newRow("no selection") << false << false;
        QTest::newRow("automatic Y") << false << true;
    }
    void leftDragPansTheContent()
    {
        QFETCH(bool, select);
        QFETCH(bool, autoY);
        plotRamp(2, 1000);
        graph->setXRangeView(400, 100);
        if (autoY)
            graph->setAutoYRange(true);
        else
            graph->setYRange(0, 100);
        if (select)
            graph->selectSeries("S1");
        const auto yBefore = yAxis();
        TarnLineSeries *s0 = graph->findSeries("S0");
        const QPoint start = posOf(QPointF(450, 50), s0);
        // Going from X 450 to X 430 drags the content 20 samples to the left, so the view moves 20
        // later; from value 50 to 60 is upward on screen, and the Y range moves 10 down.
        const QPoint end = posOf(QPointF(430, 60), s0);   // 20 samples right, 10 down in value... up on screen
        button(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // The first move with the button held only sets the anchor, so the offset is still 400.
        move(start, Qt::LeftButton);   // only records the position
        int offset = -1, count = -1;
        graph->getXRangeView(&offset, &count);
        QCOMPARE(offset, 400);
        move(end, Qt::LeftButton);
        button(QEvent::MouseButtonRelease, end, Qt::LeftButton);
        graph->getXRangeView(&offset, &count);
        QCOMPARE(count, 100);
        // About 20 samples of movement take the offset from 400 to about 420, within one sample
        // for pixel rounding.
        QVERIFY2(qAbs(offset - 420) <= 1, qPrintable(QString::number(offset)));
        const auto yAfter = yAxis();
        if (autoY) {
            QCOMPARE(yAfter, yBefore);
        } else {
            QVERIFY(qFuzzyCompare(yAfter.second - yAfter.first, 100.0));
            // With a fixed Y range the span stays 100 while the range moves to about -10..90.
            QVERIFY2(qAbs(yAfter.first + 10) < 1, qPrintable(QString::number(yAfter.first)));
        }

        // A move without the button ends the drag; the next drag starts afresh.
        move(start, Qt::NoButton);
        // The move without the button ends the drag, so this move only sets a new anchor, and the
        // view does not jump by the start-to-end distance.
        move(end, Qt::LeftButton);
        graph->getXRangeView(&offset, &count);
        QVERIFY(qAbs(offset - 420) <= 1);
    }

    void dragStopsAtTheStartOfTheFullRange()
    {
        plotRamp(1, 1000);
        graph->setXRangeView(5, 100);
        TarnLineSeries *s0 = graph->findSeries("S0");
        // Dragging to the left brings later samples in.
        move(posOf(QPointF(86, 50), s0), Qt::LeftButton);
        // Dragging from X 86 to X 26 moves the view 60 samples later, so the offset goes from 5 to
        // about 65.
        move(posOf(QPointF(26, 50), s0), Qt::LeftButton);
        int offset = -1, count = -1;
        graph->getXRangeView(&offset, &count);
        QVERIFY2(qAbs(offset - 65) <= 1, qPrintable(QString::number(offset)));
        // Dragging right across the whole plot cannot go before the first sample.
        const QRectF plot = graph->chart()->plotArea();
        const int y = int(plot.center().y());
        move(QPoint(int(plot.left()) + 2, y), Qt::LeftButton);
        // A drag across the whole plot width is about 100 samples back from 65, which would go
        // below 0, so the offset stops at 0 and the count stays 100.
        move(QPoint(int(plot.right()) - 2, y), Qt::LeftButton);
        graph->getXRangeView(&offset, &count);
        QCOMPARE(offset, 0);
        QCOMPARE(count, 100);
    }

    void clickOnASeriesReportsTheSample()
    {
        plotRamp(1, 20);
        TarnLineSeries *series = graph->findSeries("S0");
        QSignalSpy clicked(series, &TarnLineSeries::signalClicked);
        QSignalSpy point(series, &TarnLineSeries::signalSelectedPoint);
        // The click X of 11.4 is rounded to sample 11, and the reported point is the stored one,
        // (11, 11 * 0.5), not the click position.
        emit series->clicked(QPointF(11.4, 3));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(point.count(), 1);
        // The stored point is the signal's second argument.
        QCOMPARE(point.at(0).at(1).toPointF(), QPointF(11, 5.5));
        // X 40 is past the 20 stored samples, so no click is reported.
        emit series->clicked(QPointF(40, 3));
        QCOMPARE(clicked.count(), 1);
    }

    void seriesColoursAreInSeriesOrder()
    {
        addSeries(5);
        // The list follows the order in which the series were added.
        const QList<QColor> colours = graph->seriesColors();
        QCOMPARE(colours.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(colours.at(i), graph->findSeries(QString("S%1").arg(i))->color());
        QVERIFY(colours.at(0) != colours.at(1));
        graph->setTitle("Temperature");
        QCOMPARE(graph->chart()->title(), QString("Temperature"));
    }

    // The rows cover a series shown the whole time and one fed while hidden and shown afterwards.
    void seriesAreDrawnOnScreen_data()
    {
        QTest::addColumn<bool>("hiddenWhileFed");
        QTest::newRow("shown throughout") << false;
        QTest::newRow("hidden while fed") << true;
    }
    void seriesAreDrawnOnScreen()
    {
        // The lines go through OpenGL: without a context they would silently
        // vanish, so look for them on the screen. A series fed while hidden
        // must show all its points once shown again.
        QFETCH(bool, hiddenWhileFed);
        addSeries(1);
        TarnLineSeries *series = graph->findSeries("S0");
        // An opaque magenta, 3 pixels wide, stands out from the dark background for the colour
        // test below.
        series->setColor(QColor(255, 0, 255));
        QPen pen = series->pen();
        pen.setWidth(3);
        series->setPen(pen);
        graph->setXRangeFull(100);
        graph->setYRange(0, 100);
        if (hiddenWhileFed) {
            graph->setSeriesVisible("S0", false);
            // Processes events so the hide takes effect before the points arrive.
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 100; ++i) {
            // The first 10 samples are at 20 and the rest at 50, so the line lies along value 50
            // for X 10..99, most of the width.
            graph->appendValue(0, i < 10 ? 20 : 50);
            graph->nextX();
        }
        if (hiddenWhileFed)
            graph->setSeriesVisible("S0", true);
        int magenta = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QCoreApplication::processEvents();
                const QPoint mid = posOf(QPointF(50, 50), series);
                const QPoint global = graph->viewport()->mapToGlobal(QPoint(0, 0));
                // Grabs a 7-pixel strip of the screen centred on value 50 across the viewport
                // width; this is the composed screen image, which holds what was actually drawn.
                const QImage shot = graph->screen()
                                        ->grabWindow(0, global.x(), global.y() + mid.y() - 3,
                                                     graph->viewport()->width(), 7)
                                        .toImage();
                magenta = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        // Channel thresholds allow for antialiasing and blending near the line's
                        // edges.
                        if (c.red() > 200 && c.blue() > 200 && c.green() < 80)
                            ++magenta;
                    }
                // More than a third of the width must be magenta; the surrounding macro retries
                // for up to 10 seconds until painting has happened.
                return magenta > graph->viewport()->width() / 3;
            }(),
            10000);
    }
};

QTEST_MAIN(TarnGraphWidgetTest)
#include "tst_tarngraphwidget.moc"
