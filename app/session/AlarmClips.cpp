#include "AlarmClips.h"

#include "AlarmClipFiles.h"
#include "AlarmTrackWriter.h"
#include "StreamStateText.h"
#include "Vantor.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(lcClips, "sorvik.clips")

namespace {

// How often a running clip looks at the clock (the post time, the maximum).
constexpr int TICK_MS = 250;
// Retention runs after every clip and this often besides.
constexpr int RETENTION_INTERVAL_MS = 60 * 60 * 1000;
// The track's ring reaches this far beyond the pre-event seconds: the video
// ring starts at the newest key frame at least that old, so a clip may
// begin a key-frame interval earlier (cameras send one every 1 ... 10 s).
constexpr double TRACK_RING_MARGIN_S = 30.0;

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AlarmClips::AlarmClips(Vantor &grabber, QObject *parent) : QObject(parent), m_grabber(grabber)
{
    m_clock.start();
    // Runs on the track's thread; the line reaches the log through a queued call.
    m_track = std::make_unique<AlarmTrackWriter>([this](const QString &path, const QString &error) {
        const QString name = QFileInfo(path).fileName();
        QMetaObject::invokeMethod(
            this, [this, name, error] { emit logLine(QStringLiteral("Alarm Track Not Written - %1 (%2)").arg(name, error), true); },
            Qt::QueuedConnection);
    });
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TICK_MS);
    connect(m_tickTimer, &QTimer::timeout, this, &AlarmClips::onTick);
    m_retentionTimer = new QTimer(this);
    m_retentionTimer->setInterval(RETENTION_INTERVAL_MS);
    connect(m_retentionTimer, &QTimer::timeout, this, &AlarmClips::runRetention);
    m_retention = std::make_unique<ClipRetentionRunner>();
    connect(m_retention.get(), &ClipRetentionRunner::logLine, this, &AlarmClips::logLine);
    connect(m_retention.get(), &ClipRetentionRunner::finished, this, &AlarmClips::onRetentionDone);
    setSettings(m_settings);
}

AlarmClips::~AlarmClips()
{
    stopClip();
    m_track.reset();   // writes out the track
    m_retention.reset();   // a run stops between clips; quit waits for it a second at most
}

void AlarmClips::setSettings(const AlarmClipSettings &settings)
{
    m_settings = settings;
    AlarmClipPlan::Timing timing;
    timing.postMs = qint64(settings.postSeconds * 1000.0);
    timing.maxMs = qint64(settings.maxMinutes * 60000.0);
    m_plan.setTiming(timing);
    // No clips, no ring: the pre-event buffer costs nothing then.
    m_grabber.setPreEventBuffer(settings.enabled ? settings.preSeconds : 0.0, settings.bufferBytes());
    m_track->setRingSeconds(settings.preSeconds + TRACK_RING_MARGIN_S);
    m_ringOn = settings.enabled;
    if (settings.enabled)
        m_retentionTimer->start();
    else
        m_retentionTimer->stop();
    qCDebug(lcClips) << "clips" << settings.enabled << "pre" << settings.preSeconds << "s," << settings.bufferMiB
                     << "MiB; post" << settings.postSeconds << "s; at most" << settings.maxMinutes << "min; keep"
                     << settings.keepGiB << "GiB," << settings.keepDays << "days";
}

void AlarmClips::setSaveFolder(const QString &folder)
{
    m_saveFolder = folder;
}

QString AlarmClips::folder() const
{
    return AlarmClipFiles::folder(m_saveFolder);
}

void AlarmClips::setAreaSource(std::function<AlarmTrackFile::Header()> source)
{
    m_areaSource = std::move(source);
}

void AlarmClips::statusArrived(const sDataRx &data)
{
    if (m_ringOn.load(std::memory_order_relaxed))
        m_track->addStatus(data, steadyNowNs(), QDateTime::currentMSecsSinceEpoch());
}

// ---------------------------------------------------------------- the desk's edges

void AlarmClips::alarmRaised(int area, const QDateTime &time)
{
    if (!m_settings.enabled)
        return;
    const AlarmClipPlan::Step step = m_plan.raise(area, nowMs());
    if (step.action == AlarmClipPlan::Action::Start) {
        startClip(area, time);
    } else if (step.action == AlarmClipPlan::Action::Extend && isWaiting()) {
        m_waiting.raises.append(qMakePair(area, time));   // told when the clip starts
    } else if (step.action == AlarmClipPlan::Action::Extend && isRecording()) {
        qCDebug(lcClips) << "area" << area << "extends" << m_clipName;
        m_clipOfArea[size_t(area)] = m_clipPath;
        emit clipForRaise(area, time, m_clipPath);
    }
}

QString AlarmClips::clipOfArea(int area) const
{
    if (area < 0 || area >= int(m_clipOfArea.size()) || m_clipOfArea[size_t(area)].isEmpty())
        return QString();
    const QString &path = m_clipOfArea[size_t(area)];
    return QFileInfo::exists(path) ? path : QString();
}

void AlarmClips::alarmCleared(int area)
{
    m_plan.clear(area, nowMs());
}

void AlarmClips::startClip(int area, const QDateTime &raisedAt)
{
    const qint64 startMs = nowMs();
    const QString folderPath = folder();
    if (!QDir().mkpath(folderPath)) {
        emit logLine(QStringLiteral("Alarm Clip Start Failed - %1 (the folder cannot be created)")
                         .arg(QDir::toNativeSeparators(folderPath)),
                     true);
        m_plan.abandon();
        return;
    }
    // Named after the raise; a name taken (a clip of the same area in the
    // same second) moves on a second, so no clip ever replaces another.
    const QDir dir(folderPath);
    QDateTime stamp = raisedAt.isValid() ? raisedAt.toLocalTime() : QDateTime::currentDateTime();
    QString base = AlarmClipFiles::baseName(stamp, area);
    while (dir.exists(base + QLatin1String(".mp4")) || dir.exists(base + QLatin1String(".tsv"))) {
        stamp = stamp.addSecs(1);
        base = AlarmClipFiles::baseName(stamp, area);
    }
    const QString path = dir.filePath(base + QLatin1Char('.') + QLatin1String(AlarmClipFiles::VideoSuffix));
    m_waiting = Waiting();
    m_waiting.path = path;
    m_waiting.raises.append(qMakePair(area, raisedAt));
    m_raisedMs = startMs;
    if (tryStartClip())
        return;
    if (m_grabber.streamState().state == VantorStream::Playing) {
        // Pictures arrive, yet the grabber refused: the file cannot be created.
        emit logLine(QStringLiteral("Alarm Clip Start Failed - %1").arg(QDir::toNativeSeparators(path)) + QLatin1Char(' ')
                         + QStringLiteral("(the file cannot be created)"),
                     true);
        m_waiting = Waiting();
        m_plan.abandon();
        return;
    }
    // No stream, or no picture on it now (an outage, a reconnection): the
    // clip starts with the first picture while the alarm lasts, tried on
    // every tick; the start line comes when it does.
    emit logLine(QStringLiteral("Alarm Clip Waiting - %1 (no picture is arriving)").arg(QFileInfo(path).fileName()), false);
    m_tickTimer->start();
}

bool AlarmClips::tryStartClip()
{
    const QString path = m_waiting.path;
    if (!m_grabber.clipStart(path.toStdString().c_str()))
        return false;
    const QVector<QPair<int, QDateTime>> raises = m_waiting.raises;
    m_waiting = Waiting();
    m_clipPath = path;
    m_clipName = QFileInfo(path).fileName();
    m_firstPacketTold = false;
    emit logLine(QStringLiteral("Alarm Clip Start - %1").arg(m_clipName), false);

    AlarmTrackFile::Header header;
    if (m_areaSource)
        header = m_areaSource();
    m_track->start(AlarmClipFiles::trackPathFor(path), header);
    const VantorRecordState state = m_grabber.clipState();
    if (state.anchorSteadyNs != 0)
        m_track->setAnchor(state.anchorSteadyNs, state.anchorFileSeconds);
    qCDebug(lcClips) << "clip" << m_clipName << "started" << nowMs() - m_raisedMs << "ms after the raise, from"
                     << (state.anchorSteadyNs != 0 ? (steadyNowNs() - state.anchorSteadyNs) / 1000000 : 0)
                     << "ms before it";
    m_tickTimer->start();
    for (const auto &raise : raises) {
        m_clipOfArea[size_t(raise.first)] = path;
        emit clipForRaise(raise.first, raise.second, path);
    }
    return true;
}

// ---------------------------------------------------------------- the clip's end

void AlarmClips::onTick()
{
    if (isWaiting()) {
        // The alarm is over before any picture came: no clip after all.
        if (m_plan.tick(nowMs()).action == AlarmClipPlan::Action::Stop)
            giveUpWaiting();
        else
            tryStartClip();
        return;
    }
    // The listener tells of a clip that ended by itself; looking here too
    // keeps a clip from running on should the news be lost.
    if (isRecording())
        clipStateChanged(m_grabber.clipState());
    if (!isRecording()) {
        m_tickTimer->stop();
        return;
    }
    const AlarmClipPlan::Step step = m_plan.tick(nowMs());
    if (step.action != AlarmClipPlan::Action::Stop)
        return;
    qCDebug(lcClips) << "clip" << m_clipName
                     << (step.reason == AlarmClipPlan::StopReason::MaxLength ? "at its longest" : "after the clear");
    finishClip(stopAndSay());
}

void AlarmClips::giveUpWaiting()
{
    emit logLine(QStringLiteral("Alarm Clip Start Failed - %1").arg(QDir::toNativeSeparators(m_waiting.path)) + QLatin1Char(' ')
                     + QStringLiteral("(no picture arrived while the alarm lasted)"),
                 true);
    m_waiting = Waiting();
    m_plan.abandon();
    m_tickTimer->stop();
}

void AlarmClips::stopClip()
{
    if (isWaiting())
        giveUpWaiting();
    if (!isRecording())
        return;
    m_plan.abandon();
    finishClip(stopAndSay());
}

VantorRecordState AlarmClips::clipState() const
{
    return m_grabber.clipState();
}

QString AlarmClips::stopAndSay()
{
    m_grabber.clipStop();
    // The grabber decides under one lock whether the clip had ended by
    // itself before this stop (a full disk the news has not told yet); if
    // it had, that is what happened to the file.
    const VantorRecordState state = m_grabber.clipState();
    if (recordEndedByItself(state, m_clipPath)) {
        const StreamLogLine line = recordEndLogLine(state, m_clipName);
        emit logLine(line.text, line.error);
        return recordEndReason(state);
    }
    emit logLine(QStringLiteral("Alarm Clip Stop - %1").arg(m_clipName), false);
    return QString();
}

void AlarmClips::clipStateChanged(const VantorRecordState &state)
{
    if (!isRecording() || !isRecordAt(state, m_clipPath))
        return;
    if (state.anchorSteadyNs != 0) {
        m_track->setAnchor(state.anchorSteadyNs, state.anchorFileSeconds);
        if (!m_firstPacketTold && state.bytesWritten > 0) {
            m_firstPacketTold = true;
            qCDebug(lcClips) << "clip" << m_clipName << "written from" << nowMs() - m_raisedMs
                             << "ms after the raise";
        }
    }
    if (!recordEndedByItself(state, m_clipPath))
        return;
    // Ended by itself (a full disk): said as a recording says it; the desk
    // goes on, and the next raise tries a new clip.
    const StreamLogLine line = recordEndLogLine(state, m_clipName);
    emit logLine(line.text, line.error);
    m_plan.abandon();
    finishClip(recordEndReason(state));
}

void AlarmClips::finishClip(const QString &reason)
{
    const QString path = m_clipPath;
    m_grabber.clipStop();
    m_track->stop(steadyNowNs());
    m_clipPath.clear();
    m_clipName.clear();
    m_tickTimer->stop();
    emit clipFinished(path, reason);
    runRetention();
}

// ---------------------------------------------------------------- retention

void AlarmClips::runRetention()
{
    if (!m_settings.enabled)
        return;
    ClipRetention::Limits limits;
    limits.keepBytes = m_settings.keepBytes();
    limits.keepDays = m_settings.keepDays;
    const QString writing = isRecording() ? QFileInfo(m_clipPath).completeBaseName() : QString();
    if (!m_retention->run(folder(), limits, writing))
        m_retentionAgain = true;   // once this run is over
}

void AlarmClips::onRetentionDone(const QVector<ClipRetention::Deletion> &deleted, const QStringList &failed)
{
    const QString folderPath = folder();
    for (const ClipRetention::Deletion &d : deleted) {
        const QString why = d.reason == ClipRetention::Reason::Age
                                ? QStringLiteral("older than %1 days").arg(m_settings.keepDays)
                                : QStringLiteral("over the quota of %1 GiB").arg(m_settings.keepGiB);
        emit logLine(QStringLiteral("Alarm Clip Deleted - %1 (%2)").arg(d.name, why), false);
        emit clipDeleted(QDir(folderPath).filePath(d.name),
                         d.reason == ClipRetention::Reason::Age ? QStringLiteral("age") : QStringLiteral("quota"));
    }
    for (const QString &f : failed)
        emit logLine(QStringLiteral("Alarm Clip Not Deleted - %1").arg(f), true);
    if (m_retentionAgain) {
        m_retentionAgain = false;
        runRetention();
    }
}
