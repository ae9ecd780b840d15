#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QVector>

#include "AlarmJournal.h"

class AlarmHistoryModel;

namespace Ui {
class AlarmHistoryDlg;
}

// The journal as an operator looks back at it: a day (or every day) and an
// area (or every area), the matching rows newest first, and those rows
// exported as CSV. The journal's thread reads the rows a page at a time as
// the table is scrolled to them and counts them, so a long journal never
// holds up the window, and closing the window never waits for a read.
class AlarmHistoryDlg : public QDialog
{
    Q_OBJECT

public:
    enum Column { COL_TIME, COL_EVENT, COL_AREA, COL_CONDITION, COL_THRESHOLD, COL_PEAK, COL_DETAIL, COL_CLIP,
                  COL_COUNT_OF_COLUMNS };

    AlarmHistoryDlg(AlarmJournal *journal, QWidget *parent = nullptr);
    ~AlarmHistoryDlg() override;

    // The rows fetched so far, newest first (for tests).
    const QVector<AlarmJournal::Row> &rows() const;
    AlarmJournal::Filter filter() const;
    // Writes the rows that match the filter (the newest Filter::limit) to a
    // CSV file, oldest first, and waits for it (the Export button does the
    // same in the background); false with the reason shown.
    bool exportTo(const QString &path);
    bool isLoading() const;

public slots:
    // Reads the journal again with the current filter.
    void reload();

signals:
    // The first page of the rows is in the table.
    void loaded(int rows);
    // "Open clip" (or a double click) on a row whose alarm has a clip.
    void openClipRequested(const QString &path);

private slots:
    void on_pushButtonRefresh_clicked();
    void on_pushButtonExport_clicked();
    void on_pushButtonOpenClip_clicked();

private:
    struct Exported
    {
        QString path;
        int rows = 0;
        QString error;   // empty: written
    };
    static Exported writeCsv(AlarmJournal *journal, const AlarmJournal::Filter &filter, const QString &path);
    void showExported(const Exported &result);
    void showFirstPage(int rows);
    // The clip of a table row, when the row names one that is still there.
    QString clipOfRow(int row) const;

    Ui::AlarmHistoryDlg *ui;
    AlarmJournal *m_journal;
    AlarmHistoryModel *m_model;
    QFutureWatcher<Exported> m_export;
};
