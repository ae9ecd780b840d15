/*
 * Turns each new alarm word into per-area on/off changes by comparing it, masked to kAreaCount
 * bits, with the previous word.
 */
#include "AlarmEdges.h"

QVector<AlarmEdges::Change> AlarmEdges::update(unsigned bits)
{
    constexpr unsigned mask = (1U << kAreaCount) - 1U;
    bits &= mask;
    QVector<Change> changes;
    const unsigned flipped = bits ^ m_bits;
    for (int area = 0; area < kAreaCount; ++area) {
        if ((flipped >> area) & 1U)
            changes.append({area, bool((bits >> area) & 1U)});
    }
    m_bits = bits;
    m_known = true;
    return changes;
}
