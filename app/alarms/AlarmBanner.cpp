/*
 * A red status label that shows the desk's banner text, refreshed on every areaStateChanged; it
 * hides while the text is empty and turns a left-button release into clicked().
 */
#include "AlarmBanner.h"

#include "AlarmDesk.h"

#include <QMouseEvent>

AlarmBanner::AlarmBanner(AlarmDesk *desk, QWidget *parent) : QLabel(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("labelAlarmBanner"));
    setStyleSheet(QStringLiteral("QLabel { background-color: #c01818; color: white; font-weight: bold; "
                                 "padding: 1px 6px; }"));
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    connect(m_desk, &AlarmDesk::areaStateChanged, this, &AlarmBanner::refresh);
    refresh();
}

void AlarmBanner::refresh()
{
    const QString text = m_desk->bannerText();
    // Text, accessible name and tooltip are reset only when the words differ, so repeated area
    // changes with the same banner leave them alone.
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
        setToolTip(text);
    }
    setVisible(!text.isEmpty());
}

void AlarmBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
