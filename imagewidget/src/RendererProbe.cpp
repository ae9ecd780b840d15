#include "RendererProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

#ifndef TARN_GLPROBE_RELDIR
#error "TARN_GLPROBE_RELDIR must name the helper's folder relative to the library's"
#endif

Q_DECLARE_LOGGING_CATEGORY(lcImage)

namespace {

// A helper that has not answered by then never will: it is stopped and the
// displays keep drawing in software.
constexpr int kProbeTimeoutMs = 10000;

QPointer<RendererProbe> theProbe;
QProcess* probe = nullptr;
bool probeDone = false;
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

// The run of `helper` is over: what it said (or why it said nothing) is
// kept, and whoever waits for it is told.
void finish(QProcess* helper)
{
    if (helper != probe)
        return; // a run already given up
    probe = nullptr;
    probeDone = true;
    helper->deleteLater();
    emit RendererProbe::instance()->answered();
}

void collect(QProcess* helper, int exitCode, QProcess::ExitStatus status)
{
    if (helper != probe)
        return;
    if (status != QProcess::NormalExit) {
        failure = QStringLiteral("%1 crashed").arg(RendererProbe::helperPath());
    } else if (exitCode != 0) {
        // The helper's own reason is the last thing it writes; anything Qt
        // printed before it is not the reason.
        const QStringList said = QString::fromLocal8Bit(helper->readAllStandardError())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        failure = said.isEmpty() ? QStringLiteral("the renderer probe failed") : said.last().trimmed();
    } else {
        answer = QString::fromUtf8(helper->readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (answer.isEmpty())
            failure = QStringLiteral("the renderer probe printed nothing");
    }
    finish(helper);
}

} // namespace

RendererProbe* RendererProbe::instance()
{
    if (!theProbe) {
        theProbe = new RendererProbe;
        theProbe->setParent(QCoreApplication::instance());
    }
    return theProbe;
}

QString RendererProbe::helperPath()
{
    // A helper kept elsewhere (another packaging, a test's stand-in).
    const QString named = qEnvironmentVariable("TARN_GLPROBE");
    if (!named.isEmpty())
        return named;
    return QDir::cleanPath(libraryFolder() + QStringLiteral("/" TARN_GLPROBE_RELDIR "/tarn-glprobe"));
}

QProcessEnvironment RendererProbe::helperEnvironment(const QProcessEnvironment& program)
{
    QProcessEnvironment env = program;
    // Qt's bridge joins the accessibility bus at once when this is set, not
    // only when a screen reader asked for it.
    env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    // The same for GTK's bridge, should a platform theme bring it in.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return env;
}

void RendererProbe::start()
{
    if (probeDone || probe)
        return;
    QProcess* helper = new QProcess(instance());
    probe = helper;
    // Its diagnostics are its own; only the answer and a failure's reason
    // are read.
    helper->setProcessChannelMode(QProcess::SeparateChannels);
    helper->setProcessEnvironment(helperEnvironment(QProcessEnvironment::systemEnvironment()));
    QObject::connect(helper, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), instance(),
                     [helper](int exitCode, QProcess::ExitStatus status) { collect(helper, exitCode, status); });
    // Reported after start() returned, like every other end of the run.
    QObject::connect(
        helper, &QProcess::errorOccurred, instance(),
        [helper](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart || helper != probe)
                return;
            failure = QStringLiteral("%1 did not start").arg(RendererProbe::helperPath());
            finish(helper);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kProbeTimeoutMs, helper, [helper] {
        if (helper != probe)
            return;
        failure = QStringLiteral("%1 gave no answer within %2 s").arg(RendererProbe::helperPath()).arg(kProbeTimeoutMs / 1000);
        helper->kill();
        finish(helper);
    });
    qCDebug(lcImage) << "reading the OpenGL renderer with" << helperPath();
    helper->start(helperPath(), QStringList());
}

bool RendererProbe::done()
{
    return probeDone;
}

QString RendererProbe::renderer(QString* error)
{
    if (error)
        *error = failure;
    return answer;
}
