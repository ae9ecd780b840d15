#include "PlayoutClock.h"

#include <algorithm>

namespace {
// A time stamp further ahead than this beyond the buffer is a jump, not jitter.
constexpr int64_t JumpUs = 1000000;
}

PlayoutClock::PlayoutClock(int cachingMs)
    : m_cachingUs(std::max(0, cachingMs) * int64_t(1000))
{
}

int64_t PlayoutClock::waitUs(int64_t ptsUs, int64_t nowUs)
{
    if (m_cachingUs == 0)
        return 0;
    int64_t wait = ptsUs + m_offsetUs - nowUs;
    if (!m_synced || wait < -m_cachingUs || wait > m_cachingUs + JumpUs) {
        m_offsetUs = nowUs - ptsUs + m_cachingUs;
        m_synced = true;
        wait = m_cachingUs;
    }
    return std::max<int64_t>(0, wait);
}
