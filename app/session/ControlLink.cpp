#include "ControlLink.h"

#include "CommandParams.h"
#include "StatusBacklog.h"
#include "StatusDecoding.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcSession)
Q_DECLARE_LOGGING_CATEGORY(lcSessionFrames)

namespace {

// Status frames that may wait for the GUI thread: a tenth of a second of a
// 1,000-frame flood, seconds of a camera at its normal rate.
constexpr int STATUS_BACKLOG_FRAMES = 100;

} // namespace

// The links' data callbacks reach the session through this relay: a link
// (one still connecting on its own thread, or one whose completion is still
// queued) may outlive the session, and then its callbacks find no session
// instead of a freed one.
struct ControlLink::Relay
{
    std::mutex mutex;
    ControlLink *owner = nullptr;
};

// One control link with the relay its receive thread calls. The session,
// a connect attempt's thread and the attempt's queued completion each hold
// it by shared pointer; whoever lets go last ends the link, and the relay
// reference goes only after that: members end in reverse order, the link
// (joining its receive thread) before the relay.
struct ControlLink::Link
{
    explicit Link(std::shared_ptr<Relay> sessionRelay) : relay(std::move(sessionRelay)) {}

    static void onData(void *user, const sDataRx &data)
    {
        auto *self = static_cast<Link *>(user);
        if (!self->current.load(std::memory_order_acquire))
            return;   // an attempt the session has let go of
        std::lock_guard<std::mutex> lock(self->relay->mutex);
        if (ControlLink *owner = self->relay->owner)
            owner->m_onData(owner->m_onDataUser, data);
    }

    const std::shared_ptr<Relay> relay;
    std::atomic<bool> current{true};
    SorvikTCP link;
};

ControlLink::ControlLink(const QElapsedTimer &clock, DataCallback onData, void *user, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_onData(onData),
      m_onDataUser(user),
      m_relay(std::make_shared<Relay>()),
      m_link(std::make_shared<Link>(m_relay)),
      m_backlog(std::make_unique<StatusBacklog>(STATUS_BACKLOG_FRAMES))
{
    m_relay->owner = this;
}

ControlLink::~ControlLink()
{
    shutdown();
}

void ControlLink::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_relay->mutex);
        m_relay->owner = nullptr;
    }
    // An attempt under way ends on its own thread, or with its completion.
    ++m_attemptGeneration;
    if (m_attempt)
        m_attempt->current.store(false, std::memory_order_release);
    m_attempt.reset();
    m_operatorConnect = false;
    m_watchdog.stop();
    m_link->link.destroy();
}

qint64 ControlLink::nowMs() const
{
    return m_clock.elapsed();
}

// ---------------------------------------------------------------- connect

void ControlLink::connectTo(const QString &address, int port)
{
    m_address = address;
    m_port = port;
    // The control link: watched again once it is up, never reconnected
    // while the operator's Connect runs.
    m_watchdog.stop();
    m_operatorConnect = true;
    if (m_attempt && m_attemptAddress == m_address.toLocal8Bit() && m_attemptPort == m_port) {
        // A reconnect to this camera is connecting right now: Connect takes
        // it over. A second connection would make a one-client camera drop
        // one of the two.
        qCDebug(lcSession) << "connect takes over the reconnect under way";
    } else {
        startLinkAttempt();
    }
    syncLinkState();
}

void ControlLink::startLinkAttempt()
{
    // An attempt still connecting is let go of: its frames are dropped and
    // its result ignored; its link ends with the last reference to it.
    if (m_attempt)
        m_attempt->current.store(false, std::memory_order_release);
    // The old link goes first: the camera serves one console at a time.
    m_link = std::make_shared<Link>(m_relay);

    const int generation = ++m_attemptGeneration;
    const QByteArray address = m_address.toLocal8Bit();
    const int port = m_port;
    auto attempt = std::make_shared<Link>(m_relay);
    m_attempt = attempt;
    m_attemptAddress = address;
    m_attemptPort = port;
    qCDebug(lcSession) << "connecting" << m_address << port;
    // The connect may take up to its time-out against a camera that does not
    // answer: it runs on a thread of its own, and the window never waits.
    std::thread([attempt, address, port, generation] {
        const bool ok = attempt->link.init(address.constData(), port, attempt.get(), &Link::onData);
        Relay &relay = *attempt->relay;
        std::lock_guard<std::mutex> lock(relay.mutex);
        if (!relay.owner)
            return;   // the session is gone; the link ends with the last reference
        ControlLink *owner = relay.owner;
        QMetaObject::invokeMethod(
            owner, [owner, attempt, ok, generation] { owner->onLinkAttemptDone(generation, attempt, ok); },
            Qt::QueuedConnection);
    }).detach();
}

void ControlLink::onLinkAttemptDone(int generation, const std::shared_ptr<Link> &attempt, bool ok)
{
    if (generation != m_attemptGeneration)
        return;   // let go of meanwhile
    m_attempt.reset();
    if (ok)
        m_link = attempt;
    if (m_operatorConnect) {
        m_operatorConnect = false;
        onConnectDone(ok);
    } else {
        onReconnectDone(ok);
    }
}

void ControlLink::onConnectDone(bool ok)
{
    emit logLine(QStringLiteral("Init(TCP) - ") + (ok ? QStringLiteral("Success") : QStringLiteral("Failed")), !ok);
    emit logLine(QStringLiteral(" - ") + m_address + QStringLiteral(":%1").arg(m_port), !ok);
    m_statusCount = 0;
    m_statusRate = 0.0;
    if (ok)
        m_watchdog.linkUp(nowMs());
    else if (m_retryFailedConnect)
        m_watchdog.linkDown(nowMs());   // tried again as a lost link is, for ever
    else
        m_watchdog.stop();
    syncLinkState();
    emit watchNeeded();

    sendCmd(kCmdDataTxMode, 1);
    emit linkUp();
    emit connectFinished(ok);
}

void ControlLink::startReconnect()
{
    m_watchdog.attemptStarted();
    startLinkAttempt();
}

void ControlLink::onReconnectDone(bool ok)
{
    if (!ok) {
        m_watchdog.attemptFailed(nowMs());
        syncLinkState();
        qCDebug(lcSession) << "reconnect failed; next attempt in" << m_watchdog.retryAtMs() - nowMs() << "ms";
        return;
    }
    m_watchdog.linkUp(nowMs());
    m_statusCount = 0;
    syncLinkState();
    emit logLine(QStringLiteral("Control link restored - %1:%2").arg(m_address).arg(m_port), false);
    sendCmd(kCmdDataTxMode, 1);
    emit linkUp();
}

bool ControlLink::isConnected() const
{
    return m_link->link.isConnected();
}

// ---------------------------------------------------------------- watching

void ControlLink::watch(qint64 now)
{
    // The camera closed or broke the connection (or keep-alive gave up on it).
    if ((m_watchdog.state() == LinkWatchdog::State::Live || m_watchdog.state() == LinkWatchdog::State::Stale)
        && !m_link->link.isConnected()) {
        m_watchdog.linkDown(now);
        emit logLine(lostLine(), true);
    }

    m_watchdog.setTransferRunning(isTransferring(), now);
    switch (m_watchdog.tick(now)) {
    case LinkWatchdog::Action::None:
        break;
    case LinkWatchdog::Action::BecameStale:
        emit logLine(QStringLiteral("Control link stale - no status frame for %1 s - %2:%3")
                         .arg(m_watchdog.timing().staleMs / 1000)
                         .arg(m_address)
                         .arg(m_port),
                     true);
        break;
    case LinkWatchdog::Action::Lost:
        // A camera that hangs keeps the socket open: give the link up.
        m_link->link.destroy();
        emit logLine(lostLine(), true);
        break;
    case LinkWatchdog::Action::Reconnect:
        startReconnect();
        break;
    }
    syncLinkState();
}

void ControlLink::measureRate(double seconds)
{
    m_statusRate = m_statusCount / seconds;
    m_statusCount = 0;
}

QString ControlLink::lostLine() const
{
    // "Control link lost - address:port" is what scripts look for; the
    // session reconnects by itself, after this pause.
    const qint64 pauseMs = std::max<qint64>(0, m_watchdog.retryAtMs() - nowMs());
    return QStringLiteral("Control link lost - %1:%2 (reconnecting in %3 s)")
        .arg(m_address)
        .arg(m_port)
        .arg((pauseMs + 999) / 1000);
}

void ControlLink::syncLinkState()
{
    LinkState state = LinkState::Off;
    if (m_operatorConnect) {
        state = LinkState::Connecting;
    } else {
        switch (m_watchdog.state()) {
        case LinkWatchdog::State::Off:
            state = LinkState::Off;
            break;
        case LinkWatchdog::State::Live:
            state = LinkState::Live;
            break;
        case LinkWatchdog::State::Stale:
            state = LinkState::Stale;
            break;
        case LinkWatchdog::State::Reconnecting:
            state = m_watchdog.attemptRunning() ? LinkState::Connecting : LinkState::Lost;
            break;
        }
    }
    setLinkState(state);
}

void ControlLink::setLinkState(LinkState state)
{
    if (state == m_linkState)
        return;
    m_linkState = state;
    emit linkStateChanged(state);
    emit statsChanged();
}

int ControlLink::reconnectInSeconds() const
{
    if (m_linkState != LinkState::Lost || m_watchdog.attemptRunning())
        return 0;
    const qint64 left = m_watchdog.retryAtMs() - nowMs();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

// ---------------------------------------------------------------- status frames

bool ControlLink::admitStatus()
{
    return m_backlog->admit();
}

void ControlLink::takeStatus(const sDataRx &data)
{
    const bool newerQueued = m_backlog->release();
    if (const int dropped = m_backlog->takeDropped()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastDropReportMs < 0 || now - m_lastDropReportMs >= 1000) {
            m_lastDropReportMs = now;
            qCWarning(lcSessionFrames) << "status frames dropped:" << dropped << "(more than"
                                       << m_backlog->limit() << "waiting)";
        }
    }
    ++m_statusCount;
    if (m_watchdog.frame(nowMs())) {
        emit logLine(QStringLiteral("Control link live - %1:%2").arg(m_address).arg(m_port), false);
        syncLinkState();
    }
    emit statusFrame(data, newerQueued);
}

// ---------------------------------------------------------------- commands

bool ControlLink::sendCmd(unsigned short cmd, unsigned short param)
{
    const bool transferring = isTransferring();
    const bool ok = m_link->link.sendCmd(cmd, param);
    emit logLine(sendCmdLogLine(cmd, param, ok), !ok);
    if (!ok && transferring)
        emit logLine(QStringLiteral("sendCmd refused - download in progress"), true);
    if (ok && cmd == kCmdDataTxMode) {
        // Whether status frames are expected now is learnt anew in this mode.
        m_watchdog.dataTxModeSent(param, nowMs());
    }
    return ok;
}

// ---------------------------------------------------------------- transfers

bool ControlLink::isTransferring() const
{
    return m_link->link.isSending() != 0;
}

SorvikTCP &ControlLink::tcp()
{
    return m_link->link;
}

void ControlLink::transferStarted()
{
    // The link sent Data Tx Mode 0 before the transfer.
    m_watchdog.dataTxModeSent(0, nowMs());
    m_watchdog.setTransferRunning(true, nowMs());
}

void ControlLink::transferEnded()
{
    m_watchdog.setTransferRunning(false, nowMs());
}
