#include "StreamRecorder.h"

#include "CameraSession.h"
#include "LiveStream.h"

#include "SaveFileName.h"
#include "StreamStateText.h"

#include <QDateTime>
#include <QDir>

namespace {

// The grabber names files as given; the session compares them as paths.
bool samePath(const char *grabberPath, const QString &path)
{
    return !path.isEmpty() && QString::fromUtf8(grabberPath) == path;
}

} // namespace

StreamRecorder::StreamRecorder(Vantor &grabber, const LiveStream &stream, QObject *parent)
    : QObject(parent), m_grabber(grabber), m_stream(stream)
{
}

// The log lines keep the session's translation context: they are the
// session's words, wherever they are said.
QString StreamRecorder::start(const QString &folder)
{
    // Without a live picture there is nothing to record: no file, no
    // "REC" running for ever over an empty recording.
    const QString noPicture = m_stream.noPictureReason();
    if (!noPicture.isEmpty()) {
        emit logLine(CameraSession::tr("Record Start Failed - no live picture (%1)").arg(noPicture), true);
        return QString();
    }
    const QString name = timestampedFileName(QDateTime::currentDateTime(), QStringLiteral("mp4"));
    const QString path = saveFilePath(folder, name);
    emit logLine(CameraSession::tr("Record Start - ") + name, false);
    if (!m_grabber.recordStart(path.toStdString().c_str())) {
        // No stream, or the file cannot be written: say so, and claim no recording.
        emit logLine(CameraSession::tr("Record Start Failed - ") + QDir::toNativeSeparators(path), true);
        return QString();
    }
    m_recordName = name;
    m_recordPath = path;
    m_stoppedName.clear();
    m_stoppedPath.clear();
    m_recordClock.start();
    emit watchNeeded();
    emit recordingChanged(true);
    emit statsChanged();
    return path;
}

QString StreamRecorder::stop()
{
    if (!isRecording())
        return QString();
    m_grabber.recordStop();
    // The grabber decides under one lock whether the recording had ended by
    // itself before this stop; if it had, that is what happened to the file.
    const VantorRecordState state = m_grabber.recordState();
    QString reason;
    if (!state.recording && state.ended != VantorRecordEnd::None && samePath(state.path, m_recordPath)) {
        const StreamLogLine line = recordEndLogLine(state, m_recordName);
        emit logLine(line.text, line.error);
        reason = recordEndReason(state);
        m_stoppedName.clear();
        m_stoppedPath.clear();
    } else {
        emit logLine(CameraSession::tr("Record Stop - ") + m_recordName, false);
        m_stoppedName = m_recordName;
        m_stoppedPath = m_recordPath;
    }
    m_recordName.clear();
    m_recordPath.clear();
    emit recordingChanged(false);
    emit statsChanged();
    return reason;
}

void StreamRecorder::grabberStateChanged(const VantorRecordState &state)
{
    if (state.recording || state.ended == VantorRecordEnd::None)
        return;
    // The session's own recording ended by itself; a stop asked for has been
    // logged already.
    if (isRecording() && samePath(state.path, m_recordPath)) {
        stop();   // logs the end, with its reason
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

qint64 StreamRecorder::elapsedMs() const
{
    return isRecording() ? m_recordClock.elapsed() : 0;
}

qint64 StreamRecorder::bytesWritten() const
{
    if (!isRecording())
        return 0;
    const VantorRecordState state = m_grabber.recordState();
    return samePath(state.path, m_recordPath) ? state.bytesWritten : 0;
}
