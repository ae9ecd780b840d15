/*
 * Starts a download to the camera through the control link's TCP sender, then watches it with its
 * own timer, turning the sender's busy flag and sent count into progress signals, log lines and
 * one finished signal. downloadTick decides, from the total, the count last reported and the busy
 * flag, whether a progress line or the end is due. The running timer is what marks a transfer as
 * watched: only a successful start runs it, and the end or stop halts it.
 */
#include "CameraDownload.h"

#include "ControlLink.h"
#include "DownloadFiles.h"

#include <QTimer>

namespace {

constexpr int PROGRESS_INTERVAL_MS = 10;

} // namespace

CameraDownload::CameraDownload(ControlLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(PROGRESS_INTERVAL_MS);
    connect(m_progressTimer, &QTimer::timeout, this, &CameraDownload::poll);
}

void CameraDownload::stop()
{
    m_progressTimer->stop();
}

bool CameraDownload::start(DownloadKind kind, const QByteArray &payload)
{
    const bool started = m_link.tcp().sendData(downloadTransferCommand(kind), downloadUpdateCommand(kind),
                                               reinterpret_cast<const unsigned char *>(payload.constData()),
                                               int(payload.size()));
    emit logLine(downloadStartLine(kind, started), !started);
    if (!started)
        return false;   // a transfer already running is still watched as before
    // Kept so that transferFinished can tell the listener which kind of download ended, whatever
    // start is tried later.
    m_downloadUpdateCmd = downloadUpdateCommand(kind);
    m_downloadTotal = int(payload.size());
    m_downloadSent = 0;
    m_downloadLastReported = 0;
    m_link.transferStarted();
    m_progressTimer->start();
    emit transferProgress(0, m_downloadTotal);
    return true;
}

void CameraDownload::poll()
{
    if (!m_progressTimer->isActive())
        return;
    // isSending before sentSize: a size read after the end is final.
    const bool sending = m_link.tcp().isSending() != 0;
    const int sent = m_link.tcp().sentSize();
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
    m_link.transferEnded();
    emit logLine(tick.endLine, !tick.complete);
    emit transferFinished(tick.complete, m_downloadUpdateCmd);
}
