#pragma once

#include <QLabel>

class AlarmDesk;

// The status bar's alarm banner: while any alarm waits for acknowledgement,
// "ALARM Area 3 over 120.0 °C - peak 134.2 °C since 14:02:11 (2 more)" in
// white on red, the same words as its accessible name; hidden otherwise. It
// does not blink (a steady red is seen, and flashing is no help to anyone).
// A click on it asks for the alarms panel.
class AlarmBanner : public QLabel
{
    Q_OBJECT

public:
    AlarmBanner(AlarmDesk *desk, QWidget *parent = nullptr);

public slots:
    void refresh();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AlarmDesk *m_desk;
};
