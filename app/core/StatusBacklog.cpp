/*
 * Counts admitted status frames without a lock; admit() and release() each retry their
 * compare-and-swap until their change lands.
 */
#include "StatusBacklog.h"

#include <algorithm>

StatusBacklog::StatusBacklog(int limit)
    : bound(std::max(1, limit))
{
}

bool StatusBacklog::admit()
{
    int n = count.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads n, so each retry tests the bound against the
    // current count. With bound 3, a frame arriving at count 3 is dropped and counted.
    do {
        if (n >= bound) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    return true;
}

bool StatusBacklog::release()
{
    int n = count.load(std::memory_order_relaxed);
    do {
        if (n <= 0)
            return false;
    } while (!count.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    // n is the count before this release: 2 gives true, 1 gives false, and 0 changes nothing.
    return n - 1 > 0;
}

int StatusBacklog::takeDropped()
{
    return dropped.exchange(0, std::memory_order_relaxed);
}
