#include "AlarmPanel.h"

#include "AlarmDesk.h"
#include "AlarmHistoryDlg.h"
#include "AlarmWords.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Colours repeat what the words say; they never say it alone.
QColor stateColour(AlarmTracker::State state)
{
    switch (state) {
    case AlarmTracker::State::Active:
        return QColor(0xb0, 0x10, 0x10);
    case AlarmTracker::State::ActiveAcknowledged:
        return QColor(0x80, 0x30, 0x20);
    case AlarmTracker::State::Cleared:
        return QColor(0x80, 0x68, 0x00);
    case AlarmTracker::State::Unknown:
        return QColor(0x50, 0x50, 0x58);
    case AlarmTracker::State::Normal:
        break;
    }
    return QColor();
}

QTableWidgetItem *cell(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    return item;
}

QString readingsText(const AlarmTracker::Area &a)
{
    if (std::isnan(a.maximum) || std::isnan(a.minimum) || a.state == AlarmTracker::State::Unknown)
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2").arg(AlarmWords::temperatureText(a.maximum), AlarmWords::temperatureText(a.minimum));
}

} // namespace

AlarmPanel::AlarmPanel(QWidget *parent)
    : QWidget(parent),
      m_table(new QTableWidget(kAreaCount, COL_COUNT_OF_COLUMNS, this)),
      m_acknowledgeAll(new QPushButton(tr("Acknowledge all"), this)),
      m_silence(new QPushButton(tr("Silence"), this)),
      m_history(new QPushButton(tr("History"), this))
{
    auto *title = new QLabel(tr("Alarms"), this);
    title->setObjectName(QStringLiteral("labelAlarms"));
    m_table->setObjectName(QStringLiteral("tableWidgetAlarms"));
    m_acknowledgeAll->setObjectName(QStringLiteral("pushButtonAcknowledgeAll"));
    m_silence->setObjectName(QStringLiteral("pushButtonSilence"));
    m_history->setObjectName(QStringLiteral("pushButtonHistory"));
    m_table->setAccessibleName(tr("Alarms"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(title);
    buttons->addStretch(1);
    buttons->addWidget(m_acknowledgeAll);
    buttons->addWidget(m_silence);
    buttons->addWidget(m_history);
    auto *layout = new QVBoxLayout(this);
    // No taller than the ten rows need: the room below is the log's.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);

    m_table->setHorizontalHeaderLabels({tr("Area"), tr("State"), QString(), tr("Condition"), tr("Since"), tr("Peak"),
                                        tr("Max / Min"), tr("Raises"), QString()});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setGridStyle(Qt::DashLine);
    m_table->setCornerButtonEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setHighlightSections(false);
    for (int row = 0; row < kAreaCount; ++row) {
        m_order.append(row);
        auto *ack = new QPushButton(tr("Acknowledge"), m_table);
        ack->setObjectName(QStringLiteral("pushButtonAcknowledgeRow%1").arg(row));
        connect(ack, &QPushButton::clicked, this, [this, row] { acknowledgeRow(row); });
        m_table->setCellWidget(row, COL_ACKNOWLEDGE, ack);
        auto *clip = new QPushButton(tr("Open clip"), m_table);
        clip->setObjectName(QStringLiteral("pushButtonOpenClipRow%1").arg(row));
        clip->setEnabled(false);
        connect(clip, &QPushButton::clicked, this, [this, row] {
            const int area = areaOfRow(row);
            if (m_clipFinder && area >= 0) {
                const QString path = m_clipFinder(area);
                if (!path.isEmpty())
                    emit openClipRequested(path);
            }
        });
        m_table->setCellWidget(row, COL_CLIP, clip);
    }

    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] {
        if (m_desk)
            m_desk->acknowledgeAll(QLatin1String(AlarmDesk::FROM_PANEL));
    });
    connect(m_silence, &QPushButton::clicked, this, [this] {
        if (m_desk)
            m_desk->silence(QLatin1String(AlarmDesk::FROM_PANEL));
    });
    connect(m_history, &QPushButton::clicked, this, &AlarmPanel::showHistory);
    refresh();
}

bool AlarmPanel::event(QEvent *event)
{
    // The sizes the style sheet and the font give, once they are known.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        fitTable();
    return QWidget::event(event);
}

void AlarmPanel::fitTable()
{
    // Three rows at least, whatever the page above needs (the unacknowledged
    // alarms come first), all ten at most: the rest of the room is the log's.
    m_table->ensurePolished();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    const int row = m_table->verticalHeader()->defaultSectionSize();
    const int chrome = m_table->horizontalHeader()->sizeHint().height()
                       + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table)
                       + 2 * m_table->frameWidth() + 2;
    m_table->setMinimumHeight(chrome + 3 * row);
    m_table->setMaximumHeight(chrome + kAreaCount * row);
}

void AlarmPanel::setDesk(AlarmDesk *desk)
{
    if (m_desk)
        disconnect(m_desk, nullptr, this, nullptr);
    m_desk = desk;
    if (m_desk) {
        connect(m_desk, &AlarmDesk::areaStateChanged, this, &AlarmPanel::scheduleRefresh);
        connect(m_desk, &AlarmDesk::areaRowChanged, this, &AlarmPanel::scheduleRefresh);
        connect(m_desk, &AlarmDesk::readingsChanged, this, &AlarmPanel::refreshReadings);
    }
    refresh();
}

void AlarmPanel::setClipFinder(std::function<QString(int)> finder)
{
    m_clipFinder = std::move(finder);
    refresh();
}

void AlarmPanel::acknowledgeRow(int row)
{
    const int area = areaOfRow(row);
    if (m_desk && area >= 0)
        m_desk->acknowledge(area, QLatin1String(AlarmDesk::FROM_PANEL));
}

void AlarmPanel::scheduleRefresh()
{
    // Areas that change together (a frame that raises several, acknowledge
    // all, a lost link) cost one refresh, not one each.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &AlarmPanel::refresh);
}

void AlarmPanel::refresh()
{
    m_refreshPending = false;
    m_acknowledgeAll->setEnabled(m_desk && m_desk->tracker().unacknowledgedCount() > 0);
    m_silence->setEnabled(m_desk && m_desk->tracker().soundWanted());
    m_history->setEnabled(m_desk && m_desk->journal());
    if (!m_desk) {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            m_table->cellWidget(row, COL_ACKNOWLEDGE)->setEnabled(false);
            m_table->cellWidget(row, COL_CLIP)->setEnabled(false);
        }
        return;
    }
    const AlarmTracker &tracker = m_desk->tracker();
    m_order = tracker.deskOrder();
    for (int row = 0; row < m_order.size(); ++row) {
        const AlarmTracker::Area &a = tracker.area(m_order.at(row));
        const QString name = AlarmWords::areaName(a.area);
        const QString state = AlarmWords::stateText(a);
        const bool alarm = a.raiseCount > 0 && a.state != AlarmTracker::State::Normal;
        const QString condition = alarm ? AlarmWords::conditionText(a.condition, a.threshold)
                                        : AlarmWords::conditionText(tracker.areaRow(a.area).condition,
                                                                    tracker.areaRow(a.area).threshold);
        const QStringList texts{name,
                                state,
                                QString(),
                                condition,
                                AlarmWords::clockText(a.sinceUtcMs()),
                                alarm ? AlarmWords::temperatureText(a.peak) : QStringLiteral("-"),
                                readingsText(a),
                                QString::number(a.raiseCount),
                                QString()};
        const QColor colour = stateColour(a.state);
        for (int column = 0; column < COL_COUNT_OF_COLUMNS; ++column) {
            if (column == COL_ACKNOWLEDGE || column == COL_CLIP)
                continue;
            QTableWidgetItem *item = cell(m_table, row, column);
            item->setText(texts.at(column));
            item->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
            item->setForeground(colour.isValid() ? QBrush(Qt::white) : QBrush());
        }
        // A screen reader hears the area with its state, not a bare word.
        cell(m_table, row, COL_STATE)->setData(Qt::AccessibleTextRole, name + QStringLiteral(": ") + state);
        cell(m_table, row, COL_AREA)
            ->setData(Qt::AccessibleTextRole, alarm ? AlarmWords::alarmSentence(a) + QStringLiteral(" - ") + state
                                                    : name + QStringLiteral(": ") + state);
        if (a.sinceUtcMs() >= 0)
            cell(m_table, row, COL_SINCE)
                ->setToolTip(QDateTime::fromMSecsSinceEpoch(a.sinceUtcMs()).toString(Qt::ISODateWithMs));
        else
            cell(m_table, row, COL_SINCE)->setToolTip(QString());
        auto *ack = static_cast<QPushButton *>(m_table->cellWidget(row, COL_ACKNOWLEDGE));
        ack->setEnabled(!a.acknowledged);
        ack->setAccessibleName(tr("Acknowledge %1").arg(name));
        auto *clip = static_cast<QPushButton *>(m_table->cellWidget(row, COL_CLIP));
        clip->setEnabled(m_clipFinder && !m_clipFinder(a.area).isEmpty());
        clip->setAccessibleName(tr("Open the alarm clip of %1").arg(name));
    }
    m_table->resizeColumnsToContents();
}

void AlarmPanel::refreshReadings()
{
    if (!m_desk)
        return;
    for (int row = 0; row < m_order.size(); ++row)
        cell(m_table, row, COL_NOW)->setText(readingsText(m_desk->area(m_order.at(row))));
}

void AlarmPanel::showHistory()
{
    if (!m_desk || !m_desk->journal())
        return;
    if (!m_historyDlg) {
        m_historyDlg = new AlarmHistoryDlg(m_desk->journal(), this);
        connect(m_historyDlg, &AlarmHistoryDlg::openClipRequested, this, &AlarmPanel::openClipRequested);
    }
    m_historyDlg->show();
    m_historyDlg->raise();
    m_historyDlg->activateWindow();
    m_historyDlg->reload();
}
