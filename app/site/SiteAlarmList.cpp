/*
 * Shows the site model's alarm rows in a table with per-row and bulk Acknowledge buttons, turning
 * clicks into acknowledgeRequested. showAlarms stores the model's rows and each console's blocking
 * reason, then render asks siteAlarmOrder for the row order, keeping the previous one while
 * m_frozen is set. The event filter sets m_frozen on pointer entry or focus and re-renders on
 * thaw. m_rows keeps the latest copy of every row still in the order, so rows that vanished while
 * frozen are drawn from it as Gone.
 */
#include "SiteAlarmList.h"

#include "AlarmWords.h"
#include "SiteAlarmOrder.h"
#include "SiteColours.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Column order matches the cells list in render; ACK holds a button, not text, and COLUMNS is the
// count.
enum Column { CAMERA, AREA, CONDITION, STATE, SINCE, PEAK, BY, ACK, COLUMNS };

} // namespace

SiteAlarmList::SiteAlarmList(QWidget *parent)
    : QWidget(parent), m_table(new QTableWidget(this)), m_ackCamera(new QPushButton(tr("Acknowledge camera"), this)),
      m_ackAll(new QPushButton(tr("Acknowledge all"), this))
{
    m_table->setColumnCount(COLUMNS);
    m_table->setHorizontalHeaderLabels({tr("Camera"), tr("Area"), tr("Condition"), tr("State"), tr("Since"),
                                        tr("Peak"), tr("Acknowledged by"), QString()});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setAccessibleName(tr("Site alarms"));
    // The pointer over the rows shows on the viewport and keyboard focus on the table, so both
    // feed eventFilter.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);

    m_ackCamera->setToolTip(tr("Acknowledge every alarm of the selected row's camera"));
    m_ackAll->setToolTip(tr("Acknowledge every alarm of every camera that takes acknowledgements"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ackCamera);
    buttons->addWidget(m_ackAll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    // Acknowledges every area of the selected row's console; with no selection or an out-of-range
    // row nothing is sent.
    connect(m_ackCamera, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        if (row >= 0 && row < m_order.size())
            emit acknowledgeRequested(m_order.at(row).prefix, -1);
    });
    connect(m_ackAll, &QPushButton::clicked, this, [this] { emit acknowledgeRequested(QString(), -1); });
}

// Map key of a row: the prefix, a newline, then the area number.
QString SiteAlarmList::key(const SiteModel::AlarmKey &k)
{
    return k.prefix + QLatin1Char('\n') + QString::number(k.area);
}

bool SiteAlarmList::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer over the rows holds them still; so does the keyboard
    // focus, where the operator steps through them.
    if (event->type() == QEvent::Enter || event->type() == QEvent::FocusIn) {
        m_frozen = true;
    } else if ((event->type() == QEvent::Leave && !m_table->hasFocus())
               || (event->type() == QEvent::FocusOut && !m_table->viewport()->underMouse())) {
        // Thaws only when neither the pointer nor the focus still holds the list, then renders at
        // once so held rows settle into their natural order.
        m_frozen = false;
        render();
    }
    return QWidget::eventFilter(watched, event);
}

void SiteAlarmList::showAlarms(const SiteModel &model)
{
    // m_current is replaced each time, but m_rows only gains or updates entries here; render
    // prunes it.
    m_current = model.alarmRows();
    m_blocked.clear();
    // Blocking reasons are rebuilt for every known console; an empty reason means Acknowledge may
    // be offered.
    for (const QString &prefix : model.prefixes())
        m_blocked.insert(prefix, model.acknowledgeBlocked(prefix));
    for (const SiteModel::AlarmRow &row : qAsConst(m_current))
        m_rows.insert(key(row.key), row);
    render();
}

void SiteAlarmList::render()
{
    m_order = siteAlarmOrder(m_current, m_order, m_frozen);
    QMap<QString, SiteModel::AlarmRow> kept;
    QStringList present;
    for (const SiteModel::AlarmRow &row : qAsConst(m_current))
        present << key(row.key);
    // m_rows is cut to the keys still in the order: a vanished row survives only while frozen.
    for (const SiteModel::AlarmKey &k : qAsConst(m_order))
        kept.insert(key(k), m_rows.value(key(k)));
    m_rows = kept;

    // Shrinking drops the surplus rows' items and buttons; surviving rows reuse theirs below.
    m_table->setRowCount(m_order.size());
    bool anyAckable = false;
    for (int r = 0; r < m_order.size(); ++r) {
        const SiteModel::AlarmRow row = m_rows.value(key(m_order.at(r)));
        // A row in the order but absent from the model is one kept by the freeze; it shows as
        // Gone, uncoloured, with its button off.
        const bool gone = !present.contains(key(row.key));
        const QString stateText = gone ? tr("Gone") : row.stateText;
        const QString since = row.sinceUtcMs >= 0 ? AlarmWords::clockText(row.sinceUtcMs) : QStringLiteral("-");
        // Acknowledged with no name shows yes; unacknowledged shows nothing.
        const QString by = row.acknowledged ? (row.acknowledgedBy.isEmpty() ? tr("yes") : row.acknowledgedBy)
                                            : QString();
        const QStringList cells{row.camera,
                                row.areaName,
                                AlarmWords::conditionText(row.condition, row.threshold),
                                stateText,
                                since,
                                AlarmWords::temperatureText(row.peak),
                                by};
        for (int c = 0; c < cells.size(); ++c) {
            QTableWidgetItem *item = m_table->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(r, c, item);
            }
            item->setText(cells.at(c));
            item->setData(Qt::AccessibleTextRole, cells.at(c));
            if (c == STATE) {
                const SiteColours::Pair colours = SiteColours::forState(row.state, row.acknowledging);
                item->setBackground(gone ? QColor(Qt::transparent) : colours.background);
                item->setForeground(gone ? m_table->palette().color(QPalette::Disabled, QPalette::Text) : colours.text);
            }
        }
        // The buttons are kept, not made anew: a click under way survives
        // an update.
        auto *button = qobject_cast<QPushButton *>(m_table->cellWidget(r, ACK));
        if (!button) {
            button = new QPushButton(tr("Acknowledge"));
            m_table->setCellWidget(r, ACK, button);
            // Looks up the button's row at click time, since a row's key can change between
            // renders while the button stays in place.
            connect(button, &QPushButton::clicked, this, [this, button] {
                for (int i = 0; i < m_order.size(); ++i) {
                    if (m_table->cellWidget(i, ACK) == button)
                        emit acknowledgeRequested(m_order.at(i).prefix, m_order.at(i).area);
                }
            });
        }
        // A prefix missing from m_blocked is treated as an unknown console, so its button stays
        // off.
        const QString blocked = m_blocked.value(row.key.prefix, tr("This console is not known"));
        const bool waiting = !gone && !row.acknowledged && !row.acknowledging;
        button->setEnabled(waiting && blocked.isEmpty());
        // The tooltip gives the blocking reason, otherwise Acknowledging while one is pending,
        // otherwise nothing.
        button->setToolTip(blocked.isEmpty() ? (row.acknowledging ? tr("Acknowledging") : QString()) : blocked);
        button->setAccessibleName(tr("Acknowledge %1 %2").arg(row.camera, row.areaName));
        button->setAccessibleDescription(blocked);
        anyAckable = anyAckable || (waiting && blocked.isEmpty());
    }
    // The bulk buttons are on when any row can be acknowledged, whether or not a row is selected.
    m_ackAll->setEnabled(anyAckable);
    m_ackCamera->setEnabled(anyAckable);
}
