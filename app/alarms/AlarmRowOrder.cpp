/*
 * Keeps a held row order while it names the desk's areas; otherwise takes the desk's order.
 */
#include "AlarmRowOrder.h"

#include <algorithm>

namespace {

// Order-blind comparison; sorting touches only the by-value copies.
bool sameAreas(QVector<int> a, QVector<int> b)
{
    if (a.size() != b.size())
        return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

const QVector<int> &AlarmRowOrder::update(const QVector<int> &wanted, bool held)
{
    if (!held || m_shown.isEmpty() || !sameAreas(m_shown, wanted))
        m_shown = wanted;
    m_unsettled = m_shown != wanted;
    return m_shown;
}
