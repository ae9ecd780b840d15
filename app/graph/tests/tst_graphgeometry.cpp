/*
 * Tests the graph's geometry helpers on plain numbers and points, with no widgets: y-range wheel
 * zoom about the cursor, nearest-sample and click-hit lookup, and where a hover label is anchored
 * and drawn. Each data row pairs inputs with the exact expected output.
 */
#include "GraphGeometry.h"

#include <QtTest>

class GraphGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void wheelZoomKeepsTheValueUnderTheCursor_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("wantMin");
        QTest::addColumn<double>("wantMax");
        // One notch out over 0..100 at 50 grows each side by 1.2: 50 × 1.2 = 60 gives -10..110. A
        // notch in divides by 1.2 instead.
        QTest::newRow("out, middle") << 0.0 << 100.0 << 50.0 << -120 << -10.0 << 110.0;
        QTest::newRow("in, middle") << 0.0 << 100.0 << 50.0 << 120 << 50 - 50 / 1.2 << 50 + 50 / 1.2;
        // A delta of only -15 still zooms out by a full 1.2. With the cursor at the bottom, 20
        // stays put and the top becomes 20 + 10 × 1.2 = 32.
        QTest::newRow("out, at the bottom") << 20.0 << 30.0 << 20.0 << -15 << 20.0 << 32.0;
        // A delta of 1 zooms in a full step too: the 30 below and the 10 above the cursor are each
        // divided by 1.2.
        QTest::newRow("in, three quarters up") << 0.0 << 40.0 << 30.0 << 1 << 30 - 30 / 1.2 << 30 + 10 / 1.2;
    }
    void wheelZoomKeepsTheValueUnderTheCursor()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, y);
        QFETCH(int, delta);
        QFETCH(double, wantMin);
        QFETCH(double, wantMax);
        const auto range = graphZoomYRange(min, max, y, delta);
        QCOMPARE(range.first, wantMin);
        QCOMPARE(range.second, wantMax);
    }

    void wheelZoomLeavesAnEmptyRangeAlone()
    {
        const auto range = graphZoomYRange(5, 5, 5, -120);
        QCOMPARE(range.first, 5.0);
        QCOMPARE(range.second, 5.0);
    }

    void nearestPointTakesTheFirstOfEquals()
    {
        const QVector<QPointF> points{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
        QCOMPARE(graphNearestPointIndex(points, 1.4), 1);
        // A tie at 1.5 goes to the lower index. An x beyond either end gives the first or last
        // point, and no points give -1.
        QCOMPARE(graphNearestPointIndex(points, 1.5), 1);
        QCOMPARE(graphNearestPointIndex(points, 1.6), 2);
        QCOMPARE(graphNearestPointIndex(points, -100), 0);
        QCOMPARE(graphNearestPointIndex(points, 100), 3);
        QCOMPARE(graphNearestPointIndex({}, 1), -1);
    }

    void clickHitsTheSampleUnderTheCursor_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("hit");
        const QVector<QPointF> line{{10, 1}, {11, 2}, {12, 3}};
        QTest::newRow("rounds down") << line << 11.4 << 1;
        // Unlike graphNearestPointIndex, a tie here goes to the higher sample, and a click far
        // from the line (20 against 10..12) hits nothing.
        QTest::newRow("rounds up") << line << 11.5 << 2;
        QTest::newRow("outside") << line << 20.0 << -1;
        QTest::newRow("single point") << QVector<QPointF>{{3, 1}} << 2.6 << 0;
        QTest::newRow("no points") << QVector<QPointF>{} << 0.0 << -1;
        QTest::newRow("wide spacing") << QVector<QPointF>{{0, 0}, {4, 0}, {8, 0}} << 5.2 << 1;
    }
    void clickHitsTheSampleUnderTheCursor()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(double, x);
        QFETCH(int, hit);
        QCOMPARE(graphClickHitIndex(points, x), hit);
    }

    void labelGoesTowardsTheMiddle_data()
    {
        QTest::addColumn<QPoint>("p");
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<int>("alignment");
        // In a 201 × 101 viewport the anchor sits 10 pixels from the cursor towards the middle,
        // aligned so the label grows that way. For example, (20, 10) gives (30, 20), aligned left
        // and top.
        QTest::newRow("top left") << QPoint(20, 10) << QPointF(30, 20) << int(Qt::AlignLeft | Qt::AlignTop);
        QTest::newRow("bottom right") << QPoint(150, 80) << QPointF(140, 70) << int(Qt::AlignRight | Qt::AlignBottom);
        // A cursor exactly on the halves counts as top-left; one pixel past flips both directions.
        QTest::newRow("on the halves") << QPoint(100, 50) << QPointF(110, 60) << int(Qt::AlignLeft | Qt::AlignTop);
        QTest::newRow("past the halves") << QPoint(101, 51) << QPointF(91, 41) << int(Qt::AlignRight | Qt::AlignBottom);
    }
    void labelGoesTowardsTheMiddle()
    {
        QFETCH(QPoint, p);
        QFETCH(QPointF, anchor);
        QFETCH(int, alignment);
        const GraphLabelPlacement placement = graphHoverLabelPlacement(p, QSize(201, 101));
        QCOMPARE(placement.anchor, anchor);
        QCOMPARE(int(placement.alignment), alignment);
    }

    void labelRectFollowsTheAlignment_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QRectF>("rect");
        // The 60 × 20 text gets a 2-pixel margin, making 64 × 24. Right-bottom puts it left of and
        // above (100, 100), at (40, 80); centred puts it at (70, 90).
        QTest::newRow("right bottom") << int(Qt::AlignRight | Qt::AlignBottom) << QRectF(40 - 2, 80 - 2, 64, 24);
        QTest::newRow("left top") << int(Qt::AlignLeft | Qt::AlignTop) << QRectF(100 - 2, 100 - 2, 64, 24);
        QTest::newRow("centred") << int(Qt::AlignCenter) << QRectF(70 - 2, 90 - 2, 64, 24);
        // An alignment lacking its horizontal or vertical part gives an empty rectangle.
        QTest::newRow("no vertical part") << int(Qt::AlignLeft) << QRectF();
        QTest::newRow("no horizontal part") << int(Qt::AlignTop) << QRectF();
    }
    void labelRectFollowsTheAlignment()
    {
        QFETCH(int, alignment);
        QFETCH(QRectF, rect);
        QCOMPARE(graphLabelTextRect(QSizeF(60, 20), QPointF(100, 100), Qt::Alignment(alignment)), rect);
    }
};

QTEST_APPLESS_MAIN(GraphGeometryTest)
#include "tst_graphgeometry.moc"
