#pragma once

#include <QVector>
#include <QWidget>

#include <functional>

class AlarmDesk;
class AlarmHistoryDlg;
class QLabel;
class QPushButton;
class QTableWidget;

// The Alarms panel of the main window: one row per area (name, state,
// acknowledge, condition and threshold, since, peak, current maximum and
// minimum, raises), unacknowledged alarms first, and the desk's buttons
// "Acknowledge all", "Silence" and "History". It only shows the desk and
// passes the operator's presses on; states are words (colour only repeats
// them) and reach a screen reader through each row's accessible texts.
class AlarmPanel : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        COL_AREA,
        COL_STATE,
        COL_ACKNOWLEDGE,
        COL_CONDITION,
        COL_SINCE,
        COL_PEAK,
        COL_NOW,
        COL_COUNT,
        COL_CLIP,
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

public slots:
    void refresh();
    void showHistory();

signals:
    // "Open clip" of a row, or of a row of History.
    void openClipRequested(const QString &path);

protected:
    bool event(QEvent *event) override;

private:
    void fitTable();
    void scheduleRefresh();
    void refreshReadings();
    void acknowledgeRow(int row);

    AlarmDesk *m_desk = nullptr;
    QTableWidget *m_table;
    QPushButton *m_acknowledgeAll;
    QPushButton *m_silence;
    QPushButton *m_history;
    QVector<int> m_order;
    AlarmHistoryDlg *m_historyDlg = nullptr;
    std::function<QString(int)> m_clipFinder;
    bool m_refreshPending = false;
};
