/*
 * Helpers for the graph that work only on their arguments and keep no state. The widget calls them
 * for wheel zoom on Y, for snapping the hover marker to the nearest sample, and for placing the
 * hover label and its text box. The click-hit helper rounds x to a whole sample before it
 * compares.
 */
#include "GraphGeometry.h"

#include <cmath>

std::pair<double, double> graphZoomYRange(double min, double max, double y, int delta)
{
    const double span = max - min;
    // The negated test also returns NaN spans unchanged.
    if (!(span > 0))
        return {min, max};
    const double f = (y - min) / span;
    const double newSpan = delta < 0 ? span * 1.2 : span / 1.2;
    // Example: range 0..10, y 5, positive delta: f 0.5, new span 10/1.2 ≈ 8.33, result ≈
    // 0.83..9.17.
    return {y - f * newSpan, y + (1 - f) * newSpan};
}

int graphNearestPointIndex(const QVector<QPointF> &points, double x)
{
    if (points.isEmpty())
        return -1;
    int best = 0;
    double bestDistance = std::abs(points.at(0).x() - x);
    for (int i = 1; i < points.size(); ++i) {
        const double d = std::abs(points.at(i).x() - x);
        // The strict < keeps the first of equally near points.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int graphClickHitIndex(const QVector<QPointF> &points, double x)
{
    // The spacing of the first two points is used as the spacing for all points. Example: points
    // at x 10 and 12 give half 1; a click at 10.4 rounds to 10 and hits index 0, while a click at
    // 10.6 rounds to 11 and hits nothing.
    const double half = points.size() < 2 ? 0.5 : std::abs(points.at(1).x() - points.at(0).x()) * 0.5;
    const double rx = std::floor(x + 0.5);
    for (int i = 0; i < points.size(); ++i) {
        if (std::abs(points.at(i).x() - rx) < half)
            return i;
    }
    return -1;
}

GraphLabelPlacement graphHoverLabelPlacement(const QPoint &p, const QSize &viewport)
{
    const int w = viewport.width() / 2;
    const int h = viewport.height() / 2;
    GraphLabelPlacement placement;
    Qt::Alignment horizontal;
    Qt::Alignment vertical;
    // A marker exactly on the middle counts as the left or top half.
    if (p.x() > w) {
        placement.anchor.setX(p.x() - 10);
        horizontal = Qt::AlignRight;
    } else {
        placement.anchor.setX(p.x() + 10);
        horizontal = Qt::AlignLeft;
    }
    if (p.y() > h) {
        placement.anchor.setY(p.y() - 10);
        vertical = Qt::AlignBottom;
    } else {
        placement.anchor.setY(p.y() + 10);
        vertical = Qt::AlignTop;
    }
    placement.alignment = horizontal | vertical;
    return placement;
}

QRectF graphLabelTextRect(const QSizeF &textSize, const QPointF &anchor, Qt::Alignment alignment)
{
    const double bw = textSize.width();
    const double bh = textSize.height();
    double x;
    double y;
    // Centre is checked first, so it wins over Left or Right when both flags are set.
    if (alignment & Qt::AlignHCenter)
        x = anchor.x() - bw / 2;
    else if (alignment & Qt::AlignRight)
        x = anchor.x() - bw;
    else if (alignment & Qt::AlignLeft)
        x = anchor.x();
    else
        return QRectF();
    if (alignment & Qt::AlignVCenter)
        y = anchor.y() - bh / 2;
    else if (alignment & Qt::AlignBottom)
        y = anchor.y() - bh;
    else if (alignment & Qt::AlignTop)
        y = anchor.y();
    else
        return QRectF();
    // Grown by 2 on every side.
    return QRectF(x, y, bw, bh).adjusted(-2, -2, 2, 2);
}
