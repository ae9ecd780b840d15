/*
 * Implements the shared bench helpers: a flag lookup in the argument list, the simulator path
 * fixed at build time, and a line-by-line scan of the simulator's output for its ready line.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace BenchSupport {

QString argument(const QStringList& args, const QString& name, const QString& fallback)
{
    const int i = args.indexOf(name);
    // Only the first occurrence of the flag counts; a flag given last, with nothing after it, also
    // yields the fallback.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

QString defaultCamsim()
{
#ifdef SORVIK_CAMSIM
    return QStringLiteral(SORVIK_CAMSIM);
#else
    return QString();
#endif
}

QString waitUntilReady(QProcess& simulator, int timeoutMs)
{
    static const QRegularExpression ready(QStringLiteral("sorvik-camsim ready (rtsp://\\S+)"));
    QElapsedTimer wait;
    wait.start();
    // Each pass waits at most one second for output, so a simulator silent for a second, or one
    // that exits, ends the wait before timeoutMs.
    while (wait.elapsed() < timeoutMs && simulator.waitForReadyRead(1000)) {
        while (simulator.canReadLine()) {
            const auto match = ready.match(QString::fromUtf8(simulator.readLine()));
            if (match.hasMatch())
                return match.captured(1);
        }
    }
    return QString();
}

} // namespace BenchSupport
