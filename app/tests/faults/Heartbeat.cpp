/*
 * Measures how long the thread that owns the object goes between ticks of a 10 ms precise timer,
 * less the time the kernel says it sat runnable waiting for a processor. Each tick updates the
 * worst raw and corrected gaps and counts corrected gaps over kTargetMs. At most every 100 ms it
 * samples resident memory into the peak. pause and resume bracket stretches that should not count.
 */
#include "Heartbeat.h"

#include <QFile>

namespace {
constexpr int TICK_MS = 10;
constexpr int MEMORY_SAMPLE_MS = 100;

// Nanoseconds the calling thread has spent ready to run while waiting for a
// processor (the second field of its schedstat), or -1 where unknown.
qint64 runQueueWaitNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    bool ok = false;
    // A short or unreadable file gives an empty field, so toLongLong fails and -1 is returned.
    const qint64 ns = fields.value(1).toLongLong(&ok);
    return ok ? ns : -1;
}
}

Heartbeat::Heartbeat(QObject *parent)
    : QObject(parent)
{
    timer.setInterval(TICK_MS);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &Heartbeat::tick);
}

void Heartbeat::start()
{
    // The clock starts before reset so lastTick becomes 0, not -1, and the first tick measures a
    // real gap.
    clock.start();
    reset();
    timer.start();
}

void Heartbeat::stop()
{
    // The stretch since the last tick counts too: a thread blocked until
    // just now has not ticked since.
    if (timer.isActive())
        tick();
    timer.stop();
}

void Heartbeat::reset()
{
    lastTick = clock.isValid() ? clock.elapsed() : -1;
    lastRunQueueNs = runQueueWaitNs();
    worstGap = 0;
    worstClockGap = 0;
    overTarget = 0;
    tickCount = 0;
    lastSample = -1;
    peakResident = residentKiB();
}

void Heartbeat::pause()
{
    timer.stop();
}

void Heartbeat::resume()
{
    // Restarting lastTick and the run-queue baseline here keeps the paused stretch out of the next
    // gap.
    lastTick = clock.elapsed();
    lastRunQueueNs = runQueueWaitNs();
    timer.start();
}

void Heartbeat::tick()
{
    const qint64 now = clock.elapsed();
    const qint64 runQueueNs = runQueueWaitNs();
    if (lastTick >= 0) {
        const qint64 clockGap = now - lastTick;
        // Example: a 150 ms clock gap with 70000000 ns more run-queue wait gives 70 ms waited and
        // a gap of 80, under the target. If either reading is -1, nothing is subtracted.
        const qint64 waitedMs = runQueueNs >= 0 && lastRunQueueNs >= 0 ? (runQueueNs - lastRunQueueNs) / 1000000 : 0;
        const qint64 gap = qMax<qint64>(0, clockGap - waitedMs);
        worstClockGap = qMax(worstClockGap, clockGap);
        worstGap = qMax(worstGap, gap);
        if (gap > kTargetMs)
            ++overTarget;
    }
    lastTick = now;
    lastRunQueueNs = runQueueNs;
    ++tickCount;
    if (lastSample < 0 || now - lastSample >= MEMORY_SAMPLE_MS) {
        lastSample = now;
        peakResident = qMax(peakResident, residentKiB());
    }
    if (onTick)
        onTick();
}

qint64 Heartbeat::residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
