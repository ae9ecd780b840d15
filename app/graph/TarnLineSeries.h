#pragma once

#include <QtCharts/QLineSeries>

// Line series of the temperature graph. It counts the values appended since
// the graph's last axis jump and turns a click on the line into the sample
// under the cursor.
class TarnLineSeries : public QtCharts::QLineSeries
{
    Q_OBJECT
public:
    explicit TarnLineSeries(QObject *parent = nullptr);

    int appendedCount() const { return m_appendedCount; }
    void setAppendedCount(int count) { m_appendedCount = count; }

signals:
    void signalClicked(TarnLineSeries *series);
    void signalSelectedPoint(TarnLineSeries *series, QPointF pointf);

private slots:
    void slotClicked(QPointF point);

private:
    int m_appendedCount = 0;
};
