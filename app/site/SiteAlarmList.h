#pragma once

#include <QMap>
#include <QVector>
#include <QWidget>

#include "SiteModel.h"

class QPushButton;
class QTableWidget;

// The site's one alarm list: camera, area, condition and threshold, state,
// since, peak, acknowledged by whom, and an Acknowledge button per row
// (disabled, with the reason as its tooltip, where the console takes no
// acknowledgements over MQTT). Rows never move while the pointer is over
// the list (siteAlarmOrder); they settle when it leaves.
class SiteAlarmList : public QWidget
{
    Q_OBJECT

public:
    explicit SiteAlarmList(QWidget *parent = nullptr);

    // Shows the model's alarms now.
    void showAlarms(const SiteModel &model);

signals:
    // prefix empty: every console; area -1: every area of the console.
    void acknowledgeRequested(const QString &prefix, int area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    static QString key(const SiteModel::AlarmKey &k);

    QTableWidget *m_table;
    QPushButton *m_ackCamera;
    QPushButton *m_ackAll;
    bool m_frozen = false;
    QVector<SiteModel::AlarmKey> m_order;
    // The latest of each row, also of rows gone while the list was frozen.
    QMap<QString, SiteModel::AlarmRow> m_rows;
    QVector<SiteModel::AlarmRow> m_current;
    QMap<QString, QString> m_blocked;   // prefix -> why Acknowledge is off
};
