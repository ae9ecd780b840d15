/*
 * Forwards a click on the line as this series plus the sample it hit; a click that
 * graphClickHitIndex maps to no sample emits nothing.
 */
#include "TarnLineSeries.h"

#include "GraphGeometry.h"

TarnLineSeries::TarnLineSeries(QObject *parent)
    : QtCharts::QLineSeries(parent)
{
    connect(this, &QtCharts::QLineSeries::clicked, this, &TarnLineSeries::slotClicked);
}

void TarnLineSeries::slotClicked(QPointF point)
{
    const QVector<QPointF> points = pointsVector();
    const int hit = graphClickHitIndex(points, point.x());
    if (hit < 0)
        return;
    emit signalClicked(this);
    emit signalSelectedPoint(this, points.at(hit));
}
