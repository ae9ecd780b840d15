/*
 * Ties one camera's parts together: the Vantor grabber and its video, recording and clip states,
 * the live stream view, the recorder, alarm clips, the control link for status frames and
 * commands, and camera downloads. Callbacks from the grabber's and the link's threads reach the
 * session through queued invocations or a queued signal, so their handlers run on the session's
 * own thread. Connecting starts the RTSP stream first and the link after it. A 250 ms watch timer
 * then checks the link, measures rates about once a second, and stops itself once link, stream and
 * recording are all off. Shutdown stops the link first, so no link callback lands on a session
 * being torn down.
 */
#include "CameraSession.h"

#include "AlarmClips.h"
#include "CameraDownload.h"
#include "ControlLink.h"
#include "LiveStream.h"
#include "StreamRecorder.h"
#include "ShownPicture.h"

#include "CameraAddress.h"
#include "CommandParams.h"
#include "DownloadFiles.h"
#include "FrameSize.h"
#include "SaveFileName.h"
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

// How often link and stream are looked at.
constexpr int WATCH_INTERVAL_MS = 250;
// A stream that delivered no picture for this long is no longer playing.
constexpr qint64 STREAM_SILENT_MS = 2000;
// Rates are divided by the real span, not by this value: with ticks every 250 ms the window closes
// at the fourth tick (1.0 s), but a tick that comes late at 1100 ms divides the counts by 1.1.
constexpr qint64 RATE_WINDOW_MS = 1000;
// A snapshot of a picture older than this says so.
constexpr qint64 STALE_PICTURE_MS = LiveStream::kStalePictureMs;

// The stream's state in the status bar's words; `say` translates them (the
// status bar) or keeps them in English (log lines, the D-Bus interface).
template <typename Say>
QString streamWords(CameraSession::StreamState state, QSize size, double framesPerSecond, Say say)
{
    using StreamState = CameraSession::StreamState;
    // QT_TRANSLATE_NOOP only marks each text for translation in the "CameraSession" context and
    // passes the English on, so `say` alone decides whether it is translated.
    switch (state) {
    case StreamState::Off:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Off"));
    case StreamState::Connecting:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Connecting"));
    case StreamState::Playing:
        // For example, 640x480 at 29.6 frames a second reads "Stream: Playing 640x480 30 fps".
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Playing %1x%2 %3 fps"))
            .arg(size.width())
            .arg(size.height())
            .arg(qRound(framesPerSecond));
    case StreamState::Unauthorized:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Unauthorized"));
    case StreamState::NotFound:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Not found"));
    case StreamState::Unreachable:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Unreachable"));
    case StreamState::Failed:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Failed"));
    case StreamState::Lost:
        return say(QT_TRANSLATE_NOOP("CameraSession", "Stream: Lost"));
    }
    // Reached only for a value outside the listed states.
    return QString();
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
        // The state is copied into a queued call and the method returns at once, so the grabber's
        // video thread never waits for the session's thread; the copy needs the metatype
        // registered in the constructor.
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

CameraSession::CameraSession(QObject *parent)
    : QObject(parent),
      m_grabber(std::make_unique<Vantor>())
{
    // These registrations come before the relay is handed to the grabber and before the queued
    // statusFrameQueued connection, since both copy these types through the meta-type system.
    qRegisterMetaType<sDataRx>("sDataRx");
    qRegisterMetaType<VantorStreamState>("VantorStreamState");
    qRegisterMetaType<VantorRecordState>("VantorRecordState");
    m_videoListener = std::make_unique<GrabberStateRelay>(this);
    m_grabber->setListener(m_videoListener.get());
    // The clips and the recorder take the grabber by reference, so it is created first, in the
    // member initialiser.
    m_alarmClips = std::make_unique<AlarmClips>(*m_grabber);
    connect(m_alarmClips.get(), &AlarmClips::logLine, this, &CameraSession::logLine);
    m_stream = std::make_unique<LiveStream>(this);
    connect(m_stream.get(), &LiveStream::logLine, this, &CameraSession::logLine);
    connect(m_stream.get(), &LiveStream::streamStateChanged, this, &CameraSession::streamStateChanged);
    connect(m_stream.get(), &LiveStream::statsChanged, this, &CameraSession::statsChanged);
    m_recorder = std::make_unique<StreamRecorder>(*m_grabber, *m_stream, this);
    connect(m_recorder.get(), &StreamRecorder::logLine, this, &CameraSession::logLine);
    connect(m_recorder.get(), &StreamRecorder::recordingChanged, this, &CameraSession::recordingChanged);
    connect(m_recorder.get(), &StreamRecorder::statsChanged, this, &CameraSession::statsChanged);
    // Started before the link, which is given the clock and stamps the link's events with it.
    m_clock.start();
    // funcDataRx is the link's frame callback and gets this session as its user pointer; it is
    // called on the link's thread.
    m_control = std::make_unique<ControlLink>(m_clock, &CameraSession::funcDataRx, this, this);
    connect(m_control.get(), &ControlLink::logLine, this, &CameraSession::logLine);
    connect(m_control.get(), &ControlLink::statusFrame, this, &CameraSession::statusFrame);
    connect(m_control.get(), &ControlLink::linkUp, this, &CameraSession::linkUp);
    connect(m_control.get(), &ControlLink::connectFinished, this, &CameraSession::connectFinished);
    connect(m_control.get(), &ControlLink::linkStateChanged, this, &CameraSession::linkStateChanged);
    connect(m_control.get(), &ControlLink::statsChanged, this, &CameraSession::statsChanged);
    m_download = std::make_unique<CameraDownload>(*m_control, this);
    connect(m_download.get(), &CameraDownload::logLine, this, &CameraSession::logLine);
    connect(m_download.get(), &CameraDownload::transferProgress, this, &CameraSession::transferProgress);
    connect(m_download.get(), &CameraDownload::transferFinished, this, &CameraSession::transferFinished);
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(WATCH_INTERVAL_MS);
    connect(m_watchTimer, &QTimer::timeout, this, &CameraSession::onWatchTick);
    // The watch timer stops itself when everything is idle; the link or the recorder restarts it
    // through watchNeeded when something needs watching again.
    connect(m_control.get(), &ControlLink::watchNeeded, m_watchTimer, QOverload<>::of(&QTimer::start));
    connect(m_recorder.get(), &StreamRecorder::watchNeeded, m_watchTimer, QOverload<>::of(&QTimer::start));
    // Queued to itself: statusFrameQueued is emitted on the link's thread, and this connection
    // moves onStatusFrame onto the session's thread.
    connect(this, &CameraSession::statusFrameQueued, this, &CameraSession::onStatusFrame, Qt::QueuedConnection);
}

CameraSession::~CameraSession()
{
    // shutdown can also be called before destruction; the destructor makes sure it has run.
    shutdown();
}

void CameraSession::shutdown()
{
    // First: no link callback reaches the session afterwards.
    m_control->shutdown();
    // After the link, the timer and the download poller stop, then the clip, and the grabber is
    // destroyed last because the clips use it.
    m_watchTimer->stop();
    m_download->stop();
    m_alarmClips->stopClip();
    m_grabber->destroy();
}

// ---------------------------------------------------------------- set-up

void CameraSession::setRetryFailedConnect(bool retry)
{
    m_control->setRetryFailedConnect(retry);
}

void CameraSession::setDecoding(bool decode)
{
    m_decoding = decode;
    // Kept as well because saveSnapshot picks its picture source by it.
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
    // Uses what setRememberedLogin stored.
    connectCamera(m_loginId, m_loginPw);
}

void CameraSession::connectCamera(const QString &loginId, const QString &loginPw)
{
    // Vantor::init would restart the stream under a running recording.
    if (isRecording())
        stopRecording();
    // The open clip is cut before init restarts the grabber on the new stream and resumed after
    // it.
    m_alarmClips->cutForNewStream();

    // The password stays out of every trace.
    qCDebug(lcSession) << "login" << percentEncode(loginId)
                       << (loginPw.isEmpty() ? "without password" : "with password");

    m_address = cameraAddressText(m_camera.address);
    // Base 10; text that is not a number gives port 0.
    m_port = m_camera.port.toInt(nullptr, 10);
    // The location with credentials goes only to the grabber; the one without them is what the
    // stream shows and logs.
    const QString location = streamLocation(m_address, m_camera.channel, loginId, loginPw);
    const QString shownLocation = streamLocation(m_address, m_camera.channel);

    m_stream->connecting();
    const bool rtspOk = m_grabber->init(location.toUtf8().constData(), this, &CameraSession::funcFrame,
                                        m_camera.cacheMs, nullptr);
    // The rate window restarts here, so the first rate does not count the time before this
    // connect.
    m_rateWindowStart = nowMs();
    // Told even when init failed, so the stream's state follows the result.
    m_stream->started(rtspOk, shownLocation);
    m_alarmClips->resumeOnNewStream();

    // The link connects after the stream has been started.
    m_control->connectTo(m_address, m_port);
    m_watchTimer->start();
}

bool CameraSession::isConnecting() const
{
    return m_control->isConnecting();
}

bool CameraSession::isConnected() const
{
    return m_control->isConnected();
}

// ---------------------------------------------------------------- watching

void CameraSession::onWatchTick()
{
    const qint64 now = nowMs();

    m_control->watch(now);

    // Rates are measured only once at least a full window has passed since the last measurement.
    if (now - m_rateWindowStart >= RATE_WINDOW_MS) {
        const double seconds = double(now - m_rateWindowStart) / 1000.0;
        m_control->measureRate(seconds);
        m_stream->measureRate(seconds);
        m_rateWindowStart = now;
        emit statsChanged();
    }

    // The timer is restarted by connectCamera or by watchNeeded.
    if (linkState() == LinkState::Off && m_stream->state() == StreamState::Off && !isRecording())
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
    m_recorder->grabberStateChanged(state);
}

void CameraSession::onClipState(const VantorRecordState &state)
{
    m_alarmClips->clipStateChanged(state);
}

CameraSession::LinkState CameraSession::linkState() const
{
    return m_control->state();
}

double CameraSession::statusFramesPerSecond() const
{
    return m_control->statusFramesPerSecond();
}

int CameraSession::reconnectInSeconds() const
{
    return m_control->reconnectInSeconds();
}

// ---------------------------------------------------------------- status frames

void CameraSession::funcDataRx(void *user, const sDataRx &data)
{
    // The category's default level is warning, so this per-frame trace appears only when it is
    // enabled.
    qCDebug(lcSessionFrames) << "funcDataRx";
    auto *session = static_cast<CameraSession *>(user);
    // The clips' ring takes every frame as it arrives, stamped on this
    // thread, whether or not the window keeps up.
    session->m_alarmClips->statusArrived(data);
    // When admitStatus refuses, the frame goes only to the clips' ring.
    if (!session->m_control->admitStatus())
        return;   // the window is behind: counted, reported on the GUI thread
    // The copy goes into the queued signal and so outlives the link's buffer.
    const sDataRx copy = data;   // the link reuses its buffer after the call
    emit session->statusFrameQueued(copy);
}

void CameraSession::onStatusFrame(sDataRx data)
{
    m_control->takeStatus(data);
}

// ---------------------------------------------------------------- commands

bool CameraSession::sendCmd(unsigned short cmd, unsigned short param)
{
    return m_control->sendCmd(cmd, param);
}

void CameraSession::refuseCommand(unsigned short cmd, const QString &reason)
{
    // The command is shown as four upper-case hex digits: 0x1a becomes "001A".
    emit logLine(QStringLiteral("sendCmd - 0x%1 not sent - %2")
                     .arg(QString::number(cmd, 16).toUpper().rightJustified(4, QLatin1Char('0')), reason),
                 true);
}

bool CameraSession::sendChoice(unsigned short cmd, int index, int base, const QString &source)
{
    // A negative index (nothing selected in the combo box) is refused and logged with its source;
    // otherwise comboParam turns index and base into the parameter.
    if (index < 0) {
        refuseCommand(cmd, QStringLiteral("nothing selected in %1").arg(source));
        return false;
    }
    return sendCmd(cmd, comboParam(index, base));
}

// ---------------------------------------------------------------- downloads

bool CameraSession::isTransferring() const
{
    return m_control->isTransferring();
}

bool CameraSession::startDownload(DownloadKind kind, const QByteArray &payload)
{
    return m_download->start(kind, payload);
}

void CameraSession::pollTransfer()
{
    m_download->poll();
}

int CameraSession::transferSent() const
{
    return m_download->sent();
}

int CameraSession::transferTotal() const
{
    return m_download->total();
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
    return m_recorder->start(m_saveFolder);
}

QString CameraSession::stopRecording()
{
    return m_recorder->stop();
}

bool CameraSession::isRecording() const
{
    return m_recorder->isRecording();
}

QString CameraSession::recordingFile() const
{
    return m_recorder->file();
}

QString CameraSession::recordingPath() const
{
    return m_recorder->path();
}

qint64 CameraSession::recordingMs() const
{
    return m_recorder->elapsedMs();
}

VantorRecordState CameraSession::recordState() const
{
    return m_grabber->recordState();
}

qint64 CameraSession::recordingBytes() const
{
    return m_recorder->bytesWritten();
}

QString CameraSession::saveSnapshot()
{
    // The black start-up picture, or the last one of a stream that is gone,
    // is not a snapshot of the camera.
    const QString noPicture = noPictureReason();
    // A non-empty reason means there is no live picture, so nothing is saved.
    if (!noPicture.isEmpty()) {
        emit logLine(QStringLiteral("Snapshot Failed - no live picture (%1)").arg(noPicture), true);
        return QString();
    }
    // Taken before the picture is decoded or copied, and checked against STALE_PICTURE_MS only
    // after a successful save.
    const qint64 ageMs = pictureAgeMs();
    const QString name = timestampedFileName(QDateTime::currentDateTime(), m_snapshotFormat);
    const QString path = saveFilePath(m_saveFolder, name);
    bool saved = false;
    QImage picture;
    // Without decoding, the grabber decodes its newest picture into RGB, 3 bytes a pixel, and
    // ShownPicture scales it to twice realWidth by twice realHeight; with decoding, the shown
    // picture from setPictureSource is used, and with none set the snapshot fails.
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
    // The file format follows the extension in the name that timestampedFileName built from
    // m_snapshotFormat; an empty picture or a failed save both log the path as failed.
    saved = !picture.isNull() && picture.convertToFormat(QImage::Format_RGB32).save(path);
    if (!saved) {
        emit logLine(QStringLiteral("Snapshot Failed - ") + QDir::toNativeSeparators(path), true);
        return QString();
    }
    // A stale picture is still saved and its path returned, but the line is logged as an error
    // with its age to one decimal, e.g. 3500 ms gives "3.5 s old".
    if (ageMs > STALE_PICTURE_MS) {
        // Saved, but not of now: the stream has stalled.
        emit logLine(QStringLiteral("Snapshot - %1 (picture %2 s old)").arg(name).arg(double(ageMs) / 1000.0, 0, 'f', 1),
                     true);
        return path;
    }
    emit logLine(QStringLiteral("Snapshot - ") + name, false);
    return path;
}

// ---------------------------------------------------------------- words

QString CameraSession::linkStateText(LinkState state, double framesPerSecond, int reconnectInSeconds)
{
    // Translated in the session's context; every LinkState has a case.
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
        // Without a positive countdown the text leaves the seconds out.
        return reconnectInSeconds > 0 ? tr("Link: Lost, reconnecting in %1 s").arg(reconnectInSeconds)
                                      : tr("Link: Lost, reconnecting");
    }
    return QString();
}

QString CameraSession::streamStateText(StreamState state, QSize size, double framesPerSecond)
{
    // tr here uses the same "CameraSession" context as the QT_TRANSLATE_NOOP marks, so the marked
    // texts find their translations.
    return streamWords(state, size, framesPerSecond, [](const char *text) { return tr(text); });
}

QString CameraSession::streamStateWords(StreamState state, QSize size, double framesPerSecond)
{
    // The English texts, unchanged, for log lines and the D-Bus interface.
    return streamWords(state, size, framesPerSecond, [](const char *text) { return QString::fromLatin1(text); });
}
