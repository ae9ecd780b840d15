#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QVector>

#include "AlarmJournal.h"

namespace Ui {
class AlarmHistoryDlg;
}

// The journal as an operator looks back at it: a day (or every day) and an
// area (or every area), the matching rows newest last, and those rows
// exported as CSV. The rows are read on a worker thread, so a long journal
// never holds up the window.
class AlarmHistoryDlg : public QDialog
{
    Q_OBJECT

public:
    enum Column { COL_TIME, COL_EVENT, COL_AREA, COL_CONDITION, COL_THRESHOLD, COL_PEAK, COL_DETAIL, COL_CLIP,
                  COL_COUNT_OF_COLUMNS };

    AlarmHistoryDlg(AlarmJournal *journal, QWidget *parent = nullptr);
    ~AlarmHistoryDlg() override;

    // The rows shown now (for the export and for tests).
    const QVector<AlarmJournal::Row> &rows() const { return m_rows; }
    AlarmJournal::Filter filter() const;
    // Writes the rows shown to a CSV file; false with the reason shown.
    bool exportTo(const QString &path);
    bool isLoading() const { return m_watcher.isRunning(); }

public slots:
    // Reads the journal again with the current filter.
    void reload();

signals:
    void loaded(int rows);
    // "Open clip" (or a double click) on a row whose alarm has a clip.
    void openClipRequested(const QString &path);

private slots:
    void on_pushButtonRefresh_clicked();
    void on_pushButtonExport_clicked();
    void on_pushButtonOpenClip_clicked();

private:
    void showRows();
    // The clip of a table row, when the row names one that is still there.
    QString clipOfRow(int row) const;

    Ui::AlarmHistoryDlg *ui;
    AlarmJournal *m_journal;
    QVector<AlarmJournal::Row> m_rows;
    QFutureWatcher<QPair<QVector<AlarmJournal::Row>, QString>> m_watcher;
    bool m_reloadAgain = false;
};
