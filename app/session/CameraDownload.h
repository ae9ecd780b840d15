#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class ControlLink;
class QTimer;
enum class DownloadKind;

// A download to the camera (firmware, coefficients) on the control link:
// its start, its progress polled from the link while it runs, its end and
// the log lines they make. The link sends the blocks; this watches them go.
class CameraDownload : public QObject
{
    Q_OBJECT

public:
    explicit CameraDownload(ControlLink &link, QObject *parent = nullptr);

    bool start(DownloadKind kind, const QByteArray &payload);
    // Polls the running transfer (its own timer does this too).
    void poll();
    // No more polling: the session ends.
    void stop();
    int sent() const { return m_downloadSent; }
    int total() const { return m_downloadTotal; }

signals:
    void logLine(QString text, bool error);
    void transferProgress(int sent, int total);
    void transferFinished(bool complete, unsigned short updateCmd);

private:
    ControlLink &m_link;
    QTimer *m_progressTimer = nullptr;
    int m_downloadTotal = 0;
    int m_downloadSent = 0;
    int m_downloadLastReported = 0;
    unsigned short m_downloadUpdateCmd = 0;
};
