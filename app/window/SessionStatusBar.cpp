/*
 * Keeps four status-bar fields in step with a CameraSession. Each session signal that can change
 * what they show runs refresh, which reads the session's current state and rewrites only what
 * differs. Labels get their text, colour and matching accessible name through showState. The
 * recording label and the download bar are hidden when they have nothing to show.
 */
#include "SessionStatusBar.h"

#include "CameraSession.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

namespace {

const char *const GOOD = "#4caf50";
const char *const PENDING = "#e0c040";
const char *const BAD = "#f05050";

// The words shown are also the field's accessible name, so a screen reader
// reads the state itself ("Link: Live 30 frames/s"), and hears it change
// (setting the name tells the accessibility layer).
void showState(QLabel *label, const QString &text, const char *colour)
{
    // Text and name are set only when the words change, so a refresh in the same state raises no
    // accessibility change.
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    // A null colour clears the label's style sheet and leaves the theme's colour.
    const QString style = colour ? QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(colour)) : QString();
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

} // namespace

SessionStatusBar::SessionStatusBar(QStatusBar *bar, CameraSession *session)
    : QObject(bar),
      m_session(session),
      m_link(new QLabel(bar)),
      m_stream(new QLabel(bar)),
      m_record(new QLabel(bar)),
      m_download(new QProgressBar(bar))
{
    m_link->setObjectName(QStringLiteral("labelLinkState"));
    m_stream->setObjectName(QStringLiteral("labelStreamState"));
    m_record->setObjectName(QStringLiteral("labelRecordState"));
    m_download->setObjectName(QStringLiteral("progressBarDownload"));
    // What each field is; what it says is its name (showState).
    m_link->setAccessibleDescription(tr("Control link"));
    m_stream->setAccessibleDescription(tr("Video stream"));
    m_record->setAccessibleDescription(tr("Recording"));
    m_download->setAccessibleDescription(tr("Download"));
    m_download->setMaximumWidth(280);
    m_download->setTextVisible(true);
    bar->addWidget(m_link);
    bar->addWidget(m_stream);
    bar->addWidget(m_record);
    bar->addPermanentWidget(m_download);

    // These four signals are what trigger refresh. One refresh runs here, so the fields show the
    // session's state before any signal arrives.
    connect(session, &CameraSession::statsChanged, this, &SessionStatusBar::refresh);
    connect(session, &CameraSession::transferProgress, this, &SessionStatusBar::refresh);
    connect(session, &CameraSession::transferFinished, this, &SessionStatusBar::refresh);
    connect(session, &CameraSession::recordingChanged, this, &SessionStatusBar::refresh);
    refresh();
}

void SessionStatusBar::refresh()
{
    using Link = CameraSession::LinkState;
    using Stream = CameraSession::StreamState;
    const Link link = m_session->linkState();
    // Colour by state: Live is green, Off has no colour, Connecting is yellow, and any other state
    // is red. The stream follows the same rule, with Playing as green.
    showState(m_link,
         CameraSession::linkStateText(link, m_session->statusFramesPerSecond(), m_session->reconnectInSeconds()),
         link == Link::Live ? GOOD : link == Link::Off ? nullptr : link == Link::Connecting ? PENDING : BAD);
    const Stream stream = m_session->streamState();
    showState(m_stream,
         CameraSession::streamStateText(stream, m_session->streamSize(), m_session->streamFramesPerSecond()),
         stream == Stream::Playing ? GOOD : stream == Stream::Off ? nullptr : stream == Stream::Connecting ? PENDING : BAD);

    if (m_session->isRecording()) {
        // Elapsed time is shown as zero-padded minutes and seconds: 125000 ms is 125 s, shown as
        // "02:05". The recorded size follows in 1024-based units.
        const qint64 seconds = m_session->recordingMs() / 1000;
        showState(m_record,
             tr("REC %1:%2 %3")
                 .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                 .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                 .arg(QLocale::c().formattedDataSize(m_session->recordingBytes(), 1,
                                                     QLocale::DataSizeTraditionalFormat)),
             BAD);
        m_record->show();
    } else {
        m_record->hide();
        m_record->clear();
        // Emptying both text and name makes the next recording's first text differ from the
        // label's, so showState sets both again.
        m_record->setAccessibleName(QString());
    }

    if (m_session->isTransferring()) {
        const int total = m_session->transferTotal();
        // A maximum of at least 1 keeps a zero total from giving a 0..0 range, which a
        // QProgressBar shows as busy.
        m_download->setRange(0, std::max(total, 1));
        m_download->setValue(m_session->transferSent());
        m_download->setFormat(tr("Download %p% (%1/%2 bytes)").arg(m_session->transferSent()).arg(total));
        if (m_download->accessibleName() != m_download->text())
            m_download->setAccessibleName(m_download->text());
        m_download->show();
    } else {
        m_download->hide();
    }
}
