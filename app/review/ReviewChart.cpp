/*
 * Shows a whole temperature track in the inherited graph widget, one series per column with X
 * counting lines, paints a dashed cursor line over the plot at m_cursorX, and turns a left press
 * and release that barely move inside the plot into clickedAtX. The cursor and clicks need
 * setSamples first: with m_samples at 0, paintEvent and mouseReleaseEvent return early, and
 * positions map through the chart's first series.
 */
#include "ReviewChart.h"

#include "TarnLineSeries.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {
// A press and release closer than this is a click, not a drag.
constexpr int ClickSlopPixels = 4;
} // namespace

ReviewChart::ReviewChart(QWidget *parent) : TarnGraphWidget(parent)
{
    setAccessibleName(tr("Temperatures of the clip"));
}

void ReviewChart::setSamples(const QStringList &names, const QVector<QVector<float>> &lines,
                             const QStringList &shown)
{
    m_samples = int(lines.size());
    // With no lines the range is still 2 wide; with 100 lines it is 101, one more than the view
    // set at the end.
    setXRangeFull(std::max(2, m_samples + 1));   // room for every line: the chart never jumps
    setAutoYRange(true);
    for (const QString &name : names) {
        addSeries(name);
        // Points go to a hidden series without redrawing; shown afterwards,
        // each series hands them to the chart once.
        setSeriesVisible(name, false);
    }
    // nextX runs once per line even when every value is NaN, so X stays equal to the line index
    // that ReviewPlayer::chartX returns; a NaN value is skipped rather than drawn as a number.
    for (const QVector<float> &line : lines) {
        for (int i = 0; i < line.size() && i < names.size(); ++i) {
            if (!std::isnan(line[i]))
                appendValue(i, double(line[i]));
        }
        nextX();
    }
    for (const QString &name : shown)
        setSeriesVisible(name, true);
    setXRangeView(0, std::max(2, m_samples));
}

void ReviewChart::setCursorX(double x)
{
    if (x == m_cursorX)
        return;
    m_cursorX = x;
    viewport()->update();
}

QPoint ReviewChart::viewPositionOfX(double x) const
{
    const QList<QAbstractSeries *> all = chart()->series();
    if (all.isEmpty())
        return QPoint();
    const QRectF plot = chart()->plotArea();
    // Only X matters: the point is mapped through the first series' axes, and its Y is replaced by
    // the plot's vertical centre.
    QPointF at = chart()->mapToPosition(QPointF(x, 0.0), all.first());
    at.setY(plot.center().y());
    return mapFromScene(chart()->mapToScene(at));
}

double ReviewChart::xAt(const QPoint &viewPos) const
{
    const QList<QAbstractSeries *> all = chart()->series();
    if (all.isEmpty())
        return -1.0;
    const QPointF chartPos = chart()->mapFromScene(mapToScene(viewPos));
    return chart()->mapToValue(chartPos, all.first()).x();
}

void ReviewChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->pos();
    }
    TarnGraphWidget::mousePressEvent(event);
}

void ReviewChart::mouseReleaseEvent(QMouseEvent *event)
{
    TarnGraphWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // Moving 3 pixels right and 2 down gives a Manhattan length of 5, more than 4, so the release
    // counts as a drag and emits nothing.
    if ((event->pos() - m_pressPos).manhattanLength() > ClickSlopPixels || m_samples == 0)
        return;
    const QPointF chartPos = chart()->mapFromScene(mapToScene(event->pos()));
    // Releases over axis labels, the title or the margins fall outside the plot area and emit
    // nothing.
    if (!chart()->plotArea().contains(chartPos))
        return;
    emit clickedAtX(xAt(event->pos()));
}

void ReviewChart::paintEvent(QPaintEvent *event)
{
    TarnGraphWidget::paintEvent(event);
    // A negative m_cursorX, the value it starts with, means no cursor.
    if (m_cursorX < 0.0 || m_samples == 0)
        return;
    const QPoint at = viewPositionOfX(m_cursorX);
    if (at.isNull())
        return;
    const QRectF plot = chart()->plotArea();
    const QPoint top = mapFromScene(chart()->mapToScene(plot.topLeft()));
    const QPoint bottom = mapFromScene(chart()->mapToScene(plot.bottomLeft()));
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    painter.drawLine(QPoint(at.x(), top.y()), QPoint(at.x(), bottom.y()));
}
