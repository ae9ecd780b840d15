/*
 * Keeps the wall-minus-monotonic gap from construction; update flags, once, the first gap moved by
 * more than kToleranceMs, e.g. 3600001 ms.
 */
#include "WallClockJump.h"

#include <cstdlib>

WallClockJump::WallClockJump(qint64 wallMs, qint64 monotonicMs) : m_startGapMs(wallMs - monotonicMs) {}

bool WallClockJump::update(qint64 wallMs, qint64 monotonicMs)
{
    if (m_jumped)
        return false;
    const qint64 moved = (wallMs - monotonicMs) - m_startGapMs;
    if (std::llabs(moved) <= kToleranceMs)
        return false;
    m_jumped = true;
    m_jumpMs = moved;
    return true;
}
