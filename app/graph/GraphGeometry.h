#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QVector>

#include <utility>

// Plain arithmetic behind the graph's mouse handling and its hover label.

// Y range after one wheel step at value y: the span grows by 1.2 for a
// negative delta and shrinks by 1.2 otherwise, with y staying where it is on
// screen. An empty or inverted range is returned unchanged.
std::pair<double, double> graphZoomYRange(double min, double max, double y, int delta);

// Index of the point whose x is nearest to x (the first of equals), -1 for
// no points.
int graphNearestPointIndex(const QVector<QPointF> &points, double x);

// Index of the point hit by a click at x: x is rounded to a whole sample and
// the first point closer than half the spacing of the first two points (0.5
// for fewer than two points) is the hit; -1 for none.
int graphClickHitIndex(const QVector<QPointF> &points, double x);

// Anchor and alignment of the hover label for a marker at p in a viewport of
// the given size: the label goes 10 pixels away from the marker, towards the
// middle of the viewport.
struct GraphLabelPlacement
{
    QPointF anchor;
    Qt::Alignment alignment;
};
GraphLabelPlacement graphHoverLabelPlacement(const QPoint &p, const QSize &viewport);

// Rectangle of a label's text (textSize grown by 2 on every side) placed at
// anchor with the given alignment; a null rectangle when the alignment lacks
// a horizontal or a vertical part.
QRectF graphLabelTextRect(const QSizeF &textSize, const QPointF &anchor, Qt::Alignment alignment);
