#include "Heartbeat.h"

#include <QFile>

namespace {
constexpr int TICK_MS = 10;
constexpr int MEMORY_SAMPLE_MS = 100;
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
    clock.start();
    reset();
    timer.start();
}

void Heartbeat::stop()
{
    timer.stop();
}

void Heartbeat::reset()
{
    lastTick = clock.isValid() ? clock.elapsed() : -1;
    worstGap = 0;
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
    lastTick = clock.elapsed();
    timer.start();
}

void Heartbeat::tick()
{
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) {
        worstGap = qMax(worstGap, now - lastTick);
        if (now - lastTick > kTargetMs)
            ++overTarget;
    }
    lastTick = now;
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
