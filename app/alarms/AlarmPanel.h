#pragma once

#include <QVector>
#include <QWidget>

#include <functional>

#include "AlarmRowOrder.h"

class AlarmDesk;
class AlarmHistoryDlg;
class QLabel;
class QPushButton;
class QTableWidget;

// The Alarms panel of the main window: one row per area (name, state,
// since, peak, current maximum and minimum, acknowledge, clip, condition
// and threshold, raises), unacknowledged alarms first, and the desk's
// buttons "Acknowledge all", "Silence" and "History". It only shows the
// desk and passes the operator's presses on; states are words (colour only
// repeats them) and reach a screen reader through each row's accessible
// texts. An area the console knows as not enabled reads "Off".
//
// While the pointer is over the panel or a row has keyboard focus the rows
// keep their areas (AlarmRowOrder); an Acknowledge acknowledges the raise
// its row showed when it was pressed, and nothing when that raise has
// cleared and raised again since (a log line says so).
class AlarmPanel : public QWidget
{
    Q_OBJECT

public:
    // What matters first: these fit the panel at the window's default size.
    enum Column {
        COL_AREA,
        COL_STATE,
        COL_SINCE,
        COL_PEAK,
        COL_NOW,
        COL_ACKNOWLEDGE,
        COL_CLIP,
        COL_CONDITION,
        COL_COUNT,
        COL_COUNT_OF_COLUMNS
    };

    explicit AlarmPanel(QWidget *parent = nullptr);
    // The desk shown; the panel follows it from then on.
    void setDesk(AlarmDesk *desk);
    // The alarm clip of an area's latest raise (empty: none, or deleted);
    // a row's "Open clip" is enabled when there is one.
    void setClipFinder(std::function<QString(int area)> finder);

    QTableWidget *table() const { return m_table; }
    // The area shown in a table row (the order changes with the states).
    int areaOfRow(int row) const { return m_order.value(row, -1); }
    int rowOfArea(int area) const { return m_order.indexOf(area); }
    // A row's Acknowledge button, hidden where there is nothing to acknowledge.
    QPushButton *acknowledgeButton(int row) const;
    // The rows keep their areas: the operator is at the panel.
    bool isHeld() const;

public slots:
    void refresh();
    void showHistory();

signals:
    // "Open clip" of a row, or of a row of History.
    void openClipRequested(const QString &path);
    // One operator log line (an Acknowledge that found its raise gone).
    void logLine(const QString &text, bool error);

protected:
    bool event(QEvent *event) override;

private:
    void fitTable();
    void scheduleRefresh();
    void refreshReadings();
    void acknowledgeShown(int row);
    void onFocusChanged();

    // What a row showed at its last refresh: the area, and its latest raise
    // (-1: none).
    struct Shown
    {
        int area = -1;
        qint64 raisedUtcMs = -1;
    };

    AlarmDesk *m_desk = nullptr;
    QTableWidget *m_table;
    QPushButton *m_acknowledgeAll;
    QPushButton *m_silence;
    QPushButton *m_history;
    QVector<int> m_order;
    AlarmRowOrder m_rowOrder;
    QVector<Shown> m_shown;
    // Per row: what the row showed when its Acknowledge was pressed.
    QVector<Shown> m_pressed;
    QVector<QPushButton *> m_acknowledgeButtons;
    bool m_pointerOver = false;
    bool m_focusInside = false;
    AlarmHistoryDlg *m_historyDlg = nullptr;
    std::function<QString(int)> m_clipFinder;
    bool m_refreshPending = false;
};
