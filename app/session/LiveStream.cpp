/*
 * Keeps the session's view of the video stream. grabberStateChanged turns the grabber's states
 * into the session's StreamState and log lines, both on the session's thread. frameArrived counts
 * each picture and stamps its steady-clock time in atomics on the grabber's thread; measureRate
 * and pictureAgeMs read those atomics back. setStreamState emits only on a real change, so
 * repeated reports of one state stay silent. The static noPictureReason takes every input as a
 * parameter, so it can be evaluated from given values.
 */
#include "LiveStream.h"

#include "StreamStateText.h"

#include <QLoggingCategory>

#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

namespace {

// The steady clock keeps picture ages unaffected by wall-clock changes.
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LiveStream::LiveStream(QObject *parent) : QObject(parent) {}

void LiveStream::setFrameSink(CameraSession::FrameCallback callback, void *user)
{
    m_frameSink = callback;
    m_frameSinkUser = user;
}

void LiveStream::connecting()
{
    setStreamState(StreamState::Connecting);
    // A default-constructed state becomes the log's comparison base, so the new stream's first
    // report is judged against nothing seen before.
    m_reportedVideo = VantorStreamState();   // a new stream: its first failure is news again
}

void LiveStream::started(bool rtspOk, const QString &shownLocation)
{
    // Zero is the none-yet marker, so pictureAgeMs returns -1 until the new stream's first picture
    // arrives.
    m_lastFrameNs = 0;   // the old stream is gone; none of the new one's pictures has come yet
    emit logLine(QStringLiteral("Init(RTSP) - ") + (rtspOk ? QStringLiteral("Success") : QStringLiteral("Failed")),
                 !rtspOk);
    emit logLine(QStringLiteral(" - ") + shownLocation, !rtspOk);
    // The rate window restarts at the current count, so the old stream's pictures never enter the
    // next measureRate.
    m_framesAtWindowStart = m_framesSeen.load();
    if (!rtspOk)
        setStreamState(StreamState::Failed);
}

void LiveStream::measureRate(double seconds)
{
    const int frames = m_framesSeen.load();
    // Example: 250 pictures seen, the window started at 100, over 5.0 s, gives 30 per second.
    m_streamRate = (frames - m_framesAtWindowStart) / seconds;
    m_framesAtWindowStart = frames;
}

void LiveStream::grabberStateChanged(const VantorStreamState &state)
{
    qCDebug(lcSession) << "stream state" << int(state.state) << state.width << state.height
                       << state.framesPerSecond << state.reason;
    const StreamLogLine line = streamStateLogLine(m_reportedVideo, state);
    // Connecting reports are not stored, so the log keeps comparing against the last settled
    // state.
    if (state.state != VantorStream::Connecting)
        m_reportedVideo = state;
    if (!line.text.isEmpty())
        emit logLine(line.text, line.error);

    m_streamDetail = QString::fromUtf8(state.reason);
    switch (state.state) {
    case VantorStream::Idle:
        setStreamState(StreamState::Off);
        break;
    case VantorStream::Connecting:
        setStreamState(StreamState::Connecting);
        break;
    case VantorStream::Playing:
        m_streamSize = QSize(state.width, state.height);
        // The grabber's own rate stands in only until a positive measured rate exists.
        if (m_streamRate <= 0.0)
            m_streamRate = state.framesPerSecond;
        setStreamState(StreamState::Playing);
        emit statsChanged();
        break;
    case VantorStream::Unauthorized:
        setStreamState(StreamState::Unauthorized);
        break;
    case VantorStream::NotFound:
        setStreamState(StreamState::NotFound);
        break;
    case VantorStream::Unreachable:
        setStreamState(StreamState::Unreachable);
        break;
    case VantorStream::Failed:
        setStreamState(StreamState::Failed);
        break;
    case VantorStream::Lost:
        setStreamState(StreamState::Lost);
        break;
    }
}

void LiveStream::setStreamState(StreamState state)
{
    if (state == m_streamState)
        return;
    m_streamState = state;
    emit streamStateChanged(state);
    emit statsChanged();
}

void LiveStream::frameArrived(void *frame, int width, int height)
{
    // Relaxed ordering suffices because both values are read on their own and nothing else is
    // published with them.
    m_framesSeen.fetch_add(1, std::memory_order_relaxed);
    m_lastFrameNs.store(steadyNowNs(), std::memory_order_relaxed);
    if (m_frameSink)
        m_frameSink(m_frameSinkUser, frame, width, height);
}

QString LiveStream::noPictureReason() const
{
    return noPictureReason(m_streamState, pictureAgeMs(), m_streamSize, m_streamRate);
}

QString LiveStream::noPictureReason(StreamState state, qint64 pictureAgeMs, QSize size, double framesPerSecond)
{
    if (state == StreamState::Playing)
        return QString();
    // In its first second the stream's rate is still being measured: the
    // pictures that come meanwhile are live all the same.
    const qint64 age = pictureAgeMs;
    // Example: Connecting with an age of 400 ms gives an empty reason. An age of -1 (no picture
    // yet) or 1500 gives the state's words.
    if (state == StreamState::Connecting && age >= 0 && age < kStalePictureMs)
        return QString();
    return CameraSession::streamStateWords(state, size, framesPerSecond);
}

qint64 LiveStream::pictureAgeMs() const
{
    const qint64 last = m_lastFrameNs.load();
    // Nanoseconds are divided by 1,000,000, so 2,500,000,000 ns becomes 2500 ms.
    return last == 0 ? -1 : (steadyNowNs() - last) / 1000000;
}
