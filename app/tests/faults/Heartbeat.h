#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Watches the GUI thread: a 10 ms timer on it notes the longest gap between
// two of its ticks (a gap is how long the thread could not answer), and
// samples the process's resident memory every 100 ms.
//
// A gap counts the time the thread was busy or blocked, not the time it was
// ready to run but had no processor: other programs loading the machine (a
// build beside the tests) delay every thread alike and say nothing about
// the console. The kernel tells that waiting time per thread
// (/proc/thread-self/schedstat); where it does not, gaps are the clock's.
// The clock's own gaps are kept as well, for the figures.
class Heartbeat : public QObject
{
    Q_OBJECT
public:
    explicit Heartbeat(QObject *parent = nullptr);

    void start();
    // Stops ticking; the time since the last tick counts as a gap.
    void stop();
    // Forgets the gaps and memory peak seen so far.
    void reset();
    // A stretch the test itself blocks the thread (e.g. waiting for a
    // process to end) does not count as a gap.
    void pause();
    void resume();

    // The GUI thread's answer target: gaps longer than this are counted.
    static constexpr qint64 kTargetMs = 100;

    qint64 worstGapMs() const { return worstGap; }
    // The longest gap by the clock, waiting for a processor included.
    qint64 worstClockGapMs() const { return worstClockGap; }
    int gapsOverTarget() const { return overTarget; }
    qint64 ticks() const { return tickCount; }
    // Resident set size of this process, in KiB (from /proc/self/status).
    static qint64 residentKiB();
    qint64 peakResidentKiB() const { return peakResident; }

    // Something to call on every tick (for example sampling a counter).
    std::function<void()> onTick;

private:
    void tick();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 lastRunQueueNs = -1;
    qint64 worstGap = 0;
    qint64 worstClockGap = 0;
    int overTarget = 0;
    qint64 tickCount = 0;
    qint64 lastSample = -1;
    qint64 peakResident = 0;
};
