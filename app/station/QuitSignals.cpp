/*
 * Turns SIGTERM and SIGINT into quitRequested on the owner's thread. The handler only writes the
 * signal's number as one byte to a non-blocking pipe. A socket notifier on the pipe's read end
 * calls onReadable, which emits the signal. The pipe is process-wide, so a second instance finds
 * it open and installs nothing.
 */
#include "QuitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQuit, "sorvik.station.signals")

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

void onSignal(int signalNumber)
{
    // The second signal: quitting cleanly did not end the process; end it now.
    if (g_received.fetch_add(1) >= 1)
        _exit(128 + signalNumber);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Saved and put back because write may change errno under the code the signal interrupted.
    const int savedErrno = errno;
    (void)!write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuit) << "SIGTERM and SIGINT not handled: no pipe for them";
        return;
    }
    g_received = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGINT, &action, &g_previousInt);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so no late signal writes to a closed descriptor.
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGINT, &g_previousInt, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::onReadable()
{
    unsigned char byte = 0;
    // Drains every pending byte; the read end is non-blocking, so the loop stops once it is empty.
    while (read(g_pipe[0], &byte, 1) == 1)
        emit quitRequested(int(byte));
}
