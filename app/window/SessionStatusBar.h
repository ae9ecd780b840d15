#pragma once

#include <QObject>

class CameraSession;
class QLabel;
class QProgressBar;
class QStatusBar;

// Fills the main window's status bar: the control link, the video stream,
// the recording and a download, each in words (and colour), following the
// camera session. Texts, not icons alone, so that screen readers and tests
// can read them. Lives as long as the bar.
class SessionStatusBar : public QObject
{
    Q_OBJECT

public:
    SessionStatusBar(QStatusBar *bar, CameraSession *session);

public slots:
    void refresh();

private:
    CameraSession *m_session;
    QLabel *m_link;
    QLabel *m_stream;
    QLabel *m_record;
    QProgressBar *m_download;
};
