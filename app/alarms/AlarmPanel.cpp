#include "AlarmPanel.h"

#include "AlarmDesk.h"
#include "AlarmHistoryDlg.h"
#include "AlarmWords.h"

#include <QApplication>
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

// An area the console knows as not enabled, with nothing of it waiting for
// the operator: its temperatures mean nothing. While frames are not known
// the area reads Unknown as every area does (not even its row may be known).
bool isOff(const AlarmTracker &tracker, const AlarmTracker::Area &a)
{
    return !tracker.areaRow(a.area).enabled && a.acknowledged && !a.raised && a.state != AlarmTracker::State::Unknown;
}

QString readingsText(const AlarmTracker::Area &a)
{
    if (std::isnan(a.maximum) || std::isnan(a.minimum) || a.state == AlarmTracker::State::Unknown)
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2").arg(AlarmWords::temperatureText(a.maximum), AlarmWords::temperatureText(a.minimum));
}

// A raise's state without "unacknowledged", for a row whose button says it.
QString shortStateText(const AlarmTracker::Area &a)
{
    switch (a.state) {
    case AlarmTracker::State::Cleared:
        return AlarmPanel::tr("Cleared");
    case AlarmTracker::State::Unknown:
        return AlarmPanel::tr("Unknown");
    default:
        return AlarmWords::stateText(a);
    }
}

// The reading the area is watched on, now: its minimum for an "under" area,
// its maximum otherwise. One value keeps the column narrow enough for the
// side panel; both are in the cell's tool tip and its accessible text.
QString nowText(const AlarmTracker::Area &a, AlarmTracker::Condition watched)
{
    if (std::isnan(a.maximum) || std::isnan(a.minimum) || a.state == AlarmTracker::State::Unknown)
        return QStringLiteral("-");
    return AlarmWords::temperatureText(watched == AlarmTracker::Condition::Under ? a.minimum : a.maximum);
}

AlarmTracker::Condition watchedCondition(const AlarmTracker &tracker, const AlarmTracker::Area &a)
{
    const bool alarm = a.raiseCount > 0 && a.state != AlarmTracker::State::Normal;
    return alarm ? a.condition : tracker.areaRow(a.area).condition;
}

void showNow(QTableWidgetItem *item, const AlarmTracker &tracker, const AlarmTracker::Area &a, bool off)
{
    if (off) {
        item->setText(QString());
        item->setToolTip(QString());
        item->setData(Qt::AccessibleTextRole, QVariant());
        return;
    }
    const QString both = readingsText(a);
    item->setText(nowText(a, watchedCondition(tracker, a)));
    const QString tip = both == QStringLiteral("-") ? QString() : AlarmPanel::tr("Maximum / minimum now: %1").arg(both);
    item->setToolTip(tip);
    item->setData(Qt::AccessibleTextRole, tip.isEmpty() ? QVariant() : QVariant(tip));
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

    m_table->setHorizontalHeaderLabels({tr("Area"), tr("State"), tr("Since"), tr("Peak"), tr("Now"), QString(),
                                        QString(), tr("Condition"), tr("Raises")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setGridStyle(Qt::DashLine);
    m_table->setCornerButtonEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_shown.resize(kAreaCount);
    m_pressed.resize(kAreaCount);
    for (int row = 0; row < kAreaCount; ++row) {
        m_order.append(row);
        // The view shows every cell widget it lays out: the button sits in
        // a holder so that it can be hidden where there is nothing to
        // acknowledge.
        auto *holder = new QWidget(m_table);
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        auto *ack = new QPushButton(tr("Acknowledge"), holder);
        ack->setObjectName(QStringLiteral("pushButtonAcknowledgeRow%1").arg(row));
        holderLayout->addWidget(ack);
        // The raise the row shows as the operator presses, not as it may
        // read by the release.
        connect(ack, &QPushButton::pressed, this, [this, row] { m_pressed[row] = m_shown.value(row); });
        connect(ack, &QPushButton::clicked, this, [this, row] { acknowledgeShown(row); });
        m_acknowledgeButtons.append(ack);
        m_table->setCellWidget(row, COL_ACKNOWLEDGE, holder);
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
    connect(qApp, &QApplication::focusChanged, this, &AlarmPanel::onFocusChanged);
    refresh();
}

QPushButton *AlarmPanel::acknowledgeButton(int row) const
{
    return m_acknowledgeButtons.value(row, nullptr);
}

bool AlarmPanel::isHeld() const
{
    return m_pointerOver || m_focusInside;
}

bool AlarmPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        // The sizes the style sheet and the font give, once they are known.
        fitTable();
        break;
    case QEvent::Enter:
        m_pointerOver = true;
        break;
    case QEvent::Leave:
        // The rows may settle now that nothing is aimed at them.
        m_pointerOver = false;
        scheduleRefresh();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void AlarmPanel::onFocusChanged()
{
    QWidget *focus = QApplication::focusWidget();
    const bool inside = focus && (focus == this || isAncestorOf(focus));
    if (inside == m_focusInside)
        return;
    m_focusInside = inside;
    if (!inside)
        scheduleRefresh();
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

void AlarmPanel::acknowledgeShown(int row)
{
    const Shown pressed = m_pressed.value(row);
    m_pressed[row] = Shown();
    if (!m_desk || pressed.area < 0 || pressed.raisedUtcMs < 0)
        return;
    if (m_desk->acknowledgeRaise(pressed.area, pressed.raisedUtcMs, QLatin1String(AlarmDesk::FROM_PANEL)))
        return;
    // The raise the operator saw is gone: a newer one is news still.
    const AlarmTracker::Area &now = m_desk->area(pressed.area);
    const QString why = now.raisedUtcMs != pressed.raisedUtcMs
                            ? QStringLiteral("it cleared and the area raised again at %1")
                                  .arg(AlarmWords::clockText(now.raisedUtcMs))
                            : QStringLiteral("it was acknowledged already");
    emit logLine(QStringLiteral("Alarm panel - nothing acknowledged: the raise of Area %1 at %2 that the row showed "
                                "is no longer the one waiting (%3)")
                     .arg(pressed.area)
                     .arg(AlarmWords::clockText(pressed.raisedUtcMs), why),
                 false);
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
            m_acknowledgeButtons.at(row)->hide();
            m_table->cellWidget(row, COL_CLIP)->setEnabled(false);
            m_shown[row] = Shown();
        }
        return;
    }
    const AlarmTracker &tracker = m_desk->tracker();
    m_order = m_rowOrder.update(tracker.deskOrder(), isHeld());
    for (int row = 0; row < m_order.size(); ++row) {
        const AlarmTracker::Area &a = tracker.area(m_order.at(row));
        const QString name = AlarmWords::areaName(a.area);
        const bool off = isOff(tracker, a);
        const QString state = off ? tr("Off") : AlarmWords::stateText(a);
        const bool alarm = a.raiseCount > 0 && a.state != AlarmTracker::State::Normal;
        const QString condition = off     ? QString()
                                  : alarm ? AlarmWords::conditionText(a.condition, a.threshold)
                                          : AlarmWords::conditionText(tracker.areaRow(a.area).condition,
                                                                      tracker.areaRow(a.area).threshold);
        QStringList texts;
        for (int column = 0; column < COL_COUNT_OF_COLUMNS; ++column)
            texts << QString();
        texts[COL_AREA] = name;
        // The row's Acknowledge button tells that a raise waits (as beside
        // "Active"), so the cell need not say "unacknowledged" again: the
        // long words would push the button out of the side panel. The full
        // words stay in the cell's tool tip and its accessible text.
        texts[COL_STATE] = off || a.acknowledged ? state : shortStateText(a);
        if (!off) {
            texts[COL_CONDITION] = condition;
            texts[COL_SINCE] = AlarmWords::clockText(a.sinceUtcMs());
            texts[COL_PEAK] = alarm ? AlarmWords::temperatureText(a.peak) : QStringLiteral("-");
        }
        if (!off || a.raiseCount > 0)
            texts[COL_COUNT] = QString::number(a.raiseCount);
        const QColor colour = off ? QColor() : stateColour(a.state);
        for (int column = 0; column < COL_COUNT_OF_COLUMNS; ++column) {
            if (column == COL_ACKNOWLEDGE || column == COL_CLIP || column == COL_NOW)
                continue;
            QTableWidgetItem *item = cell(m_table, row, column);
            item->setText(texts.at(column));
            item->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
            item->setForeground(colour.isValid() ? QBrush(Qt::white) : QBrush());
        }
        QTableWidgetItem *now = cell(m_table, row, COL_NOW);
        showNow(now, tracker, a, off);
        now->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
        now->setForeground(colour.isValid() ? QBrush(Qt::white) : QBrush());
        // A screen reader hears the area with its state, not a bare word.
        cell(m_table, row, COL_STATE)->setData(Qt::AccessibleTextRole, name + QStringLiteral(": ") + state);
        cell(m_table, row, COL_STATE)->setToolTip(texts.at(COL_STATE) == state ? QString() : state);
        cell(m_table, row, COL_AREA)
            ->setData(Qt::AccessibleTextRole, alarm && !off ? AlarmWords::alarmSentence(a) + QStringLiteral(" - ") + state
                                                            : name + QStringLiteral(": ") + state);
        if (!off && a.sinceUtcMs() >= 0)
            cell(m_table, row, COL_SINCE)
                ->setToolTip(QDateTime::fromMSecsSinceEpoch(a.sinceUtcMs()).toString(Qt::ISODateWithMs));
        else
            cell(m_table, row, COL_SINCE)->setToolTip(QString());

        // What this row shows now, for an Acknowledge pressed on it.
        m_shown[row] = {a.area, a.acknowledged ? -1 : qint64(a.raisedUtcMs)};
        QPushButton *ack = m_acknowledgeButtons.at(row);
        ack->setVisible(!a.acknowledged);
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
    for (int row = 0; row < m_order.size(); ++row) {
        const AlarmTracker::Area &a = m_desk->area(m_order.at(row));
        showNow(cell(m_table, row, COL_NOW), m_desk->tracker(), a, isOff(m_desk->tracker(), a));
    }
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
