/*
 * Strip chart built on Qt Charts, with the X bookkeeping done in a GraphXRange member. On each
 * tick the caller calls appendValue for every series, which stores the value at the current
 * counter, and then calls nextX. nextX advances the counter, runs trimAndScroll to jump ahead and
 * drop old points when they are due, then lets the full range follow the counter. applyXAxes
 * copies the view range to the X axis. Mouse moves snap the hover point to the nearest sample of
 * the selected series, and a left drag pans the view. paintEvent draws the hover marker and its
 * label over the chart.
 */
#include "TarnGraphWidget.h"

#include "GraphGeometry.h"
#include "GraphLogging.h"
#include "TarnLineSeries.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

TarnGraphWidget::TarnGraphWidget(QWidget *parent)
    : QChartView(parent)
    , m_chart(new QChart)
    , m_axisX(new QValueAxis)
    , m_axisY(new QValueAxis)
{
    // The view comes with a chart of its own; setChart hands it back to us
    // instead of deleting it.
    QChart *initial = chart();
    setChart(m_chart);
    delete initial;
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    // The X axis stays empty until setXRangeFull below gives it a range.
    m_axisX->setRange(0, 0);
    // An axis cannot hold an inverted range; the automatic range is seeded by
    // the first value instead.
    m_axisY->setRange(0, 0);
    // With no view set yet (count 0), the view becomes the whole range: offset 0, X from 0 to 499.
    setXRangeFull(500);
    setUpdatesEnabled(true);
}

// removeAllSeries deletes the series, so the pointers and the list are cleared first and nothing
// refers to deleted objects.
TarnGraphWidget::~TarnGraphWidget()
{
    m_hoverSeries = nullptr;
    m_selectedSeries = nullptr;
    m_series.clear();
    m_chart->removeAllSeries();
}

TarnLineSeries *TarnGraphWidget::findSeries(const QString &name) const
{
    for (TarnLineSeries *series : m_series) {
        if (series->name() == name)
            return series;
    }
    return nullptr;
}

bool TarnGraphWidget::addSeries(const QString &name)
{
    // A duplicate name is rejected; a series' index for appendValue is its position in m_series.
    if (findSeries(name))
        return false;
    auto *series = new TarnLineSeries(this);
    m_chart->addSeries(series);
    // Width 1 matches the unselected width set in setPenWidths.
    QPen pen = series->pen();
    pen.setWidth(1);
    series->setPen(pen);
    series->setName(name);
    series->setUseOpenGL(true);
    // The axes are attached after addSeries, because a series must already be in the chart before
    // its axes can be attached.
    series->attachAxis(m_axisX);
    series->attachAxis(m_axisY);
    // Points appended while the series was hidden reached the series but not
    // the chart (see appendValue): hand them over when it is shown again.
    connect(series, &QAbstractSeries::visibleChanged, series, [series] {
        if (series->isVisible())
            emit series->pointsReplaced();
    });
    m_series.append(series);
    return true;
}

bool TarnGraphWidget::appendValue(int index, double value)
{
    // An index out of range stores nothing and returns false.
    if (index < 0 || index >= m_series.size())
        return false;
    TarnLineSeries *series = m_series.at(index);
    if (m_autoYRange) {
        if (m_firstValue) {
            m_firstValue = false;
            // Seeds a non-empty range, for example 20.0 to 20.001 for a first value of 20.0.
            m_axisY->setRange(value, value + 0.001);
        }
        if (m_axisY->min() > m_axisY->max())
            m_axisY->setRange(value, value);
        // Automatic Y only ever widens the range; it never shrinks it.
        if (value > m_axisY->max())
            m_axisY->setMax(value);
        if (value < m_axisY->min())
            m_axisY->setMin(value);
    }
    {
        // Qt Charts rebuilds a series' whole OpenGL vertex copy for every
        // appended point, visible or not. A hidden series keeps its points but
        // tells the chart only when it is shown again (setSeriesVisible), so
        // the per-sample cost follows the shown series, not all of them.
        const QSignalBlocker quiet(series->isVisible() ? nullptr : series);
        // X is the shared counter, so every series appended in the same tick gets the same X.
        series->append(double(m_range.counter()), value);
    }
    // This count, not the point count, decides when trimAndScroll jumps.
    series->setAppendedCount(series->appendedCount() + 1);
    return true;
}

// Call once per tick, after appending to the series. Advancing before the jump check puts new
// samples past the old end.
void TarnGraphWidget::nextX()
{
    m_range.advance();
    trimAndScroll();
    if (m_range.followCounter())
        applyXAxes();
}

void TarnGraphWidget::trimAndScroll()
{
    int maxAppended = 0;
    for (const TarnLineSeries *series : qAsConst(m_series))
        maxAppended = std::max(maxAppended, series->appendedCount());
    // With 500 samples in the full range and a 500-sample view, keep is 500 - 125 = 375, so the
    // jump comes when a series reaches 501 appended.
    if (!m_range.jumpDue(maxAppended))
        return;
    // The ranges shift right by (500 - 375) = 125 steps, and a series with 501 appended drops to
    // 376 (keep + 1).
    m_range.jump();
    applyXAxes();
    for (TarnLineSeries *series : qAsConst(m_series)) {
        series->setAppendedCount(m_range.appendedAfterJump(series->appendedCount()));
        // Nothing is trimmed until a series holds more than 2000 points; 2001 points then lose the
        // oldest 1000, leaving 1001.
        const int trim = m_range.pointsToTrim(series->count());
        if (trim > 0) {
            // A hidden series is trimmed without telling the chart, as in appendValue.
            const QSignalBlocker quiet(series->isVisible() ? nullptr : series);
            series->removePoints(0, trim);
        }
    }
    qCDebug(lcGraphScroll) << "jump to" << m_range.viewMin() << m_range.viewMax() << "full"
                           << m_range.fullMin() << m_range.fullMax();
}

void TarnGraphWidget::applyXAxes()
{
    // Only the view goes to the axis; the full range is bookkeeping.
    m_axisX->setRange(m_range.viewMin(), m_range.viewMax());
}

void TarnGraphWidget::setXRangeFull(int count)
{
    // A smaller count can make a jump due right away, so trimming uses the new count before the
    // range is refitted.
    m_range.setRangeFull(count);
    trimAndScroll();
    m_range.fitFullToCount();
    applyXAxes();
}

void TarnGraphWidget::setXRangeView(int offset, int count)
{
    m_range.setView(offset, count);
    applyXAxes();
}

void TarnGraphWidget::followNewest()
{
    if (m_range.followNewest())
        applyXAxes();
}

void TarnGraphWidget::getXRangeView(int *offset, int *count) const
{
    // Null pointers are skipped, so a caller can ask for one value only.
    if (offset)
        *offset = m_range.viewOffset();
    if (count)
        *count = m_range.viewCount();
}

void TarnGraphWidget::setAutoYRange(bool on)
{
    // Turning automatic Y off keeps the current Y range.
    m_autoYRange = on;
    if (!on)
        return;
    bool found = false;
    double low = 0;
    double high = 0;
    // Hidden series count too; with no points at all the axis is left as it is.
    for (const TarnLineSeries *series : qAsConst(m_series)) {
        const QVector<QPointF> points = series->pointsVector();
        for (const QPointF &point : points) {
            if (!found) {
                low = high = point.y();
                found = true;
            } else {
                low = std::min(low, point.y());
                high = std::max(high, point.y());
            }
        }
    }
    if (found)
        m_axisY->setRange(low, high);
}

void TarnGraphWidget::setYRange(double min, double max)
{
    m_axisY->setRange(min, max);
}

void TarnGraphWidget::setSeriesVisible(const QString &name, bool visible)
{
    // An unknown name is ignored; showing a series sends its held points to the chart through the
    // visibleChanged connection.
    if (TarnLineSeries *series = findSeries(name))
        series->setVisible(visible);
}

void TarnGraphWidget::setPenWidths(TarnLineSeries *selected)
{
    for (TarnLineSeries *series : qAsConst(m_series)) {
        QPen pen = series->pen();
        pen.setWidth(series == selected ? 2 : 1);
        series->setPen(pen);
        // The OpenGL drawing keeps its own copy of the line settings; this
        // makes the chart take the new width.
        emit series->useOpenGLChanged();
    }
}

void TarnGraphWidget::selectSeries(const QString &name)
{
    if (TarnLineSeries *series = findSeries(name))
        slotSeriesSelect(series);
}

void TarnGraphWidget::slotSeriesSelect(TarnLineSeries *series)
{
    // Null or foreign series are ignored.
    if (!series || !m_series.contains(series))
        return;
    m_selectedSeries = series;
    setPenWidths(series);
}

void TarnGraphWidget::deselectAll()
{
    setPenWidths(nullptr);
    m_hoverActive = false;
    m_selectedSeries = nullptr;
    viewport()->update();
}

QList<QColor> TarnGraphWidget::seriesColors() const
{
    QList<QColor> colors;
    for (const TarnLineSeries *series : m_series)
        colors.append(series->color());
    return colors;
}

void TarnGraphWidget::setTitle(const QString &text)
{
    m_chart->setTitle(text);
}

void TarnGraphWidget::slotSeriesHovered(TarnLineSeries *series, QPointF pointf)
{
    if (!series || !m_series.contains(series))
        return;
    // While a series is selected, hovering over other series is ignored.
    if (m_selectedSeries && m_selectedSeries != series)
        return;
    m_hoverActive = true;
    m_hoverSeries = series;
    m_hoverPoint = pointf;
    viewport()->update();
}

QPointF TarnGraphWidget::valueAt(const QPoint &viewportPos) const
{
    // Viewport coordinates go to the scene, then to the chart, then to values on the selected
    // series' axes.
    const QPointF chartPos = m_chart->mapFromScene(mapToScene(viewportPos));
    return m_chart->mapToValue(chartPos, m_selectedSeries);
}

void TarnGraphWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        deselectAll();
}

void TarnGraphWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // The hover point snaps by x alone; count() > 0 ensures best is a valid index.
    if (m_selectedSeries && m_selectedSeries->count() > 0) {
        const QVector<QPointF> points = m_selectedSeries->pointsVector();
        const int best = graphNearestPointIndex(points, valueAt(pos).x());
        m_hoverActive = true;
        m_hoverSeries = m_selectedSeries;
        m_hoverPoint = points.at(best);
        viewport()->update();
    }

    // Without the left button the drag ends, so the next drag does not jump from an old position.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        return;
    }
    // The first move with the button down only records the position.
    if (m_dragging) {
        const QPointF last = valueAt(m_dragLastPos);
        const QPointF current = valueAt(pos);
        if (!m_autoYRange) {
            const double dy = current.y() - last.y();
            // Y pans only in manual mode; subtracting dy keeps the data under the cursor.
            setYRange(m_axisY->min() - dy, m_axisY->max() - dy);
        }
        const double dx = current.x() - last.x();
        // Dragging right by 3.0 from offset 100 gives offset 97; the offset never goes below 0,
        // and setXRangeView clamps the right end.
        const int offset = std::max(0, int(double(m_range.viewOffset()) - dx));
        setXRangeView(offset, m_range.viewCount());
        emit signalViewDragged();
    }
    m_dragLastPos = pos;
    m_dragging = true;
}

void TarnGraphWidget::wheelEvent(QWheelEvent *event)
{
    // Ignored events pass on to the parent; automatic Y mode has no wheel zoom.
    if (m_autoYRange) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    // A purely horizontal wheel turn leaves Y alone.
    if (delta == 0) {
        event->ignore();
        return;
    }
    const QPointF v = valueAt(event->position().toPoint());
    // The value under the cursor keeps its place on screen.
    const auto range = graphZoomYRange(m_axisY->min(), m_axisY->max(), v.y(), delta);
    setYRange(range.first, range.second);
    event->accept();
}

void TarnGraphWidget::paintEvent(QPaintEvent *event)
{
    QChartView::paintEvent(event);
    if (!m_hoverActive || !m_hoverSeries)
        return;

    // Value to chart position, then to scene, then to viewport coordinates.
    const QPointF scenePos = m_chart->mapToScene(m_chart->mapToPosition(m_hoverPoint, m_hoverSeries));
    const QPointF viewPos = mapFromScene(scenePos);
    const QPoint p(int(viewPos.x()), int(viewPos.y()));
    // A marker scrolled out of the viewport turns the hover off until the next hover signal or
    // mouse move.
    m_hoverActive = viewport()->rect().contains(p);
    if (!m_hoverActive)
        return;

    const QColor colour = m_hoverSeries->color();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine));
    painter.setBrush(colour);
    // A dot of radius 5 in the series colour with a white outline.
    painter.drawEllipse(QPointF(p), 5, 5);

    const GraphLabelPlacement placement = graphHoverLabelPlacement(p, viewport()->size());
    const QString text = QString::asprintf("x:%g y:%g", m_hoverPoint.x(), m_hoverPoint.y());
    drawLabel(&painter, text, placement.anchor, 10, placement.alignment, colour);
}

void TarnGraphWidget::drawLabel(QPainter *painter, const QString &text, const QPointF &anchor, int pointSize,
                                Qt::Alignment alignment, const QColor &colour) const
{
    QFont font;
    font.setPointSize(pointSize);
    const QSizeF textSize = QFontMetricsF(font).boundingRect(text).size();
    const QRectF textRect = graphLabelTextRect(textSize, anchor, alignment);
    // An alignment without both a horizontal and a vertical part gives a null rectangle and draws
    // nothing.
    if (textRect.isNull())
        return;
    painter->setFont(font);
    painter->setPen(colour);
    painter->setBrush(Qt::white);
    // The box is 2 pixels larger on each side than textRect, which is already 2 larger than the
    // text.
    painter->drawRect(textRect.adjusted(-2, -2, 2, 2));
    painter->drawText(textRect, Qt::AlignCenter, text);
}
