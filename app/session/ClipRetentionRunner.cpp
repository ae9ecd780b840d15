#include "ClipRetentionRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <time.h>
#endif

// What the runner and its thread share. The thread holds it, never the
// runner: a run left behind at quit outlives the runner and finds `owner`
// empty when it is done.
struct ClipRetentionRunner::Shared
{
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;                  // under mutex
    ClipRetentionRunner *owner = nullptr;   // under mutex; empty once the runner is gone
    std::atomic<bool> stop{false};      // looked at between clips
};

namespace {

qint64 systemMonotonicMs()
{
#ifdef Q_OS_LINUX
    // CLOCK_BOOTTIME counts on while the machine sleeps, so a night in
    // suspend is not taken for a jump of the wall clock.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool systemRemove(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove())
        return true;
    *error = file.errorString();
    return false;
}

ClipRetentionRunner::System withDefaults(ClipRetentionRunner::System system)
{
    if (!system.wallNow)
        system.wallNow = [] { return QDateTime::currentDateTime(); };
    if (!system.monotonicMs)
        system.monotonicMs = systemMonotonicMs;
    if (!system.remove)
        system.remove = systemRemove;
    return system;
}

QString baseOf(const QString &name)
{
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

} // namespace

ClipRetentionRunner::ClipRetentionRunner(QObject *parent) : ClipRetentionRunner(System(), parent) {}

ClipRetentionRunner::ClipRetentionRunner(System system, QObject *parent)
    : QObject(parent),
      m_system(withDefaults(std::move(system))),
      m_jump(m_system.wallNow().toMSecsSinceEpoch(), m_system.monotonicMs())
{
}

ClipRetentionRunner::~ClipRetentionRunner()
{
    if (!m_shared)
        return;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->doneChanged.wait_for(lock, std::chrono::milliseconds(kQuitWaitMs), [this] { return m_shared->done; });
    // From here on the run (if it is stuck on a share) tells nobody; a call
    // it queued already dies with this object.
    m_shared->owner = nullptr;
}

bool ClipRetentionRunner::run(const QString &folder, const ClipRetention::Limits &limits, const QString &writing)
{
    if (m_shared)
        return false;

    const QDateTime now = m_system.wallNow();
    if (m_jump.update(now.toMSecsSinceEpoch(), m_system.monotonicMs())) {
        const qint64 ms = m_jump.jumpMs();
        const double hours = std::abs(double(ms)) / 3600000.0;
        emit logLine(QStringLiteral("Alarm Clips - the wall clock has jumped %1 by %2 hours since start; clips are "
                                    "not deleted by age until the next start")
                         .arg(ms > 0 ? QStringLiteral("ahead") : QStringLiteral("back"),
                              QString::number(hours, 'f', hours < 10 ? 1 : 0)),
                     true);
    }
    ClipRetention::Limits effective = limits;
    effective.ageSuspended = limits.ageSuspended || m_jump.jumped();

    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    std::thread([shared = m_shared, remove = m_system.remove, folder, effective, writing, now] {
        const QDir dir(folder);
        QVector<ClipRetention::File> files;
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
            files << ClipRetention::File{info.fileName(), info.size(), info.lastModified()};
        const auto plan = ClipRetention::plan(files, now, effective, writing);

        QVector<ClipRetention::Deletion> deleted;
        QStringList failed;
        QString clip;
        for (const ClipRetention::Deletion &d : plan) {
            // A clip's files come one after the other: stop only between clips.
            if (baseOf(d.name) != clip) {
                if (shared->stop)
                    break;
                clip = baseOf(d.name);
            }
            QString error;
            if (remove(dir.filePath(d.name), &error))
                deleted << d;
            else
                failed << d.name + QStringLiteral(" (") + error + QLatin1Char(')');
        }

        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        if (ClipRetentionRunner *owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, deleted, failed] { owner->onDone(deleted, failed); }, Qt::QueuedConnection);
        shared->doneChanged.notify_all();
    }).detach();
    return true;
}

void ClipRetentionRunner::onDone(const QVector<ClipRetention::Deletion> &deleted, const QStringList &failed)
{
    m_shared.reset();
    emit finished(deleted, failed);
}
