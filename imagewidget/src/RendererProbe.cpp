#include "RendererProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

#ifndef TARN_GLPROBE_RELDIR
#error "TARN_GLPROBE_RELDIR must name the helper's folder relative to the library's"
#endif

Q_DECLARE_LOGGING_CATEGORY(lcImage)

namespace {

constexpr int kProbeTimeoutMs = 10000;

QProcess* probe = nullptr;
bool answered = false;
QString answer;
QString failure;

// The folder this library was loaded from.
QString libraryFolder()
{
#if defined(Q_OS_UNIX)
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RendererProbe::helperPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

void collect()
{
    answered = true;
    if (!probe->waitForFinished(kProbeTimeoutMs)) {
        if (probe->error() == QProcess::FailedToStart) {
            failure = QStringLiteral("%1 did not start").arg(RendererProbe::helperPath());
        } else {
            failure = QStringLiteral("%1 gave no answer within %2 s")
                          .arg(RendererProbe::helperPath())
                          .arg(kProbeTimeoutMs / 1000);
            probe->kill();
            probe->waitForFinished(1000);
        }
    } else if (probe->exitStatus() != QProcess::NormalExit || probe->exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(probe->readAllStandardError()).trimmed();
        failure = said.isEmpty() ? QStringLiteral("the renderer probe failed") : said.section(QLatin1Char('\n'), 0, 0);
    } else {
        answer = QString::fromUtf8(probe->readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (answer.isEmpty())
            failure = QStringLiteral("the renderer probe printed nothing");
    }
    probe->deleteLater();
    probe = nullptr;
}

} // namespace

QString RendererProbe::helperPath()
{
    return QDir::cleanPath(libraryFolder() + QStringLiteral("/" TARN_GLPROBE_RELDIR "/tarn-glprobe"));
}

void RendererProbe::start()
{
    if (answered || probe)
        return;
    probe = new QProcess(QCoreApplication::instance());
    // Its diagnostics are its own; only the answer and a failure's reason
    // are read.
    probe->setProcessChannelMode(QProcess::SeparateChannels);
    qCDebug(lcImage) << "reading the OpenGL renderer with" << helperPath();
    probe->start(helperPath(), QStringList());
}

QString RendererProbe::renderer(QString* error)
{
    start();
    if (!answered)
        collect();
    if (error)
        *error = failure;
    return answer;
}
