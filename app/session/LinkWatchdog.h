#pragma once

#include <cstdint>

// Decides, from status frames and the clock alone, whether the camera's
// control link is alive and when to reconnect. It owns no socket and reads
// no clock: the session feeds it events with the time in milliseconds, so
// the decisions are the same under a test's clock as under the real one.
//
//   Off ──linkUp──▶ Live ──silence for staleMs──▶ Stale ──frame──▶ Live
//                    │                              │
//                    └──linkDown──▶ Reconnecting ◀──┘ silence for lostMs more
//                                    │   ▲
//                       retry time ──┘   └── attemptFailed (pause doubles)
//
// Silence is a sign only while frames are expected, and no block transfer
// runs (the camera then sends acknowledgements, not status frames). Frames
// are expected in a streaming Data Tx Mode (any but 0), which asks for them;
// in mode 0 the camera sends them when it chooses, so there they are
// expected once the camera has shown that it streams: two frames in that
// mode less than staleMs apart, both later than modeGraceMs after the mode
// was sent (earlier ones may have left the camera under the old mode). A
// camera that goes quiet in mode 0 is therefore never called stale; one
// that was streaming and stops is, staleMs after its last frame.
//
// Only a frame ends Stale: when silence stops counting while the link is
// stale (mode 0 sent, a transfer started), nothing has shown that the
// camera lives, so the link stays Stale (and is not given up) until a frame
// arrives. Every change of state is reported by the call that made it: a
// frame (frame() true), a tick (its action), or the session's own calls
// (linkUp, linkDown, stop, attemptStarted, attemptFailed).
class LinkWatchdog
{
public:
    enum class State { Off, Live, Stale, Reconnecting };
    enum class Action {
        None,
        BecameStale,   // silence for staleMs: say so once
        Lost,          // stale for lostMs more: drop the link, reconnect later
        Reconnect,     // time for the next connection attempt
    };

    // Silence this long makes a live link stale; the alarm desk calls every
    // area unknown after as long without a frame.
    static constexpr int64_t kStaleMs = 3000;

    struct Timing
    {
        int64_t staleMs = kStaleMs;
        int64_t lostMs = 10000;        // stale this much longer counts as lost
        int64_t firstRetryMs = 1000;
        int64_t maxRetryMs = 10000;
        int64_t modeGraceMs = 1000;    // frames this soon after a mode change teach nothing
    };

    // The Data Tx Mode in which the camera holds status frames back.
    static constexpr uint16_t kQuietMode = 0;

    LinkWatchdog();
    explicit LinkWatchdog(const Timing &timing);

    // The link came up (operator's Connect or a reconnect): Live, pause
    // reset, frames expected (Connect asks for them) until a mode is sent.
    void linkUp(int64_t nowMs);
    // The camera closed or broke the connection while it was up.
    void linkDown(int64_t nowMs);
    // No link is wanted (never connected, the operator's connect is under
    // way or failed).
    void stop();
    // A reconnect attempt was started, and failed.
    void attemptStarted();
    void attemptFailed(int64_t nowMs);

    // A status frame arrived; true when it made a stale link live again.
    bool frame(int64_t nowMs);
    // A Data Tx Mode command went to the camera (a block transfer sends
    // mode 0 first, so its start counts as one too).
    void dataTxModeSent(uint16_t mode, int64_t nowMs);
    void setTransferRunning(bool running, int64_t nowMs);

    // Called periodically; at most one action per call.
    Action tick(int64_t nowMs);

    State state() const { return m_state; }
    // Whether silence is a sign right now.
    bool silenceCounts() const;
    bool attemptRunning() const { return m_attemptRunning; }
    // When the next attempt starts (Reconnecting, no attempt running).
    int64_t retryAtMs() const { return m_retryAt; }
    const Timing &timing() const { return m_timing; }

private:
    void scheduleRetry(int64_t nowMs);
    // Silence is measured from nowMs when it has just begun to count.
    void silenceMayCountFrom(bool countedBefore, int64_t nowMs);

    Timing m_timing;
    State m_state = State::Off;
    int64_t m_silenceSince = 0;      // the last frame, or when silence began to count
    int64_t m_retryAt = 0;
    int64_t m_pause = 0;
    bool m_streamingAsked = true;    // the last mode sent asks for frames
    int64_t m_modeSince = 0;
    int64_t m_lastFrameInMode = -1;  // the last frame past the grace in this mode
    bool m_cameraStreams = false;    // learnt in this mode
    bool m_transferRunning = false;
    bool m_attemptRunning = false;
};
