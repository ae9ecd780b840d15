#include "LinkWatchdog.h"

#include <algorithm>

LinkWatchdog::LinkWatchdog() : LinkWatchdog(Timing()) {}

LinkWatchdog::LinkWatchdog(const Timing &timing) : m_timing(timing), m_pause(timing.firstRetryMs) {}

void LinkWatchdog::linkUp(int64_t nowMs)
{
    m_state = State::Live;
    m_lastFrame = nowMs;
    m_pause = m_timing.firstRetryMs;
    m_attemptRunning = false;
}

void LinkWatchdog::linkDown(int64_t nowMs)
{
    if (m_state != State::Live && m_state != State::Stale)
        return;
    m_state = State::Reconnecting;
    m_pause = m_timing.firstRetryMs;
    scheduleRetry(nowMs);
}

void LinkWatchdog::stop()
{
    m_state = State::Off;
    m_attemptRunning = false;
    m_pause = m_timing.firstRetryMs;
}

void LinkWatchdog::attemptStarted()
{
    m_attemptRunning = true;
}

void LinkWatchdog::attemptFailed(int64_t nowMs)
{
    m_attemptRunning = false;
    if (m_state != State::Reconnecting)
        return;
    scheduleRetry(nowMs);
}

void LinkWatchdog::scheduleRetry(int64_t nowMs)
{
    m_retryAt = nowMs + m_pause;
    m_pause = std::min(m_pause * 2, m_timing.maxRetryMs);
}

bool LinkWatchdog::frame(int64_t nowMs)
{
    m_lastFrame = nowMs;
    if (m_state == State::Stale) {
        m_state = State::Live;
        return true;
    }
    return false;
}

void LinkWatchdog::setFramesExpected(bool expected, int64_t nowMs)
{
    if (expected && !m_framesExpected)
        m_lastFrame = nowMs;   // the silence so far was asked for
    m_framesExpected = expected;
}

void LinkWatchdog::setTransferRunning(bool running, int64_t nowMs)
{
    if (!running && m_transferRunning)
        m_lastFrame = nowMs;   // the camera resumes status frames only now
    m_transferRunning = running;
}

LinkWatchdog::Action LinkWatchdog::tick(int64_t nowMs)
{
    switch (m_state) {
    case State::Off:
        return Action::None;
    case State::Live:
    case State::Stale:
        if (!silenceCounts()) {
            m_lastFrame = nowMs;
            if (m_state == State::Stale)
                m_state = State::Live;
            return Action::None;
        }
        if (m_state == State::Live && nowMs - m_lastFrame >= m_timing.staleMs) {
            m_state = State::Stale;
            return Action::BecameStale;
        }
        if (m_state == State::Stale && nowMs - m_lastFrame >= m_timing.staleMs + m_timing.lostMs) {
            m_state = State::Reconnecting;
            m_pause = m_timing.firstRetryMs;
            scheduleRetry(nowMs);
            return Action::Lost;
        }
        return Action::None;
    case State::Reconnecting:
        if (!m_attemptRunning && nowMs >= m_retryAt)
            return Action::Reconnect;
        return Action::None;
    }
    return Action::None;
}
