#include "StreamRecorder.h"

#include "CameraSession.h"
#include "LiveStream.h"

#include "SaveFileName.h"
#include "StreamStateText.h"

#include <QDateTime>
#include <QDir>

StreamRecorder::StreamRecorder(Vantor &grabber, const LiveStream &stream, QObject *parent)
    : QObject(parent), m_grabber(grabber), m_stream(stream)
{
}

// The log lines are English under any translation: scripts read them.
QString StreamRecorder::start(const QString &folder)
{
    // Without a live picture there is nothing to record: no file, no
    // "REC" running for ever over an empty recording.
    const QString noPicture = m_stream.noPictureReason();
    if (!noPicture.isEmpty()) {
        emit logLine(QStringLiteral("Record Start Failed - no live picture (%1)").arg(noPicture), true);
        return QString();
    }
    const QString name = timestampedFileName(QDateTime::currentDateTime(), QStringLiteral("mp4"));
    const QString path = saveFilePath(folder, name);
    emit logLine(QStringLiteral("Record Start - ") + name, false);
    if (!m_grabber.recordStart(path.toStdString().c_str())) {
        // No stream, or the file cannot be written: say so, and claim no recording.
        emit logLine(QStringLiteral("Record Start Failed - ") + QDir::toNativeSeparators(path), true);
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
    if (recordEndedByItself(state, m_recordPath)) {
        const StreamLogLine line = recordEndLogLine(state, m_recordName);
        emit logLine(line.text, line.error);
        reason = recordEndReason(state);
        m_stoppedName.clear();
        m_stoppedPath.clear();
    } else {
        emit logLine(QStringLiteral("Record Stop - ") + m_recordName, false);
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
    // The session's own recording ended by itself; a stop asked for has been
    // logged already.
    if (isRecording() && recordEndedByItself(state, m_recordPath)) {
        stop();   // logs the end, with its reason
        return;
    }
    // The recording stopped last could not be written out to its end.
    if (!isRecording() && recordEndedByItself(state, m_stoppedPath)) {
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
    return isRecordAt(state, m_recordPath) ? state.bytesWritten : 0;
}
