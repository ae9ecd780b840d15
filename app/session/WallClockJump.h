#pragma once

#include <QtGlobal>

// Tells whether the wall clock has jumped since start: someone set the date,
// a bad real-time clock was corrected, a typed time was off by a month. It
// reads no clock; the caller hands it the wall time and a monotonic time
// (one that counts on while the machine sleeps), both in milliseconds.
// Between the two, only the wall clock can be set, so the gap between them
// moves only when it was: by more than kToleranceMs since start, and the
// clock has jumped. Once jumped, it stays jumped until the next start (a
// clock that was wrong once is not trusted again that day).
class WallClockJump
{
public:
    // More than NTP ever slews, less than any date typed wrong.
    static constexpr qint64 kToleranceMs = qint64(60) * 60 * 1000;

    WallClockJump(qint64 wallMs, qint64 monotonicMs);

    // The clocks now. True only the first time a jump is seen (say it then, once).
    bool update(qint64 wallMs, qint64 monotonicMs);

    bool jumped() const { return m_jumped; }
    // How far the wall clock had moved against the monotonic one when the
    // jump was seen: ahead when positive, back when negative.
    qint64 jumpMs() const { return m_jumpMs; }

private:
    qint64 m_startGapMs = 0;
    bool m_jumped = false;
    qint64 m_jumpMs = 0;
};
