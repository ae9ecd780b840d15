#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>

#include "CameraSession.h"
#include "Vantor.h"

// The video stream as the session knows it: the grabber's state in the
// operator's words, the picture rate, how old the newest picture is, and
// whether there is a live picture to record or save. The grabber itself
// belongs to the session; this hears its state changes (on the session's
// thread) and counts its pictures (on the grabber's thread).
class LiveStream : public QObject
{
    Q_OBJECT

public:
    using StreamState = CameraSession::StreamState;

    // A picture older than this is not of now: a snapshot of it says so, and
    // a stream still connecting has no live picture with it.
    static constexpr qint64 kStalePictureMs = 1000;

    explicit LiveStream(QObject *parent = nullptr);

    void setFrameSink(CameraSession::FrameCallback callback, void *user);

    // Connect asks the grabber for a new stream: its first failure is news
    // again.
    void connecting();
    // The grabber was started on the new stream (shown to the operator
    // without the login); rtspOk: it took it.
    void started(bool rtspOk, const QString &shownLocation);
    // The grabber's word on the stream changed (on the session's thread).
    void grabberStateChanged(const VantorStreamState &state);
    // One picture from the grabber, on the grabber's thread.
    void frameArrived(void *frame, int width, int height);
    // The pictures counted since the last call, over `seconds`.
    void measureRate(double seconds);

    StreamState state() const { return m_streamState; }
    QSize size() const { return m_streamSize; }
    double framesPerSecond() const { return m_streamRate; }
    QString detail() const { return m_streamDetail; }
    // How long ago the last picture arrived; -1 before any.
    qint64 pictureAgeMs() const;
    QString noPictureReason() const;

    // Why there is no live picture, in the status bar's words; empty when
    // there is one: the stream plays, or it is still connecting while its
    // pictures come (its rate is still being measured). pictureAgeMs is -1
    // before any picture.
    static QString noPictureReason(StreamState state, qint64 pictureAgeMs, QSize size, double framesPerSecond);

signals:
    void logLine(QString text, bool error);
    void streamStateChanged(CameraSession::StreamState state);
    void statsChanged();

private:
    void setStreamState(StreamState state);

    VantorStreamState m_reportedVideo;   // the stream state the log last told
    CameraSession::FrameCallback m_frameSink = nullptr;
    void *m_frameSinkUser = nullptr;
    std::atomic<int> m_framesSeen{0};
    std::atomic<qint64> m_lastFrameNs{0};   // steady clock; 0: none yet
    int m_framesAtWindowStart = 0;
    StreamState m_streamState = StreamState::Off;
    QSize m_streamSize;
    double m_streamRate = 0.0;
    QString m_streamDetail;
};
