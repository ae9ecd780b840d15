#include "GraphXRange.h"

#include <algorithm>
#include <cmath>

void GraphXRange::setRangeFull(int count)
{
    m_rangeFull = std::max(count, 1);
}

void GraphXRange::fitFullToCount()
{
    m_fullMax = m_fullMin + double(m_rangeFull - 1) * m_step;
    setView(m_viewOffset, m_viewCount);
}

void GraphXRange::setView(int offset, int count)
{
    offset = std::max(offset, 0);
    count = std::max(count, 0);
    if (qint64(offset) + count > m_rangeFull)
        offset = std::max(m_rangeFull - count, 0);
    if (count == 0 || count > m_rangeFull || qint64(offset) + count > m_rangeFull) {
        count = m_rangeFull;
        offset = 0;
    }
    m_viewOffset = offset;
    m_viewCount = count;
    m_viewMin = m_fullMin + double(offset) * m_step;
    m_viewMax = m_viewMin + double(count - 1) * m_step;
}

int GraphXRange::newestViewOffset() const
{
    const double newest = double(m_counter - m_step);
    const double last = std::floor((newest - m_fullMin) / m_step);   // offset of the newest sample
    const double offset = last - m_viewCount + 1;
    const int furthest = std::max(m_rangeFull - m_viewCount, 0);
    if (!(offset > 0))
        return 0;
    return offset >= furthest ? furthest : int(offset);
}

bool GraphXRange::followNewest()
{
    const int offset = newestViewOffset();
    if (offset == m_viewOffset)
        return false;
    setView(offset, m_viewCount);
    return true;
}

int GraphXRange::keepCount() const
{
    // The quarter is taken of the window as it can be shown in the full range:
    // right after the full range shrinks the old, wider view count is still
    // set, and a quarter of it would make the keep negative and throw the axes
    // far past the data.
    const int view = std::min(m_viewCount, m_rangeFull);
    return int(float(m_rangeFull) - 0.25f * float(view));
}

void GraphXRange::jump()
{
    const double shift = double(m_rangeFull - keepCount()) * m_step;
    m_fullMin += shift;
    m_fullMax += shift;
    m_viewMin += shift;
    m_viewMax += shift;
}

int GraphXRange::appendedAfterJump(int appended) const
{
    const int keep = keepCount();
    return appended > keep ? keep + 1 : appended;
}

int GraphXRange::pointsToTrim(int points) const
{
    const qint64 full = m_rangeFull;
    if (points > 4 * full)
        return int(points - 2 * full - 1);
    return 0;
}

bool GraphXRange::followCounter()
{
    const double span = double(m_rangeFull - 1) * m_step;
    bool moved = false;
    if (double(m_counter) > m_fullMax) {
        m_fullMin = double(m_counter) - span;
        m_fullMax = double(m_counter);
        setView(m_viewOffset, m_viewCount);
        moved = true;
    }
    if (m_fullMin > double(m_counter)) {
        m_fullMin = double(m_counter);
        m_fullMax = double(m_counter) + span;
        setView(m_viewOffset, m_viewCount);
        moved = true;
    }
    return moved;
}
