#pragma once

#include <QThread>
#include <atomic>
#include <mutex>

class QTimer;

// A thread whose event loop emits signalTimeout() on that thread: at every tick
// of a repeating timer when started with an interval, and once after each
// wakeUp() (several wake-ups before the thread gets to them give one emission).
// It drives the image control's processing pass, which it wakes on demand, so
// an idle control costs no wake-ups at all.
class TimerThreadMs : public QThread
{
    Q_OBJECT

public:
    explicit TimerThreadMs(QObject* parent = nullptr);
    ~TimerThreadMs() override;

    // msec > 0: a repeating tick of that interval; 0: wake-ups only.
    void startTimerThread(int msec);
    void stopTimerThread();
    // Any thread. Asks for one signalTimeout() on the worker as soon as it is free.
    void wakeUp();

signals:
    void signalTimeout();

public slots:
    void slotStart();
    void slotTimeout();

private:
    QTimer* timer = nullptr;
    int intervalMs = 0;
    std::atomic<bool> running{false};
    // Set while a wake-up is posted and not yet delivered.
    std::atomic<bool> wakePosted{false};
    // Held while a tick is delivered; taken by stopTimerThread after the join,
    // so everything the last tick did happens before the caller goes on.
    std::mutex tickMutex;
    // Guards `timer` against a wake-up from another thread while it is replaced.
    std::mutex timerMutex;
};
