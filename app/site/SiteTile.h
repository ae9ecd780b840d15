#pragma once

#include <QFrame>
#include <QVector>

class QLabel;
class QVBoxLayout;

#include "SiteModel.h"

// One camera on the site wall: its name, link and stream in words, the
// hottest area's maximum as a large number and each area's alarm state in
// words and colour. It only shows what the site model says.
class SiteTile : public QFrame
{
    Q_OBJECT

public:
    explicit SiteTile(QWidget *parent = nullptr);

    void showConsole(const SiteModel::Console &console);

private:
    QLabel *m_name;
    QLabel *m_link;
    QLabel *m_hottest;
    QVBoxLayout *m_areaLayout;
    QVector<QLabel *> m_areas;
};
