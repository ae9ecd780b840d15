#ifndef PLAYOUTCLOCK_H
#define PLAYOUTCLOCK_H

#include <cstdint>

// Holds pictures back by the network caching delay so that network jitter
// does not reach the picture: each picture is due `cachingMs` after the
// moment its time stamp says it was sent, measured from the first picture.
// A picture that is later than the whole buffer, or a time stamp that jumps,
// starts the timeline again. With no caching every picture is due at once.
class PlayoutClock
{
public:
    explicit PlayoutClock(int cachingMs);

    // Microseconds to wait before delivering a picture with time stamp
    // `ptsUs` when the wall clock reads `nowUs`; 0 when it is due.
    int64_t waitUs(int64_t ptsUs, int64_t nowUs);
    // Forget the timeline (a new session starts).
    void reset() { m_synced = false; }

private:
    int64_t m_cachingUs;
    int64_t m_offsetUs = 0; // wall clock minus time stamp, caching included
    bool m_synced = false;
};

#endif // PLAYOUTCLOCK_H
