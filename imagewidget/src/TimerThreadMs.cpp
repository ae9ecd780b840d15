#include "TimerThreadMs.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

TimerThreadMs::TimerThreadMs(QObject* parent)
    : QThread(parent)
{
}

TimerThreadMs::~TimerThreadMs()
{
    stopTimerThread();
}

void TimerThreadMs::startTimerThread(int msec)
{
    if (isRunning())
        return;
    intervalMs = std::max(msec, 0);
    {
        std::lock_guard<std::mutex> guard(timerMutex);
        delete timer;
        timer = new QTimer;
    }
    timer->setTimerType(Qt::PreciseTimer);
    connect(this, &QThread::started, this, &TimerThreadMs::slotStart,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    // Stopped on its own thread when the loop ends, so deleting it afterwards
    // from the caller's thread kills no timer across threads.
    QTimer* t = timer;
    connect(this, &QThread::finished, t, [this, t] {
        std::lock_guard<std::mutex> tick(tickMutex);
        t->stop();
    }, Qt::DirectConnection);
    timer->moveToThread(this);
    running = true;
    start(QThread::InheritPriority);
}

void TimerThreadMs::slotStart()
{
    // Runs on the new thread, where the timer now lives. Without an interval
    // the timer never runs: only wake-ups make the thread emit.
    connect(timer, &QTimer::timeout, this, &TimerThreadMs::slotTimeout, Qt::DirectConnection);
    if (intervalMs > 0)
        timer->start(intervalMs);
}

void TimerThreadMs::slotTimeout()
{
    std::lock_guard<std::mutex> tick(tickMutex);
    if (running)
        emit signalTimeout();
    else
        timer->stop();
}

void TimerThreadMs::wakeUp()
{
    if (!running || wakePosted.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(timerMutex);
    if (!timer)
        return;
    // Delivered by the worker's event loop, in the timer's thread. The flag is
    // cleared before the emission, so a wake-up during the pass posts another.
    QMetaObject::invokeMethod(timer, [this] {
        wakePosted = false;
        slotTimeout();
    }, Qt::QueuedConnection);
}

void TimerThreadMs::stopTimerThread()
{
    if (running) {
        running = false;
        QThread::msleep(static_cast<unsigned long>(std::max(intervalMs, 1)));
        emit signalTimeout();
        quit();
        // The tick handlers always return, so the thread is joined rather than
        // killed: terminating it in the middle of a pass could leave a lock held
        // or a buffer half written.
        wait();
        std::lock_guard<std::mutex> lastTick(tickMutex);
    }
    std::lock_guard<std::mutex> guard(timerMutex);
    delete timer;
    timer = nullptr;
}
