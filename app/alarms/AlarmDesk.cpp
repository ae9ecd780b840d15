/*
 * Turns the camera session's signals into input for an AlarmTracker and the tracker's events into
 * outputs. Status frames, link changes and a 250 ms tick each go to the tracker, and the Events it
 * returns pass through apply(), which journals them, shows or withdraws notifications, emits
 * alarmRaised or alarmCleared and starts or stops the repeating sound. announceChanges then
 * compares each area with what was last told and emits areaStateChanged. The journal, sound and
 * notifier exist only when the options ask for them. Stream, recording, download and link changes
 * reach only the journal. Operator acknowledges and silences run through apply() with a source
 * word that the journal keeps.
 */
#include "AlarmDesk.h"

#include "AlarmJournal.h"
#include "AlarmNotifier.h"
#include "AlarmSound.h"
#include "AlarmWords.h"
#include "DownloadFiles.h"
#include "StatusDecoding.h"

#include <QLoggingCategory>
#include <QMetaEnum>
#include <QSettings>
#include <QTimer>

#include <cmath>

Q_LOGGING_CATEGORY(lcDesk, "sorvik.alarms")

namespace {

// How often the desk looks at the clock (frames that stopped, the peak).
constexpr int TICK_MS = 250;
// An area's peak is told at most this often while it climbs.
constexpr qint64 PEAK_ANNOUNCE_MS = 1000;
// The panel's current temperatures are refreshed at most this often.
constexpr qint64 READINGS_MS = 250;

// Settings ranges: a minute of debounce and an hour between sounds at most.
constexpr int MAX_DEBOUNCE_MS = 60000;
constexpr int MAX_REPEAT_S = 3600;
// A hundred years, a terabyte.
constexpr int MAX_JOURNAL_KEEP_DAYS = 36500;
constexpr int MAX_JOURNAL_KEEP_MIB = 1 << 20;

// An unreadable value falls back, and a readable one is clamped. Example: raise ms 90000 becomes
// 60000, and "abc" gives the fallback. The fallback itself is not clamped.
int boundedInt(const QSettings &settings, const char *key, int fallback, int minimum, int maximum)
{
    bool ok = false;
    const int value = settings.value(QLatin1String(key), fallback).toInt(&ok);
    if (!ok)
        return fallback;
    return std::min(std::max(value, minimum), maximum);
}

template <typename Enum>
QString enumName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

// NaN is the tracker's unknown, so it is carried as an empty optional rather than as a number.
std::optional<double> known(double value)
{
    return std::isnan(value) ? std::optional<double>() : std::optional<double>(value);
}

} // namespace

AlarmDesk::Options AlarmDesk::loadOptions(const QSettings &settings)
{
    Options o;
    // Options fields not read here (frame timeout, notifications, journal path) keep their
    // defaults.
    o.raiseMs = boundedInt(settings, KEY_RAISE_MS, o.raiseMs, 0, MAX_DEBOUNCE_MS);
    o.clearMs = boundedInt(settings, KEY_CLEAR_MS, o.clearMs, 0, MAX_DEBOUNCE_MS);
    // The lower bound of 1 keeps the sound timer's interval at 1000 ms or more.
    o.soundRepeatS = boundedInt(settings, KEY_SOUND_REPEAT_S, o.soundRepeatS, 1, MAX_REPEAT_S);
    o.journalPruning.keepDays = boundedInt(settings, AlarmJournalPruning::KEEP_DAYS_KEY, o.journalPruning.keepDays, 0,
                                           MAX_JOURNAL_KEEP_DAYS);
    o.journalPruning.keepMiB = boundedInt(settings, AlarmJournalPruning::KEEP_MIB_KEY, o.journalPruning.keepMiB, 0,
                                          MAX_JOURNAL_KEEP_MIB);
    // Only the words false, 0 or off (in any case, with spaces trimmed) turn the sound off. Any
    // other text keeps the default.
    const QVariant sound = settings.value(QLatin1String(KEY_SOUND), o.sound);
    const QString soundText = sound.toString().trimmed().toLower();
    if (soundText == QLatin1String("false") || soundText == QLatin1String("0") || soundText == QLatin1String("off"))
        o.sound = false;
    return o;
}

void AlarmDesk::saveOptions(QSettings &settings, const Options &options)
{
    // Only these four keys are written. The journal pruning keys are read by loadOptions but not
    // written back.
    settings.setValue(QLatin1String(KEY_RAISE_MS), options.raiseMs);
    settings.setValue(QLatin1String(KEY_CLEAR_MS), options.clearMs);
    settings.setValue(QLatin1String(KEY_SOUND), options.sound);
    settings.setValue(QLatin1String(KEY_SOUND_REPEAT_S), options.soundRepeatS);
}

AlarmDesk::AlarmDesk(CameraSession *session, const Options &options, QObject *parent)
    : QObject(parent), m_session(session), m_options(options)
{
    // Timing goes to the tracker and the clock starts before bindSession, which already asks the
    // tracker about the link at now().
    AlarmTracker::Timing timing;
    timing.raiseMs = options.raiseMs;
    timing.clearMs = options.clearMs;
    timing.frameTimeoutMs = options.frameTimeoutMs;
    m_tracker.setTiming(timing);
    m_clock.start();

    if (!options.journalPath.isEmpty()) {
        AlarmJournal::Options jo;
        jo.path = options.journalPath;
        jo.pruning = options.journalPruning;
        // Queued like the error callback below, so the logLine emit runs on the desk's thread.
        jo.onPruned = [this](const QString &line) {
            QMetaObject::invokeMethod(this, [this, line] { emit logLine(line, false); }, Qt::QueuedConnection);
        };
        // Runs on the journal's thread; the line reaches the log through a
        // queued call. Reported once; the desk goes on without the journal.
        m_journal = std::make_unique<AlarmJournal>(jo, [this](const QString &message) {
            QMetaObject::invokeMethod(
                this, [this, message] { emit logLine(QStringLiteral("Alarm journal not written - %1").arg(message), true); },
                Qt::QueuedConnection);
        });
    }
    if (options.sound) {
        // A sound that cannot play is logged as an ordinary line, not an error.
        m_sound = std::make_unique<AlarmSound>([this](const QString &reason) {
            QMetaObject::invokeMethod(
                this, [this, reason] { emit logLine(QStringLiteral("Alarm sound - not played (%1)").arg(reason), false); },
                Qt::QueuedConnection);
        });
    }
    if (options.notifications) {
        // The notifier is a Qt child of the desk. The journal and the sound are held by
        // unique_ptr.
        m_notifier = new AlarmNotifier(this);
        connect(m_notifier, &AlarmNotifier::unavailable, this, [this](const QString &reason) {
            emit logLine(QStringLiteral("Alarm notification - not shown (%1)").arg(reason), false);
        });
        connect(m_notifier, &AlarmNotifier::acknowledgeRequested, this, [this](int area, qint64 raisedUtcMs) {
            // Only the raise the notification told of: a newer one is news still.
            acknowledgeRaise(area, raisedUtcMs, QLatin1String(FROM_NOTIFICATION));
        });
    }

    // The tick runs for the desk's whole life. The sound timer is only set up here and starts in
    // playSound.
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TICK_MS);
    connect(m_tickTimer, &QTimer::timeout, this, &AlarmDesk::onTick);
    m_tickTimer->start();
    m_soundTimer = new QTimer(this);
    // Seconds to milliseconds, e.g. 30 s gives 30000 ms.
    m_soundTimer->setInterval(options.soundRepeatS * 1000);
    connect(m_soundTimer, &QTimer::timeout, this, &AlarmDesk::onSoundTimer);

    // Last, because its apply() may stop m_soundTimer, which must exist by then.
    bindSession();
}

AlarmDesk::~AlarmDesk() = default;

void AlarmDesk::bindSession()
{
    connect(m_session, &CameraSession::statusFrame, this, [this](const sDataRx &data, bool) { onStatusFrame(data); });
    connect(m_session, &CameraSession::linkStateChanged, this, &AlarmDesk::onLinkState);
    connect(m_session, &CameraSession::streamStateChanged, this, [this](CameraSession::StreamState state) {
        // Repeated reports of the same state are dropped, so the journal gets one line per change.
        if (state == m_stream)
            return;
        m_stream = state;
        QString detail = enumName(state);
        // Playing adds the stream size, e.g. "Playing 640x480". Other states except Off and
        // Connecting add " - " and the session's detail when it is not empty.
        if (state == CameraSession::StreamState::Playing)
            detail += QStringLiteral(" %1x%2").arg(m_session->streamSize().width()).arg(m_session->streamSize().height());
        else if (!m_session->streamDetail().isEmpty() && state != CameraSession::StreamState::Off
                 && state != CameraSession::StreamState::Connecting)
            detail += QStringLiteral(" - ") + m_session->streamDetail();
        record(QLatin1String(AlarmJournal::KIND_STREAM), detail);
    });
    connect(m_session, &CameraSession::recordingChanged, this, [this](bool recording) {
        if (recording) {
            // The path is kept so the stopped line names the same file as the started line.
            m_recording = m_session->recordingPath();
            record(QLatin1String(AlarmJournal::KIND_RECORDING), QStringLiteral("started ") + m_recording);
        } else {
            record(QLatin1String(AlarmJournal::KIND_RECORDING), QStringLiteral("stopped ") + m_recording);
            m_recording.clear();
        }
    });
    connect(m_session, &CameraSession::transferProgress, this, [this](int sent, int total) {
        // Only the first report with nothing sent opens a download entry. m_downloading blocks
        // repeats until transferFinished.
        if (sent != 0 || m_downloading)
            return;
        m_downloading = true;
        record(QLatin1String(AlarmJournal::KIND_DOWNLOAD), QStringLiteral("started, %1 bytes").arg(total));
    });
    connect(m_session, &CameraSession::transferFinished, this, [this](bool complete, unsigned short updateCmd) {
        m_downloading = false;
        // Any update command other than kCmdCoeffUpdate is journaled as firmware.
        const QString what = updateCmd == kCmdCoeffUpdate ? QStringLiteral("coefficients") : QStringLiteral("firmware");
        record(QLatin1String(AlarmJournal::KIND_DOWNLOAD),
               what + (complete ? QStringLiteral(" complete") : QStringLiteral(" failed")));
    });
    // The starting states are taken without journal lines, then the tracker learns whether the
    // link is live.
    m_link = m_session->linkState();
    m_stream = m_session->streamState();
    apply(m_tracker.setLinkLive(m_link == CameraSession::LinkState::Live, now()));
}

AlarmTracker::Time AlarmDesk::now() const
{
    // A monotonic elapsed count from m_clock paired with the wall clock in UTC milliseconds.
    return {m_clock.elapsed(), QDateTime::currentMSecsSinceEpoch()};
}

int AlarmDesk::soundsPlayed() const
{
    // Zero when sound is off and no AlarmSound was made.
    return m_sound ? m_sound->attempts() : 0;
}

int AlarmDesk::soundsCut() const
{
    return m_sound ? m_sound->cancelled() : 0;
}

QString AlarmDesk::bannerText() const
{
    return AlarmWords::bannerText(m_tracker);
}

void AlarmDesk::setAreaRow(int area, const AlarmTracker::AreaRow &row)
{
    // The tracker always takes the new row, but areaRowChanged fires only when enabled, condition
    // or threshold differ.
    const AlarmTracker::AreaRow old = m_tracker.areaRow(area);
    m_tracker.setAreaRow(area, row);
    if (old.enabled != row.enabled || old.condition != row.condition || old.threshold != row.threshold)
        emit areaRowChanged(area);
}

// ---------------------------------------------------------------- inputs

void AlarmDesk::onStatusFrame(const sDataRx &data)
{
    // Series 0 to 3 are not used. Area 0 reads series 4 and 5, and area 2 reads series 8 and 9.
    const auto values = graphTemperatures(data);
    std::array<double, kAreaCount> minimum{};
    std::array<double, kAreaCount> maximum{};
    for (int n = 0; n < kAreaCount; ++n) {
        // Graph series 4 + 2n and 5 + 2n: area n's minimum and maximum.
        minimum[size_t(n)] = values[size_t(4 + 2 * n)];
        maximum[size_t(n)] = values[size_t(5 + 2 * n)];
    }
    apply(m_tracker.frame(now(), data.alarmBits, minimum, maximum));
    const qint64 t = m_clock.elapsed();
    // The first frame always emits. After that, at most one emit per 250 ms: frames at 0, 100 and
    // 260 ms emit at 0 and 260.
    if (m_readingsAtMs < 0 || t - m_readingsAtMs >= READINGS_MS) {
        m_readingsAtMs = t;
        emit readingsChanged();
    }
}

void AlarmDesk::onLinkState(CameraSession::LinkState state)
{
    // The journal is written only on a change, but the tracker hears every report.
    if (state != m_link) {
        m_link = state;
        record(QLatin1String(AlarmJournal::KIND_LINK), enumName(state));
    }
    apply(m_tracker.setLinkLive(state == CameraSession::LinkState::Live, now()));
}

void AlarmDesk::onTick()
{
    apply(m_tracker.tick(now()));
    // peakDue is true, so a moved peak is told at the next tick without waiting for its second.
    announceChanges(true);
}

// ---------------------------------------------------------------- operator

bool AlarmDesk::acknowledge(int area, const QString &source)
{
    const AlarmTracker::Events events = m_tracker.acknowledge(area, now());
    apply(events, source);
    // False when the tracker produced no events, e.g. nothing in that area was waiting.
    return !events.isEmpty();
}

bool AlarmDesk::acknowledgeRaise(int area, qint64 sinceUtcMs, const QString &source)
{
    // A bad area or a stale raise time returns false without touching the tracker. A matching
    // raise returns true even if acknowledge changed nothing.
    if (area < 0 || area >= kAreaCount || !m_tracker.area(area).isLatestRaise(sinceUtcMs))
        return false;
    acknowledge(area, source);
    return true;
}

int AlarmDesk::acknowledgeAll(const QString &source)
{
    const AlarmTracker::Events events = m_tracker.acknowledgeAll(now());
    apply(events, source);
    // The count of events the tracker returned.
    return events.size();
}

bool AlarmDesk::silence(const QString &source)
{
    const AlarmTracker::Events events = m_tracker.silence(now());
    apply(events, source);
    return !events.isEmpty();
}

// ---------------------------------------------------------------- outputs

void AlarmDesk::apply(const AlarmTracker::Events &events, const QString &source)
{
    // Both flags cover the whole batch, so one batch plays the sound at most once.
    bool raised = false;
    bool heard = false;   // acknowledged or silenced
    for (const AlarmTracker::Event &e : events) {
        journalEvent(e, source);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(e.utcMs, Qt::UTC);
        switch (e.kind) {
        case AlarmTracker::Event::Kind::Raised: {
            raised = true;
            const AlarmTracker::Area &a = m_tracker.area(e.area);
            qCInfo(lcDesk).noquote() << "raised:" << AlarmWords::alarmSentence(a);
            if (m_notifier)
                m_notifier->show(e.area, e.utcMs, tr("ALARM %1").arg(AlarmWords::areaName(e.area)),
                                 AlarmWords::alarmSentence(a));
            emit alarmRaised(e.area, time, int(e.condition), e.threshold);
            break;
        }
        case AlarmTracker::Event::Kind::Cleared:
            emit alarmCleared(e.area, time, int(e.condition), e.threshold);
            break;
        case AlarmTracker::Event::Kind::Acknowledged:
            heard = true;
            if (m_notifier)
                m_notifier->withdraw(e.area);
            break;
        case AlarmTracker::Event::Kind::Silenced:
            heard = true;
            break;
        case AlarmTracker::Event::Kind::Unknown:
        case AlarmTracker::Event::Kind::Known:
            break;
        }
    }
    // playSound checks soundWanted itself, so a raise that wants no sound stays quiet.
    if (raised)
        playSound();
    // With nothing left wanting sound, the repeat ends here even without an acknowledge.
    if (!m_tracker.soundWanted())
        m_soundTimer->stop();
    // The operator heard it: a sound still playing stops now, not at its
    // end. An acknowledge that leaves another alarm waiting lets it play on.
    if (heard && m_sound && !m_tracker.soundWanted())
        m_sound->stop();
    // Called with false, so a climbing peak is told at most once a second from here.
    announceChanges(false);
}

void AlarmDesk::playSound()
{
    if (!m_sound || !m_tracker.soundWanted())
        return;
    m_sound->play();
    // start() restarts a running timer, so a new raise pushes the next repeat back.
    m_soundTimer->start();   // the next one a full interval after this
}

void AlarmDesk::onSoundTimer()
{
    if (m_tracker.soundWanted())
        playSound();
    else
        m_soundTimer->stop();
}

void AlarmDesk::announceChanges(bool peakDue)
{
    const qint64 t = m_clock.elapsed();
    for (int n = 0; n < kAreaCount; ++n) {
        const AlarmTracker::Area &a = m_tracker.area(n);
        Told &told = m_told[size_t(n)];
        const bool peakKnown = !std::isnan(a.peak);
        // NaN never equals itself, so unknown peaks are compared through the peakKnown flag rather
        // than the value.
        const bool peakMoved = peakKnown != told.peakKnown || (peakKnown && a.peak != told.peak);
        // Any of these changes is told at once, without the peak's one-second limit.
        const bool changed = a.state != told.state || a.acknowledged != told.acknowledged
                             || a.sinceUtcMs() != told.since || a.raiseCount != told.count;
        // A climbing peak is told once a second, not with every frame.
        const bool peakNow = peakMoved && (peakDue || told.atMs < 0 || t - told.atMs >= PEAK_ANNOUNCE_MS);
        if (!changed && !peakNow)
            continue;
        told.state = a.state;
        told.acknowledged = a.acknowledged;
        told.since = a.sinceUtcMs();
        told.count = a.raiseCount;
        told.peak = a.peak;
        told.peakKnown = peakKnown;
        // Updated on every announcement, so a state change also restarts the peak's one-second
        // window.
        told.atMs = t;
        emit areaStateChanged(n);
    }
}

void AlarmDesk::journalEvent(const AlarmTracker::Event &e, const QString &source)
{
    if (!m_journal)
        return;
    AlarmJournal::Entry entry;
    entry.time = QDateTime::fromMSecsSinceEpoch(e.utcMs, Qt::UTC);
    entry.area = e.area;
    switch (e.kind) {
    case AlarmTracker::Event::Kind::Raised:
        entry.kind = QLatin1String(AlarmJournal::KIND_RAISE);
        break;
    case AlarmTracker::Event::Kind::Cleared:
        entry.kind = QLatin1String(AlarmJournal::KIND_CLEAR);
        break;
    case AlarmTracker::Event::Kind::Acknowledged:
        entry.kind = QLatin1String(AlarmJournal::KIND_ACKNOWLEDGE);
        entry.detail = source;
        break;
    case AlarmTracker::Event::Kind::Silenced:
        entry.kind = QLatin1String(AlarmJournal::KIND_SILENCE);
        entry.detail = source;
        break;
    case AlarmTracker::Event::Kind::Unknown:
        entry.kind = QLatin1String(AlarmJournal::KIND_UNKNOWN);
        // Why: the link's state, or a live link that sends no status frames.
        entry.detail = m_link == CameraSession::LinkState::Live ? QStringLiteral("no status frames") : enumName(m_link);
        break;
    case AlarmTracker::Event::Kind::Known:
        entry.kind = QLatin1String(AlarmJournal::KIND_KNOWN);
        break;
    }
    // Events with a negative area get no condition, threshold or peak.
    if (e.area >= 0) {
        entry.condition = AlarmWords::conditionWord(e.condition);
        // A threshold is written only when the event has a condition.
        if (e.condition != AlarmTracker::Condition::None)
            entry.threshold = e.threshold;
        entry.peak = known(e.peak);
    }
    m_journal->record(entry);
}

void AlarmDesk::record(const QString &kind, const QString &detail)
{
    if (!m_journal)
        return;
    AlarmJournal::Entry entry;
    // Stamped with the current UTC time, since these lines come from session signals rather than
    // tracker events.
    entry.time = QDateTime::currentDateTimeUtc();
    entry.kind = kind;
    entry.detail = detail;
    m_journal->record(entry);
}
