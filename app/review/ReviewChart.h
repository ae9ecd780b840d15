#pragma once

#include "TarnGraphWidget.h"

#include <QPoint>

// The Review window's temperature strip chart: the existing graph widget
// filled with a whole temperature track at once (X is the line number), a
// cursor line at the picture shown, and a click that asks for the time
// under it.
class ReviewChart : public TarnGraphWidget
{
    Q_OBJECT
public:
    explicit ReviewChart(QWidget *parent = nullptr);

    // One series per column, in the track's order, each line one sample;
    // the named series shown, the others hidden. The whole track in view.
    void setSamples(const QStringList &names, const QVector<QVector<float>> &lines, const QStringList &shown);
    int sampleCount() const { return m_samples; }

    void setCursorX(double x);
    double cursorX() const { return m_cursorX; }
    // Where chart X lies in the view (for tests and the cursor); an
    // invalid point before any series.
    QPoint viewPositionOfX(double x) const;

signals:
    // A click (no drag) at chart X.
    void clickedAtX(double x);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double xAt(const QPoint &viewPos) const;

    int m_samples = 0;
    double m_cursorX = -1.0;
    QPoint m_pressPos;
    bool m_pressed = false;
};
