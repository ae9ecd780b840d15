#pragma once

#include <QVector>

// Which area each row of the Alarms panel shows. The desk wants its order
// (unacknowledged alarms first, newest first), but a row that changes its
// area under the operator's pointer or keyboard focus makes a press land
// on another area than the one read. So while the operator is at the panel
// (held) the rows keep the areas they show; the desk's order is taken as
// soon as the operator leaves it.
class AlarmRowOrder
{
public:
    // The order to show for the desk's order `wanted` (a permutation of
    // the areas), `held` while the pointer is over the panel or a row has
    // keyboard focus. A held order is kept only while it still names the
    // same areas as the wanted one; otherwise it gives way at once.
    const QVector<int> &update(const QVector<int> &wanted, bool held);

    // The order shown, as the last update gave it.
    const QVector<int> &shown() const { return m_shown; }
    // The order shown differs from the desk's: it settles when the
    // operator leaves the panel.
    bool unsettled() const { return m_unsettled; }

private:
    QVector<int> m_shown;
    bool m_unsettled = false;
};
