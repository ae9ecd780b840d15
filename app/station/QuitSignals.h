#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as a request to quit, delivered on the thread that made
// this object (through a pipe the handler writes to: a signal handler may
// do little more than that). A second signal while the first is handled
// ends the process at once, with the shell's code for that signal (128 + n),
// for the case where quitting cleanly hangs. One instance per process.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;   // the signals' earlier handling again

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // The first SIGTERM or SIGINT; signalNumber says which.
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
