#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "Vantor.h"

class LiveStream;

// The operator's recording of the live stream: starting it (only with a
// live picture), stopping it, and how it ended: stopped ("Record Stop"), or
// ended by itself before the stop (a full or too slow disk ...: "Record
// Ended - name (reason)"), also after a stop while the grabber still writes
// out its tail. The grabber writes the file; this keeps which file is the
// operator's and tells what became of it.
class StreamRecorder : public QObject
{
    Q_OBJECT

public:
    StreamRecorder(Vantor &grabber, const LiveStream &stream, QObject *parent = nullptr);

    // A new recording in `folder`; its path, empty when refused or failed.
    QString start(const QString &folder);
    // The end's reason when it had ended by itself, else empty.
    QString stop();
    // The grabber's word on a recording changed (on the session's thread).
    void grabberStateChanged(const VantorRecordState &state);

    bool isRecording() const { return !m_recordName.isEmpty(); }
    QString file() const { return m_recordName; }
    QString path() const { return m_recordPath; }
    qint64 elapsedMs() const;
    qint64 bytesWritten() const;

signals:
    void logLine(QString text, bool error);
    // Said before recordingChanged(true): a recording wants the session's
    // watch to run.
    void watchNeeded();
    void recordingChanged(bool recording);
    void statsChanged();

private:
    Vantor &m_grabber;
    const LiveStream &m_stream;
    QString m_recordName, m_recordPath;
    QElapsedTimer m_recordClock;
    // The recording stopped last, until the grabber has closed it: a write
    // that fails while it writes out its tail is still the operator's news.
    QString m_stoppedName, m_stoppedPath;
};
