#pragma once

#include "GraphXRange.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>

class TarnLineSeries;

// Strip chart for named series that grow by one sample at a time: each tick
// the caller appends one value to every series at the same X, then calls
// nextX(). The widget keeps a full X range of samples, shows a window of it,
// jumps ahead by a quarter of the window when the data reaches the right end,
// drops old points in blocks, can fit Y to the data, pans with a left drag,
// zooms Y with the wheel, highlights one series and shows a hover marker with
// the value under the cursor.
class TarnGraphWidget : public QtCharts::QChartView
{
    Q_OBJECT
public:
    explicit TarnGraphWidget(QWidget *parent = nullptr);
    ~TarnGraphWidget() override;

    bool addSeries(const QString &name);
    bool appendValue(int index, double value);
    void nextX();

    void setXRangeFull(int count);
    void setXRangeView(int offset, int count);
    void getXRangeView(int *offset, int *count) const;
    // Moves the visible window, keeping its width, so that it ends at the
    // newest sample (see GraphXRange::followNewest).
    void followNewest();

    void setAutoYRange(bool on);
    void setYRange(double min, double max);

    void setSeriesVisible(const QString &name, bool visible);
    void selectSeries(const QString &name);
    void deselectAll();

    QList<QColor> seriesColors() const;
    void setTitle(const QString &text);
    TarnLineSeries *findSeries(const QString &name) const;

    // Read-only state for the dialog and for checks.
    QtCharts::QValueAxis *axisXView() const { return m_axisX; }
    QtCharts::QValueAxis *axisYValues() const { return m_axisY; }
    const GraphXRange &xRange() const { return m_range; }
    bool autoYRange() const { return m_autoYRange; }
    TarnLineSeries *selectedSeries() const { return m_selectedSeries; }
    bool hoverActive() const { return m_hoverActive; }
    QPointF hoverPoint() const { return m_hoverPoint; }

signals:
    // The operator dragged the graph and so moved the visible window.
    void signalViewDragged();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void slotSeriesSelect(TarnLineSeries *series);
    void slotSeriesHovered(TarnLineSeries *series, QPointF pointf);

private:
    void trimAndScroll();
    void applyXAxes();
    void setPenWidths(TarnLineSeries *selected);
    QPointF valueAt(const QPoint &viewportPos) const;
    void drawLabel(QPainter *painter, const QString &text, const QPointF &anchor, int pointSize,
                   Qt::Alignment alignment, const QColor &colour) const;

    QtCharts::QChart *m_chart = nullptr;   // owned by the view
    QtCharts::QValueAxis *m_axisX = nullptr;
    QtCharts::QValueAxis *m_axisY = nullptr;
    QList<TarnLineSeries *> m_series;
    GraphXRange m_range;
    bool m_autoYRange = false;
    bool m_firstValue = true;
    bool m_hoverActive = false;
    TarnLineSeries *m_hoverSeries = nullptr;
    QPointF m_hoverPoint;
    TarnLineSeries *m_selectedSeries = nullptr;
    bool m_dragging = false;
    QPoint m_dragLastPos;
};
