/*
 * Orders alarm-list rows by a stable sort, then either builds the order afresh or, when frozen,
 * keeps the previous keys and appends only unseen ones.
 */
#include "SiteAlarmOrder.h"

#include <QString>

#include <algorithm>

QVector<SiteModel::AlarmKey> siteAlarmOrder(const QVector<SiteModel::AlarmRow> &rows,
                                            const QVector<SiteModel::AlarmKey> &previous, bool frozen)
{
    QVector<SiteModel::AlarmRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SiteModel::AlarmRow &a, const SiteModel::AlarmRow &b) {
        const bool waitingA = !a.acknowledged, waitingB = !b.acknowledged;
        if (waitingA != waitingB)
            return waitingA;
        // Example: unacknowledged since 80, unacknowledged since 50 and acknowledged since 100
        // sort as 80, 50, 100; a since of -1 sorts after known ones.
        if (a.sinceUtcMs != b.sinceUtcMs)
            return a.sinceUtcMs > b.sinceUtcMs;
        const int byCamera = QString::localeAwareCompare(a.camera, b.camera);
        if (byCamera != 0)
            return byCamera < 0;
        if (a.key.prefix != b.key.prefix)
            return a.key.prefix < b.key.prefix;
        return a.key.area < b.key.area;
    });
    QVector<SiteModel::AlarmKey> order;
    // Frozen with previous [A, X] and new row C, the result is [A, X, C].
    if (frozen)
        order = previous;
    for (const SiteModel::AlarmRow &row : sorted) {
        if (!order.contains(row.key))
            order.append(row.key);
    }
    return order;
}
