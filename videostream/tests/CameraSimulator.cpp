/*
 * Runs the simulator executable as a child process for tests. start kills any earlier run,
 * launches it on loopback with control port 0, and reads its output lines until one announces the
 * RTSP location or 30 seconds pass. The announced location minus its trailing channel number
 * becomes the base that location() appends a channel to; stop kills the process and waits for it.
 */
#include "CameraSimulator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

CameraSimulator::~CameraSimulator()
{
    stop();
}

QString CameraSimulator::program()
{
#ifdef SORVIK_CAMSIM
    // Compiled-in path; empty when the macro is undefined or the file is not executable.
    const QString path = QStringLiteral(SORVIK_CAMSIM);
    if (QFileInfo(path).isExecutable())
        return path;
#endif
    return QString();
}

bool CameraSimulator::start(const QStringList& arguments, int rtspPort)
{
    stop();
    m_error.clear();
    const QString path = program();
    if (path.isEmpty()) {
        m_error = QStringLiteral("sorvik-camsim was not built");
        return false;
    }
    QStringList all = {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--rtsp-port"), QString::number(rtspPort),
                       QStringLiteral("--control-port"), QStringLiteral("0")};
    all += arguments;
    // Only the error channel is forwarded; standard output stays readable for the ready line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(path, all);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    // Capture 1 keeps the location up to "cam0_" and drops the announced channel number.
    static const QRegularExpression ready(
        QStringLiteral("sorvik-camsim ready (rtsp://\\S+/cam0_)\\d+ "));
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    while (clock.elapsed() < 30000) {
        // Waits in 500 ms steps, so a process that exits is noticed without waiting the full 30 s.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(500)) {
            if (m_process.state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            seen += line.toUtf8() + '\n';
            const QRegularExpressionMatch match = ready.match(line);
            if (match.hasMatch()) {
                m_base = match.captured(1);
                m_rtspPort = QUrl(m_base).port();
                // QUrl::port gives -1 when the location names no port, so start then returns
                // false.
                return m_rtspPort > 0;
            }
        }
    }
    // Every line read is kept for the error text.
    m_error = QStringLiteral("no ready line from sorvik-camsim; output: ") + QString::fromUtf8(seen);
    stop();
    return false;
}

void CameraSimulator::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString CameraSimulator::location(int channel) const
{
    return m_base + QString::number(channel);
}
