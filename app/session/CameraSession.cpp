#include "CameraSession.h"

#include "AlarmClips.h"
#include "LiveStream.h"
#include "ShownPicture.h"

#include "CameraAddress.h"
#include "CommandParams.h"
#include "DownloadFiles.h"
#include "FrameSize.h"
#include "SaveFileName.h"
#include "StatusBacklog.h"
#include "StatusDecoding.h"
#include "StreamLocation.h"
#include "StreamStateText.h"
#include "TarnImageControl.h"
#include "Vantor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcSession, "sorvik.session")
Q_LOGGING_CATEGORY(lcSessionFrames, "sorvik.status.frames", QtWarningMsg)

namespace {

// Status frames that may wait for the GUI thread: a tenth of a second of a
// 1,000-frame flood, seconds of a camera at its normal rate.
constexpr int STATUS_BACKLOG_FRAMES = 100;
// How often link, stream and transfer are looked at.
constexpr int WATCH_INTERVAL_MS = 250;
constexpr int PROGRESS_INTERVAL_MS = 10;
// A stream that delivered no picture for this long is no longer playing.
constexpr qint64 STREAM_SILENT_MS = 2000;
constexpr qint64 RATE_WINDOW_MS = 1000;
// A snapshot of a picture older than this says so.
constexpr qint64 STALE_PICTURE_MS = LiveStream::kStalePictureMs;

// The grabber names files as given; the session compares them as paths.
bool samePath(const char *grabberPath, const QString &path)
{
    return !path.isEmpty() && QString::fromUtf8(grabberPath) == path;
}

} // namespace

namespace {

// Hands the grabber's state changes from its video thread to the session's
// thread; a change still queued when the session goes is dropped with it.
class GrabberStateRelay : public VantorListener
{
public:
    explicit GrabberStateRelay(CameraSession *session) : session(session) {}
    void streamStateChanged(const VantorStreamState &state) override
    {
        QMetaObject::invokeMethod(session, "onVideoState", Qt::QueuedConnection,
                                  Q_ARG(VantorStreamState, state));
    }
    void recordStateChanged(const VantorRecordState &state) override
    {
        QMetaObject::invokeMethod(session, "onRecordState", Qt::QueuedConnection,
                                  Q_ARG(VantorRecordState, state));
    }
    void clipStateChanged(const VantorRecordState &state) override
    {
        QMetaObject::invokeMethod(session, "onClipState", Qt::QueuedConnection, Q_ARG(VantorRecordState, state));
    }

private:
    CameraSession *session;
};

} // namespace

// The links' data callbacks reach the session through this relay: a link
// (one still connecting on its own thread, or one whose completion is still
// queued) may outlive the session, and then its callbacks find no session
// instead of a freed one.
struct CameraSessionRelay
{
    std::mutex mutex;
    CameraSession *session = nullptr;
};

// One control link with the relay its receive thread calls. The session,
// a connect attempt's thread and the attempt's queued completion each hold
// it by shared pointer; whoever lets go last ends the link, and the relay
// reference goes only after that: members end in reverse order, the link
// (joining its receive thread) before the relay.
struct CameraSessionLink
{
    explicit CameraSessionLink(std::shared_ptr<CameraSessionRelay> sessionRelay) : relay(std::move(sessionRelay)) {}

    static void onData(void *user, const sDataRx &data)
    {
        auto *self = static_cast<CameraSessionLink *>(user);
        if (!self->current.load(std::memory_order_acquire))
            return;   // an attempt the session has let go of
        std::lock_guard<std::mutex> lock(self->relay->mutex);
        if (self->relay->session)
            CameraSession::funcDataRx(self->relay->session, data);
    }

    const std::shared_ptr<CameraSessionRelay> relay;
    std::atomic<bool> current{true};
    SorvikTCP link;
};

CameraSession::CameraSession(QObject *parent)
    : QObject(parent),
      m_grabber(std::make_unique<Vantor>()),
      m_relay(std::make_shared<CameraSessionRelay>()),
      m_link(std::make_shared<CameraSessionLink>(m_relay)),
      m_backlog(std::make_unique<StatusBacklog>(STATUS_BACKLOG_FRAMES))
{
    m_relay->session = this;
    qRegisterMetaType<sDataRx>("sDataRx");
    qRegisterMetaType<VantorStreamState>("VantorStreamState");
    qRegisterMetaType<VantorRecordState>("VantorRecordState");
    m_videoListener = std::make_unique<GrabberStateRelay>(this);
    m_grabber->setListener(m_videoListener.get());
    m_alarmClips = std::make_unique<AlarmClips>(*m_grabber);
    connect(m_alarmClips.get(), &AlarmClips::logLine, this, &CameraSession::logLine);
    m_stream = std::make_unique<LiveStream>(this);
    connect(m_stream.get(), &LiveStream::logLine, this, &CameraSession::logLine);
    connect(m_stream.get(), &LiveStream::streamStateChanged, this, &CameraSession::streamStateChanged);
    connect(m_stream.get(), &LiveStream::statsChanged, this, &CameraSession::statsChanged);
    m_clock.start();
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(WATCH_INTERVAL_MS);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(PROGRESS_INTERVAL_MS);
    connect(m_watchTimer, &QTimer::timeout, this, &CameraSession::onWatchTick);
    connect(m_progressTimer, &QTimer::timeout, this, &CameraSession::pollTransfer);
    connect(this, &CameraSession::statusFrameQueued, this, &CameraSession::onStatusFrame, Qt::QueuedConnection);
}

CameraSession::~CameraSession()
{
    shutdown();
}

void CameraSession::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_relay->mutex);
        m_relay->session = nullptr;
    }
    // An attempt under way ends on its own thread, or with its completion.
    ++m_attemptGeneration;
    if (m_attempt)
        m_attempt->current.store(false, std::memory_order_release);
    m_attempt.reset();
    m_operatorConnect = false;
    m_watchTimer->stop();
    m_progressTimer->stop();
    m_watchdog.stop();
    m_link->link.destroy();
    m_alarmClips->stopClip();
    m_grabber->destroy();
}

// ---------------------------------------------------------------- set-up

void CameraSession::setDecoding(bool decode)
{
    m_decoding = decode;
    m_grabber->setDecoding(decode);
}

void CameraSession::setCamera(const Camera &camera)
{
    m_camera = camera;
}

void CameraSession::setRememberedLogin(const QString &id, const QString &password)
{
    m_loginId = id;
    m_loginPw = password;
}

void CameraSession::setSaveFolder(const QString &folder)
{
    m_saveFolder = folder;
    m_alarmClips->setSaveFolder(folder);
}

void CameraSession::setSnapshotFormat(const QString &extension)
{
    m_snapshotFormat = extension;
}

void CameraSession::setFrameSink(FrameCallback callback, void *user)
{
    m_stream->setFrameSink(callback, user);
}

void CameraSession::setPictureSource(TarnImageControl *image)
{
    m_picture = image;
}

// ---------------------------------------------------------------- connect

void CameraSession::connectWithRememberedLogin()
{
    connectCamera(m_loginId, m_loginPw);
}

void CameraSession::connectCamera(const QString &loginId, const QString &loginPw)
{
    // Vantor::init would restart the stream under a running recording.
    if (isRecording())
        stopRecording();
    m_alarmClips->stopClip();

    // The password stays out of every trace.
    qCDebug(lcSession) << "login" << percentEncode(loginId)
                       << (loginPw.isEmpty() ? "without password" : "with password");

    m_address = cameraAddressText(m_camera.address);
    m_port = m_camera.port.toInt(nullptr, 10);
    const QString location = streamLocation(m_address, m_camera.channel, loginId, loginPw);
    const QString shownLocation = streamLocation(m_address, m_camera.channel);

    m_stream->connecting();
    const bool rtspOk = m_grabber->init(location.toUtf8().constData(), this, &CameraSession::funcFrame,
                                        m_camera.cacheMs, nullptr);
    m_rateWindowStart = nowMs();
    m_stream->started(rtspOk, shownLocation);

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
    m_watchTimer->start();
}

void CameraSession::startLinkAttempt()
{
    // An attempt still connecting is let go of: its frames are dropped and
    // its result ignored; its link ends with the last reference to it.
    if (m_attempt)
        m_attempt->current.store(false, std::memory_order_release);
    // The old link goes first: the camera serves one console at a time.
    m_link = std::make_shared<CameraSessionLink>(m_relay);

    const int generation = ++m_attemptGeneration;
    const QByteArray address = m_address.toLocal8Bit();
    const int port = m_port;
    auto attempt = std::make_shared<CameraSessionLink>(m_relay);
    m_attempt = attempt;
    m_attemptAddress = address;
    m_attemptPort = port;
    qCDebug(lcSession) << "connecting" << m_address << port;
    // The connect may take up to its time-out against a camera that does not
    // answer: it runs on a thread of its own, and the window never waits.
    std::thread([attempt, address, port, generation] {
        const bool ok = attempt->link.init(address.constData(), port, attempt.get(), &CameraSessionLink::onData);
        CameraSessionRelay &relay = *attempt->relay;
        std::lock_guard<std::mutex> lock(relay.mutex);
        if (!relay.session)
            return;   // the session is gone; the link ends with the last reference
        CameraSession *session = relay.session;
        QMetaObject::invokeMethod(
            session, [session, attempt, ok, generation] { session->onLinkAttemptDone(generation, attempt, ok); },
            Qt::QueuedConnection);
    }).detach();
}

void CameraSession::onLinkAttemptDone(int generation, const std::shared_ptr<CameraSessionLink> &attempt, bool ok)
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

void CameraSession::onConnectDone(bool ok)
{
    emit logLine(QStringLiteral("Init(TCP) - ") + (ok ? QStringLiteral("Success") : QStringLiteral("Failed")), !ok);
    emit logLine(QStringLiteral(" - ") + m_address + QStringLiteral(":%1").arg(m_port), !ok);
    m_lastStatusMs = -1;
    m_statusCount = 0;
    m_statusRate = 0.0;
    if (ok)
        m_watchdog.linkUp(nowMs());
    else if (m_retryFailedConnect)
        m_watchdog.linkDown(nowMs());   // tried again as a lost link is, for ever
    else
        m_watchdog.stop();
    syncLinkState();
    m_watchTimer->start();

    sendCmd(kCmdDataTxMode, 1);
    emit linkUp();
    emit connectFinished(ok);
}

void CameraSession::startReconnect()
{
    m_watchdog.attemptStarted();
    startLinkAttempt();
}

void CameraSession::onReconnectDone(bool ok)
{
    if (!ok) {
        m_watchdog.attemptFailed(nowMs());
        syncLinkState();
        qCDebug(lcSession) << "reconnect failed; next attempt in" << m_watchdog.retryAtMs() - nowMs() << "ms";
        return;
    }
    m_watchdog.linkUp(nowMs());
    m_lastStatusMs = -1;
    m_statusCount = 0;
    syncLinkState();
    emit logLine(QStringLiteral("Control link restored - %1:%2").arg(m_address).arg(m_port), false);
    sendCmd(kCmdDataTxMode, 1);
    emit linkUp();
}

bool CameraSession::isConnected() const
{
    return m_link->link.isConnected();
}

// ---------------------------------------------------------------- watching

void CameraSession::onWatchTick()
{
    const qint64 now = nowMs();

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

    if (now - m_rateWindowStart >= RATE_WINDOW_MS) {
        const double seconds = double(now - m_rateWindowStart) / 1000.0;
        m_statusRate = m_statusCount / seconds;
        m_statusCount = 0;
        m_stream->measureRate(seconds);
        m_rateWindowStart = now;
        emit statsChanged();
    }

    if (m_linkState == LinkState::Off && m_stream->state() == StreamState::Off && !isRecording())
        m_watchTimer->stop();   // nothing to watch: an idle console does not tick
}

VantorStreamState CameraSession::videoState() const
{
    return m_grabber->streamState();
}

void CameraSession::onVideoState(const VantorStreamState &state)
{
    m_stream->grabberStateChanged(state);
}

void CameraSession::onRecordState(const VantorRecordState &state)
{
    if (state.recording || state.ended == VantorRecordEnd::None)
        return;
    // The session's own recording ended by itself; a stop asked for has been
    // logged already.
    if (isRecording() && samePath(state.path, m_recordPath)) {
        stopRecording();   // logs the end, with its reason
        return;
    }
    // The recording stopped last could not be written out to its end.
    if (!isRecording() && samePath(state.path, m_stoppedPath)) {
        const StreamLogLine line = recordEndLogLine(state, m_stoppedName);
        emit logLine(line.text, line.error);
        m_stoppedName.clear();
        m_stoppedPath.clear();
    }
}

void CameraSession::onClipState(const VantorRecordState &state)
{
    m_alarmClips->clipStateChanged(state);
}

QString CameraSession::lostLine() const
{
    // "Control link lost - address:port" is what scripts look for; the
    // session reconnects by itself, after this pause.
    const qint64 pauseMs = std::max<qint64>(0, m_watchdog.retryAtMs() - nowMs());
    return QStringLiteral("Control link lost - %1:%2 (reconnecting in %3 s)")
        .arg(m_address)
        .arg(m_port)
        .arg((pauseMs + 999) / 1000);
}

void CameraSession::syncLinkState()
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

void CameraSession::setLinkState(LinkState state)
{
    if (state == m_linkState)
        return;
    m_linkState = state;
    emit linkStateChanged(state);
    emit statsChanged();
}

qint64 CameraSession::statusAgeMs() const
{
    return m_lastStatusMs < 0 ? -1 : nowMs() - m_lastStatusMs;
}

int CameraSession::reconnectInSeconds() const
{
    if (m_linkState != LinkState::Lost || m_watchdog.attemptRunning())
        return 0;
    const qint64 left = m_watchdog.retryAtMs() - nowMs();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

// ---------------------------------------------------------------- status frames

void CameraSession::funcDataRx(void *user, const sDataRx &data)
{
    qCDebug(lcSessionFrames) << "funcDataRx";
    auto *session = static_cast<CameraSession *>(user);
    // The clips' ring takes every frame as it arrives, stamped on this
    // thread, whether or not the window keeps up.
    session->m_alarmClips->statusArrived(data);
    if (!session->m_backlog->admit())
        return;   // the window is behind: counted, reported on the GUI thread
    const sDataRx copy = data;   // the link reuses its buffer after the call
    emit session->statusFrameQueued(copy);
}

void CameraSession::onStatusFrame(sDataRx data)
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
    m_lastStatus = data;
    m_lastStatusMs = nowMs();
    ++m_statusCount;
    if (m_watchdog.frame(m_lastStatusMs)) {
        emit logLine(QStringLiteral("Control link live - %1:%2").arg(m_address).arg(m_port), false);
        syncLinkState();
    }
    emit statusFrame(data, newerQueued);
}

// ---------------------------------------------------------------- commands

bool CameraSession::sendCmd(unsigned short cmd, unsigned short param)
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

void CameraSession::refuseCommand(unsigned short cmd, const QString &reason)
{
    emit logLine(QStringLiteral("sendCmd - 0x%1 not sent - %2")
                     .arg(QString::number(cmd, 16).toUpper().rightJustified(4, QLatin1Char('0')), reason),
                 true);
}

bool CameraSession::sendChoice(unsigned short cmd, int index, int base, const QString &source)
{
    if (index < 0) {
        refuseCommand(cmd, QStringLiteral("nothing selected in %1").arg(source));
        return false;
    }
    return sendCmd(cmd, comboParam(index, base));
}

// ---------------------------------------------------------------- downloads

bool CameraSession::isTransferring() const
{
    return m_link->link.isSending() != 0;
}

bool CameraSession::startDownload(DownloadKind kind, const QByteArray &payload)
{
    const bool started = m_link->link.sendData(downloadTransferCommand(kind), downloadUpdateCommand(kind),
                                          reinterpret_cast<const unsigned char *>(payload.constData()),
                                          int(payload.size()));
    emit logLine(downloadStartLine(kind, started), !started);
    if (!started)
        return false;   // a transfer already running is still watched as before
    m_downloadUpdateCmd = downloadUpdateCommand(kind);
    m_downloadTotal = int(payload.size());
    m_downloadSent = 0;
    m_downloadLastReported = 0;
    // The link sent Data Tx Mode 0 before the transfer.
    m_watchdog.dataTxModeSent(0, nowMs());
    m_watchdog.setTransferRunning(true, nowMs());
    m_progressTimer->start();
    emit transferProgress(0, m_downloadTotal);
    return true;
}

void CameraSession::pollTransfer()
{
    if (!m_progressTimer->isActive())
        return;
    // isSending before sentSize: a size read after the end is final.
    const bool sending = m_link->link.isSending() != 0;
    const int sent = m_link->link.sentSize();
    const DownloadTick tick = downloadTick(m_downloadTotal, m_downloadLastReported, sending, sent);
    m_downloadLastReported = sent;
    if (sent != m_downloadSent) {
        m_downloadSent = sent;
        emit transferProgress(sent, m_downloadTotal);
    }
    if (!tick.progressLine.isEmpty())
        emit logLine(tick.progressLine, false);
    if (!tick.finished)
        return;

    m_progressTimer->stop();
    m_watchdog.setTransferRunning(false, nowMs());
    emit logLine(tick.endLine, !tick.complete);
    emit transferFinished(tick.complete, m_downloadUpdateCmd);
}

// ---------------------------------------------------------------- video

void CameraSession::funcFrame(void *user, void *frame, int width, int height)
{
    auto *session = static_cast<CameraSession *>(user);
    session->m_stream->frameArrived(frame, width, height);
}

QString CameraSession::noPictureReason() const
{
    return m_stream->noPictureReason();
}

qint64 CameraSession::pictureAgeMs() const
{
    return m_stream->pictureAgeMs();
}

CameraSession::StreamState CameraSession::streamState() const
{
    return m_stream->state();
}

QSize CameraSession::streamSize() const
{
    return m_stream->size();
}

double CameraSession::streamFramesPerSecond() const
{
    return m_stream->framesPerSecond();
}

QString CameraSession::streamDetail() const
{
    return m_stream->detail();
}

QString CameraSession::startRecording()
{
    // Without a live picture there is nothing to record: no file, no
    // "REC" running for ever over an empty recording.
    const QString noPicture = noPictureReason();
    if (!noPicture.isEmpty()) {
        emit logLine(tr("Record Start Failed - no live picture (%1)").arg(noPicture), true);
        return QString();
    }
    const QString name = timestampedFileName(QDateTime::currentDateTime(), QStringLiteral("mp4"));
    const QString path = saveFilePath(m_saveFolder, name);
    emit logLine(tr("Record Start - ") + name, false);
    if (!m_grabber->recordStart(path.toStdString().c_str())) {
        // No stream, or the file cannot be written: say so, and claim no recording.
        emit logLine(tr("Record Start Failed - ") + QDir::toNativeSeparators(path), true);
        return QString();
    }
    m_recordName = name;
    m_recordPath = path;
    m_stoppedName.clear();
    m_stoppedPath.clear();
    m_recordClock.start();
    m_watchTimer->start();
    emit recordingChanged(true);
    emit statsChanged();
    return path;
}

QString CameraSession::stopRecording()
{
    if (!isRecording())
        return QString();
    m_grabber->recordStop();
    // The grabber decides under one lock whether the recording had ended by
    // itself before this stop; if it had, that is what happened to the file.
    const VantorRecordState state = m_grabber->recordState();
    QString reason;
    if (!state.recording && state.ended != VantorRecordEnd::None && samePath(state.path, m_recordPath)) {
        const StreamLogLine line = recordEndLogLine(state, m_recordName);
        emit logLine(line.text, line.error);
        reason = recordEndReason(state);
        m_stoppedName.clear();
        m_stoppedPath.clear();
    } else {
        emit logLine(tr("Record Stop - ") + m_recordName, false);
        m_stoppedName = m_recordName;
        m_stoppedPath = m_recordPath;
    }
    m_recordName.clear();
    m_recordPath.clear();
    emit recordingChanged(false);
    emit statsChanged();
    return reason;
}

qint64 CameraSession::recordingMs() const
{
    return isRecording() ? m_recordClock.elapsed() : 0;
}

VantorRecordState CameraSession::recordState() const
{
    return m_grabber->recordState();
}

qint64 CameraSession::recordingBytes() const
{
    if (!isRecording())
        return 0;
    const VantorRecordState state = m_grabber->recordState();
    return samePath(state.path, m_recordPath) ? state.bytesWritten : 0;
}

QString CameraSession::saveSnapshot()
{
    // The black start-up picture, or the last one of a stream that is gone,
    // is not a snapshot of the camera.
    const QString noPicture = noPictureReason();
    if (!noPicture.isEmpty()) {
        emit logLine(tr("Snapshot Failed - no live picture (%1)").arg(noPicture), true);
        return QString();
    }
    const qint64 ageMs = pictureAgeMs();
    const QString name = timestampedFileName(QDateTime::currentDateTime(), m_snapshotFormat);
    const QString path = saveFilePath(m_saveFolder, name);
    bool saved = false;
    QImage picture;
    if (!m_decoding) {
        // Nothing decodes the stream: the newest picture is decoded from the
        // grabber's ring, from its newest key frame on.
        std::vector<unsigned char> rgb;
        int width = 0, height = 0;
        if (m_grabber->decodeNewestPicture(rgb, width, height))
            picture = ShownPicture::of(std::move(rgb), width, height, 3, 2 * realWidth, 2 * realHeight).toImage();
    } else if (m_picture) {
        // The picture at the size it is shown, in the layout a screen pixmap
        // has (what snapshots were always written from).
        picture = ShownPicture::of(*m_picture).toImage();
    }
    saved = !picture.isNull() && picture.convertToFormat(QImage::Format_RGB32).save(path);
    if (!saved) {
        emit logLine(tr("Snapshot Failed - ") + QDir::toNativeSeparators(path), true);
        return QString();
    }
    if (ageMs > STALE_PICTURE_MS) {
        // Saved, but not of now: the stream has stalled.
        emit logLine(tr("Snapshot - %1 (picture %2 s old)").arg(name).arg(double(ageMs) / 1000.0, 0, 'f', 1),
                     true);
        return path;
    }
    emit logLine(tr("Snapshot - ") + name, false);
    return path;
}

// ---------------------------------------------------------------- words

QString CameraSession::linkStateText(LinkState state, double framesPerSecond, int reconnectInSeconds)
{
    switch (state) {
    case LinkState::Off:
        return tr("Link: Off");
    case LinkState::Connecting:
        return tr("Link: Connecting");
    case LinkState::Live:
        return tr("Link: Live %1 frames/s").arg(qRound(framesPerSecond));
    case LinkState::Stale:
        return tr("Link: Stale (no status)");
    case LinkState::Lost:
        return reconnectInSeconds > 0 ? tr("Link: Lost, reconnecting in %1 s").arg(reconnectInSeconds)
                                      : tr("Link: Lost, reconnecting");
    }
    return QString();
}

QString CameraSession::streamStateText(StreamState state, QSize size, double framesPerSecond)
{
    switch (state) {
    case StreamState::Off:
        return tr("Stream: Off");
    case StreamState::Connecting:
        return tr("Stream: Connecting");
    case StreamState::Playing:
        return tr("Stream: Playing %1x%2 %3 fps").arg(size.width()).arg(size.height()).arg(qRound(framesPerSecond));
    case StreamState::Unauthorized:
        return tr("Stream: Unauthorized");
    case StreamState::NotFound:
        return tr("Stream: Not found");
    case StreamState::Unreachable:
        return tr("Stream: Unreachable");
    case StreamState::Failed:
        return tr("Stream: Failed");
    case StreamState::Lost:
        return tr("Stream: Lost");
    }
    return QString();
}
