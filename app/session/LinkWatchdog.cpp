/*
 * Runs the watchdog's state machine as plain field updates. The session's event calls record times
 * and flags, and tick compares them with the time it is given to choose at most one action. Retry
 * pauses start at firstRetryMs and double on each scheduled retry, up to maxRetryMs: with the
 * default timing that gives 1000, 2000, 4000, 8000, 10000, 10000 ms. Any entry into Reconnecting
 * resets the pause to firstRetryMs, whether it comes from linkDown or from a Lost tick.
 */
#include "LinkWatchdog.h"

#include <algorithm>

LinkWatchdog::LinkWatchdog() : LinkWatchdog(Timing()) {}

// The pause starts at firstRetryMs, so the first retry ever scheduled waits exactly that long.
LinkWatchdog::LinkWatchdog(const Timing &timing) : m_timing(timing), m_pause(timing.firstRetryMs) {}

// Every mode fact learnt so far is reset here. m_streamingAsked is true, so silence counts at once
// and is measured from nowMs.
void LinkWatchdog::linkUp(int64_t nowMs)
{
    m_state = State::Live;
    m_silenceSince = nowMs;
    m_pause = m_timing.firstRetryMs;
    m_attemptRunning = false;
    m_transferRunning = false;
    m_streamingAsked = true;
    m_modeSince = nowMs;
    m_lastFrameInMode = -1;
    m_cameraStreams = false;
}

void LinkWatchdog::linkDown(int64_t nowMs)
{
    // A repeated report while already Reconnecting or Off changes nothing, so the running back-off
    // is neither reset nor rescheduled.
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
    // A failure reported after stop or linkUp only clears the running flag; no retry is scheduled.
    if (m_state != State::Reconnecting)
        return;
    scheduleRetry(nowMs);
}

void LinkWatchdog::scheduleRetry(int64_t nowMs)
{
    m_retryAt = nowMs + m_pause;
    // Example: pause 8000 at now 50000 gives m_retryAt 58000 and a next pause of min(16000, 10000)
    // = 10000.
    m_pause = std::min(m_pause * 2, m_timing.maxRetryMs);
}

bool LinkWatchdog::silenceCounts() const
{
    return !m_transferRunning && (m_streamingAsked || m_cameraStreams);
}

void LinkWatchdog::silenceMayCountFrom(bool countedBefore, int64_t nowMs)
{
    // The start moves only on a false-to-true change. Time spent while silence did not count is
    // never held against the link, and a silence that already counted keeps its start.
    if (!countedBefore && silenceCounts())
        m_silenceSince = nowMs;   // the silence so far was asked for
}

bool LinkWatchdog::frame(int64_t nowMs)
{
    // Example with the defaults: mode sent at 0. A frame at 500 teaches nothing. Frames at 1200
    // and 2500, which are 1300 ms apart (under 3000), set m_cameraStreams.
    if (nowMs - m_modeSince >= m_timing.modeGraceMs) {
        if (m_lastFrameInMode >= 0 && nowMs - m_lastFrameInMode < m_timing.staleMs)
            m_cameraStreams = true;
        m_lastFrameInMode = nowMs;
    }
    // Each frame restarts the silence, including frames inside the grace period.
    m_silenceSince = nowMs;
    if (m_state == State::Stale) {
        m_state = State::Live;
        return true;
    }
    return false;
}

void LinkWatchdog::dataTxModeSent(uint16_t mode, int64_t nowMs)
{
    const bool before = silenceCounts();
    m_streamingAsked = mode != kQuietMode;
    m_modeSince = nowMs;
    m_lastFrameInMode = -1;
    m_cameraStreams = false;
    silenceMayCountFrom(before, nowMs);
}

void LinkWatchdog::setTransferRunning(bool running, int64_t nowMs)
{
    const bool before = silenceCounts();
    m_transferRunning = running;
    silenceMayCountFrom(before, nowMs);
}

LinkWatchdog::Action LinkWatchdog::tick(int64_t nowMs)
{
    switch (m_state) {
    case State::Off:
        return Action::None;
    case State::Live:
    case State::Stale:
        if (!silenceCounts())
            return Action::None;
        if (m_state == State::Live && nowMs - m_silenceSince >= m_timing.staleMs) {
            m_state = State::Stale;
            return Action::BecameStale;
        }
        // Both limits are measured from the same m_silenceSince. With the defaults the link is
        // lost after 3000 + 10000 = 13000 ms of counted silence.
        if (m_state == State::Stale && nowMs - m_silenceSince >= m_timing.staleMs + m_timing.lostMs) {
            m_state = State::Reconnecting;
            m_pause = m_timing.firstRetryMs;
            scheduleRetry(nowMs);
            return Action::Lost;
        }
        return Action::None;
    case State::Reconnecting:
        // The state stays Reconnecting, so each tick returns Reconnect until attemptStarted sets
        // the flag.
        if (!m_attemptRunning && nowMs >= m_retryAt)
            return Action::Reconnect;
        return Action::None;
    }
    return Action::None;
}
