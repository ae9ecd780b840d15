#pragma once

#include "TemperatureRecord.h"

#include <QDialog>
#include <QString>

#include <memory>

class QListWidgetItem;
class QShortcut;
class CameraSession;
class TarnGraphWidget;

namespace Ui {
class TemperatureDlg;
}

// Live temperature graph with its series list, and the temperature record.
// The main window creates it once, adds the series in order with
// addGraphSeries, marks it ready, and then feeds one sample per status frame:
// addValue for every series index, then endSample. Closing only hides it.
class TemperatureDlg : public QDialog
{
    Q_OBJECT
public:
    // Logs through the camera session and records into its save folder.
    TemperatureDlg(QWidget *parent, CameraSession *session);
    ~TemperatureDlg() override;

    void addGraphSeries(const QString &name, bool visible);
    void addValue(int index, double value);
    void endSample();

    bool seriesReady() const { return m_seriesReady; }
    void setSeriesReady(bool ready) { m_seriesReady = ready; }

    TarnGraphWidget *graph() const;

private slots:
    void on_listWidgetSeries_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void on_listWidgetSeries_itemChanged(QListWidgetItem *item);
    void on_checkBoxAutoYRange_toggled(bool checked);
    void on_spinBoxXRangeFull_valueChanged(int value);
    void on_pushButtonSelectAll_clicked();
    void on_pushButtonDeselectAll_clicked();
    void on_spinBoxXRangeView_valueChanged(int value);
    void on_checkBoxFollow_toggled(bool checked);
    void slotViewDragged();
    void on_pushButtonCapture_clicked();
    void on_pushButtonRecordTemp_toggled(bool checked);

private:
    void openRecord(const QString &path);
    void closeRecord();
    void writeRecordLine();
    // A record that failed is ended in red.
    void checkRecord();
    // The record cannot go on (or start): `what` (a file) and why, in red.
    void failRecord(const QString &what, const QString &why);
    void setAllChecked(Qt::CheckState state);
    void log(const QString &text, bool error);

    std::unique_ptr<Ui::TemperatureDlg> ui;
    CameraSession *m_session;
    bool m_seriesReady = false;
    QShortcut *m_captureShortcut = nullptr;
    QShortcut *m_recordShortcut = nullptr;
    TemperatureRecord m_record;
    QString m_recordFileName;   // file name (no folder) of the record started last
};
