#pragma once

#include <QThread>
#include <atomic>
#include <mutex>

class QTimer;

// A thread whose event loop runs a repeating timer and emits signalTimeout()
// on that thread at every tick. It drives the image control's processing pass.
class TimerThreadMs : public QThread
{
    Q_OBJECT

public:
    explicit TimerThreadMs(QObject* parent = nullptr);
    ~TimerThreadMs() override;

    void startTimerThread(int msec);
    void stopTimerThread();

signals:
    void signalTimeout();

public slots:
    void slotStart();
    void slotTimeout();

private:
    QTimer* timer = nullptr;
    int intervalMs = 0;
    std::atomic<bool> running{false};
    // Held while a tick is delivered; taken by stopTimerThread after the join,
    // so everything the last tick did happens before the caller goes on.
    std::mutex tickMutex;
};
