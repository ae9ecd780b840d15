#pragma once

#include <cstdint>

// Decides, from status frames and the clock alone, whether the camera's
// control link is alive and when to reconnect. It owns no socket and reads
// no clock: the session feeds it events with the time in milliseconds, so
// the decisions are the same under a test's clock as under the real one.
//
//   Off ──linkUp──▶ Live ──no frame for staleMs──▶ Stale ──frame──▶ Live
//                    │                              │
//                    └──linkDown──▶ Reconnecting ◀──┘ stale for lostMs
//                                    │   ▲
//                       retry time ──┘   └── attemptFailed (pause doubles)
//
// Frames are only expected while the camera streams status (Data Tx Mode
// other than 0) and no block transfer runs; otherwise silence is no sign.
class LinkWatchdog
{
public:
    enum class State { Off, Live, Stale, Reconnecting };
    enum class Action {
        None,
        BecameStale,   // no frame for staleMs: say so once
        Lost,          // stale for lostMs: drop the link, reconnect later
        Reconnect,     // time for the next connection attempt
    };

    struct Timing
    {
        int64_t staleMs = 3000;
        int64_t lostMs = 10000;        // stale this much longer counts as lost
        int64_t firstRetryMs = 1000;
        int64_t maxRetryMs = 10000;
    };

    LinkWatchdog();
    explicit LinkWatchdog(const Timing &timing);

    // The link came up (operator's Connect or a reconnect): Live, pause reset.
    void linkUp(int64_t nowMs);
    // The camera closed or broke the connection while it was up.
    void linkDown(int64_t nowMs);
    // No link is wanted (never connected, or the operator's connect failed).
    void stop();
    // A reconnect attempt was started, and failed.
    void attemptStarted();
    void attemptFailed(int64_t nowMs);

    // A status frame arrived; true when it made a stale link live again.
    bool frame(int64_t nowMs);
    void setFramesExpected(bool expected, int64_t nowMs);
    void setTransferRunning(bool running, int64_t nowMs);

    // Called periodically; at most one action per call.
    Action tick(int64_t nowMs);

    State state() const { return m_state; }
    bool attemptRunning() const { return m_attemptRunning; }
    // When the next attempt starts (Reconnecting, no attempt running).
    int64_t retryAtMs() const { return m_retryAt; }
    // The pause before the next attempt after a failure.
    int64_t nextPauseMs() const { return m_pause; }
    const Timing &timing() const { return m_timing; }

private:
    void scheduleRetry(int64_t nowMs);
    bool silenceCounts() const { return m_framesExpected && !m_transferRunning; }

    Timing m_timing;
    State m_state = State::Off;
    int64_t m_lastFrame = 0;
    int64_t m_retryAt = 0;
    int64_t m_pause = 0;
    bool m_framesExpected = true;
    bool m_transferRunning = false;
    bool m_attemptRunning = false;
};
