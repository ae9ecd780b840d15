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
#include <mutex>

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
    // A deleted clip is no raise's clip any more.
    connect(this, &AlarmClips::clipDeleted, this, [this](const QString &path) { forgetClip(path); });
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

// What the clip writer's thread found when it made the folder and chose
// the file's name; read on the GUI thread once the grabber tells of the file.
struct AlarmClips::OpenOutcome
{
    void chose(const QString &chosen)
    {
        std::lock_guard<std::mutex> lock(mutex);
        path = chosen;
    }
    void folderFailed(const QString &folder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        path = folder;
        noFolder = true;
    }
    QPair<QString, bool> read() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return qMakePair(path, noFolder);
    }

private:
    mutable std::mutex mutex;
    QString path;           // the file chosen, or the folder that could not be made
    bool noFolder = false;
};

void AlarmClips::alarmRaised(int area, const QDateTime &time)
{
    if (area < 0 || area >= kAreaCount)
        return;
    if (!m_settings.enabled) {
        m_clipOfArea[size_t(area)].clear();   // this raise has no clip
        return;
    }
    const AlarmClipPlan::Step step = m_plan.raise(area, nowMs());
    if (step.action != AlarmClipPlan::Action::None) {
        // A new raise: until its own clip is known, it links none (not the
        // clip of the area's previous raise).
        m_clipOfArea[size_t(area)].clear();
        m_raisedAt[size_t(area)] = time;
    }
    if (step.action == AlarmClipPlan::Action::Start) {
        startClip(area, time, time);
    } else if (step.action == AlarmClipPlan::Action::Extend && isWaiting()) {
        m_waiting.raises.append(qMakePair(area, time));   // told when the clip starts
    } else if (step.action == AlarmClipPlan::Action::Extend && m_opening.active) {
        m_opening.raises.append(qMakePair(area, time));   // told when its file is there
    } else if (step.action == AlarmClipPlan::Action::Extend && !m_clipPath.isEmpty()) {
        qCDebug(lcClips) << "area" << area << "extends" << m_clipName;
        m_clipOfArea[size_t(area)] = m_clipPath;
        emit clipForRaise(area, time, m_clipPath);
    }
}

QString AlarmClips::clipOfArea(int area) const
{
    if (area < 0 || area >= int(m_clipOfArea.size()))
        return QString();
    return m_clipOfArea[size_t(area)];
}

void AlarmClips::forgetClip(const QString &path)
{
    for (QString &clip : m_clipOfArea) {
        if (clip == path)
            clip.clear();
    }
}

void AlarmClips::alarmCleared(int area)
{
    m_plan.clear(area, nowMs());
}

void AlarmClips::startClip(int area, const QDateTime &raisedAt, const QDateTime &named)
{
    // Nothing here touches the disk: the folder, the name and the file are
    // the clip writer's (a stalled share must not hold the window).
    m_waiting = Waiting();
    m_waiting.area = area;
    m_waiting.stamp = named.isValid() ? named.toLocalTime() : QDateTime::currentDateTime();
    m_waiting.path = QDir(folder()).filePath(AlarmClipFiles::baseName(m_waiting.stamp, area) + QLatin1Char('.')
                                             + QLatin1String(AlarmClipFiles::VideoSuffix));
    m_waiting.raises.append(qMakePair(area, raisedAt));
    m_raisedMs = nowMs();
    if (tryStartClip())
        return;
    // No stream, or no picture on it now (an outage, a reconnection): the
    // clip starts with the first picture while the alarm lasts, tried on
    // every tick; the start line comes when it does.
    emit logLine(QStringLiteral("Alarm Clip Waiting - %1 (no picture is arriving)").arg(QFileInfo(m_waiting.path).fileName()),
                 false);
    m_tickTimer->start();
}

bool AlarmClips::tryStartClip()
{
    const auto outcome = std::make_shared<OpenOutcome>();
    const QString folderPath = folder();
    const QDateTime stamp = m_waiting.stamp;
    const int area = m_waiting.area;
    // Runs on the clip writer's thread.
    auto choose = [outcome, folderPath, stamp, area](std::string &error) -> std::string {
        if (!QDir().mkpath(folderPath)) {
            outcome->folderFailed(folderPath);
            error = "the folder cannot be created";
            return std::string();
        }
        // Named after the raise; a name taken (a clip of the same area in
        // the same second) moves on a second, so no clip ever replaces another.
        const QDir dir(folderPath);
        QDateTime at = stamp;
        QString base = AlarmClipFiles::baseName(at, area);
        while (dir.exists(base + QLatin1String(".mp4")) || dir.exists(base + QLatin1String(".tsv"))) {
            at = at.addSecs(1);
            base = AlarmClipFiles::baseName(at, area);
        }
        const QString path = dir.filePath(base + QLatin1Char('.') + QLatin1String(AlarmClipFiles::VideoSuffix));
        outcome->chose(path);
        return path.toStdString();
    };
    if (!m_grabber.clipStartChosen(choose))
        return false;
    m_opening = Opening();
    m_opening.active = true;
    m_opening.wanted = m_waiting.path;
    m_opening.raises = m_waiting.raises;
    m_opening.outcome = outcome;
    m_waiting = Waiting();
    m_tickTimer->start();
    qCDebug(lcClips) << "clip asked for" << nowMs() - m_raisedMs << "ms after the raise";
    return true;
}

void AlarmClips::checkOpening()
{
    if (!m_opening.active)
        return;
    // The grabber's word now (a queued piece of news may be older).
    const VantorRecordState state = m_grabber.clipState();
    const QPair<QString, bool> outcome = m_opening.outcome->read();
    if (!outcome.second && !outcome.first.isEmpty() && isRecordAt(state, outcome.first)) {
        opened(outcome.first, state);
        return;
    }
    if (state.recording && state.path[0] == '\0')
        return;   // the writer is still at the disk
    // The clip ended before it had a file: the folder or the file cannot be made.
    const QString line = outcome.second
                             ? QStringLiteral("Alarm Clip Start Failed - %1 (the folder cannot be created)")
                                   .arg(QDir::toNativeSeparators(outcome.first))
                             : QStringLiteral("Alarm Clip Start Failed - %1").arg(QDir::toNativeSeparators(
                                   outcome.first.isEmpty() ? m_opening.wanted : outcome.first))
                                   + QLatin1Char(' ') + QStringLiteral("(the file cannot be created)");
    emit logLine(line, true);
    qCDebug(lcClips) << "clip not created:" << state.reason;
    m_opening = Opening();
    m_grabber.clipStop();
    m_plan.abandon();
    m_tickTimer->stop();
}

void AlarmClips::opened(const QString &path, const VantorRecordState &state)
{
    const QVector<QPair<int, QDateTime>> raises = m_opening.raises;
    m_opening = Opening();
    m_clipPath = path;
    m_clipName = QFileInfo(path).fileName();
    m_firstPacketTold = false;
    emit logLine(QStringLiteral("Alarm Clip Start - %1").arg(m_clipName), false);

    AlarmTrackFile::Header header;
    if (m_areaSource)
        header = m_areaSource();
    m_track->start(AlarmClipFiles::trackPathFor(path), header);
    if (state.anchorSteadyNs != 0)
        m_track->setAnchor(state.anchorSteadyNs, state.anchorFileSeconds);
    qCDebug(lcClips) << "clip" << m_clipName << "created" << nowMs() - m_raisedMs << "ms after the raise, from"
                     << (state.anchorSteadyNs != 0 ? (steadyNowNs() - state.anchorSteadyNs) / 1000000 : 0)
                     << "ms before it";
    m_tickTimer->start();
    for (const auto &raise : raises) {
        m_clipOfArea[size_t(raise.first)] = path;
        emit clipForRaise(raise.first, raise.second, path);
    }
    // It may have ended already (a full disk at once).
    clipStateChanged(m_grabber.clipState());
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
    if (m_opening.active) {
        checkOpening();
        if (m_opening.active && m_plan.tick(nowMs()).action == AlarmClipPlan::Action::Stop)
            giveUpOpening();
        if (m_opening.active)
            return;
    }
    // The listener tells of a clip that ended by itself; looking here too
    // keeps a clip from running on should the news be lost.
    if (!m_clipPath.isEmpty())
        clipStateChanged(m_grabber.clipState());
    if (m_clipPath.isEmpty()) {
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

void AlarmClips::giveUpOpening()
{
    // The disk never answered while the clip was wanted: the writer, stuck
    // at it, is let go (it closes whatever it gets on its own).
    const QPair<QString, bool> outcome = m_opening.outcome->read();
    const QString path = outcome.first.isEmpty() || outcome.second ? m_opening.wanted : outcome.first;
    emit logLine(QStringLiteral("Alarm Clip Start Failed - %1").arg(QDir::toNativeSeparators(path)) + QLatin1Char(' ')
                     + QStringLiteral("(the save folder did not answer while the alarm lasted)"),
                 true);
    m_opening = Opening();
    m_grabber.clipStop();
    m_plan.abandon();
    m_tickTimer->stop();
}

void AlarmClips::stopClip()
{
    if (isWaiting())
        giveUpWaiting();
    checkOpening();
    if (m_opening.active)
        giveUpOpening();
    if (m_clipPath.isEmpty())
        return;
    m_plan.abandon();
    finishClip(stopAndSay());
}

void AlarmClips::cutForNewStream()
{
    // A clip still waiting for pictures waits on for the new stream's.
    checkOpening();
    if (m_opening.active)
        giveUpOpening();
    if (m_clipPath.isEmpty())
        return;
    const QString reason = QStringLiteral("Connect replaced the stream");
    emit logLine(QStringLiteral("Alarm Clip Cut - %1 (%2)").arg(m_clipName, reason), false);
    const QString ended = stopAndSay();
    finishClip(ended.isEmpty() ? reason : ended);
}

void AlarmClips::resumeOnNewStream()
{
    if (!m_settings.enabled || isRecording() || isWaiting())
        return;
    const AlarmClipPlan::Step step = m_plan.restart(nowMs());
    if (step.action != AlarmClipPlan::Action::Start)
        return;
    // Named after now: the cut clip keeps the raise's name.
    startClip(step.area, m_raisedAt[size_t(step.area)], QDateTime::currentDateTime());
    const std::bitset<kAreaCount> areas = m_plan.clipAreas();
    for (int area = 0; area < kAreaCount; ++area) {
        if (area == step.area || !areas.test(size_t(area)))
            continue;
        if (isWaiting())
            m_waiting.raises.append(qMakePair(area, m_raisedAt[size_t(area)]));
        else if (m_opening.active)
            m_opening.raises.append(qMakePair(area, m_raisedAt[size_t(area)]));
    }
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
    if (m_opening.active) {
        checkOpening();
        return;
    }
    if (m_clipPath.isEmpty() || !isRecordAt(state, m_clipPath))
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
    // The grabber knows the clip's first packet (the anchor) as soon as the
    // clip has one, from the pre-event ring or live; none: not a picture.
    const VantorRecordState state = m_grabber.clipState();
    const bool empty = isRecordAt(state, path) && state.anchorSteadyNs == 0;
    m_track->stop(steadyNowNs());
    m_clipPath.clear();
    m_clipName.clear();
    m_tickTimer->stop();
    emit clipFinished(path, reason);
    if (empty) {
        emit logLine(QStringLiteral("Alarm Clip Empty - %1 (no picture was written; the file is removed)")
                         .arg(QFileInfo(path).fileName()),
                     true);
        forgetClip(path);
        emit clipEmpty(path);
    }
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
