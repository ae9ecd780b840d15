/*
 * Builds the site's picture of each console from its MQTT messages and answers the views'
 * questions about it. message parses a topic, creates the console on first use (taking over
 * availability heard before it existed), stores what the payload says and returns Changes naming
 * the consoles touched, live raises and log lines. tick and brokerConnection recompute each
 * console's doubt from broker state, availability and time since the last live message; tick also
 * expires unanswered acknowledgements. acknowledge builds acknowledgement messages and marks areas
 * acknowledging until onAlarm sees the answer.
 */
#include "SiteModel.h"

#include "AlarmWords.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands for no value: a row without a peak, a console without temperatures.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// An alarm worth a row: raised, cleared and waiting, or unknown with a raise
// behind it (not acknowledged, or a peak the console still tells).
bool onRecord(const SiteModel::Area &area)
{
    // An area never heard from has no alarm to show, whatever its default state.
    if (!area.heard)
        return false;
    switch (area.alarm.state) {
    case AlarmTopicState::Active:
    case AlarmTopicState::Cleared:
        return true;
    case AlarmTopicState::Unknown:
        // Unknown keeps a row only with a known since and either a reported peak or no
        // acknowledgement yet.
        return area.alarm.sinceUtcMs >= 0 && (area.alarm.peak.has_value() || !area.alarm.acknowledged);
    case AlarmTopicState::Normal:
        break;
    }
    return false;
}

bool waitsForAck(const SiteModel::Area &area)
{
    return onRecord(area) && !area.alarm.acknowledged;
}

void addConsole(SiteModel::Changes *changes, const QString &prefix)
{
    // Each console appears at most once in a Changes list.
    if (!changes->consoles.contains(prefix))
        changes->consoles.append(prefix);
}

} // namespace

// ---------------------------------------------------------------- Console

QString SiteModel::Console::name() const
{
    // A name or address of only spaces counts as none; the prefix is the last fallback.
    if (!camera.name.trimmed().isEmpty())
        return camera.name;
    if (!camera.address.trimmed().isEmpty())
        return camera.address;
    return prefix;
}

int64_t SiteModel::Console::keepAliveMs() const
{
    // A zero or negative keep-alive falls back to kDefaultKeepAliveMs.
    return camera.keepAliveMs > 0 ? camera.keepAliveMs : kDefaultKeepAliveMs;
}

// ---------------------------------------------------------------- feeding

SiteModel::Console &SiteModel::consoleFor(const QString &prefix)
{
    auto it = m_consoles.find(prefix);
    if (it != m_consoles.end())
        return *it;
    Console console;
    console.prefix = prefix;
    // Each area's description starts with its own index, before any camera description sets it.
    for (int area = 0; area < kAreaCount; ++area)
        console.areas[size_t(area)].description.area = area;
    // Availability heard before the console existed is applied once and forgotten.
    const auto pending = m_pendingAvailability.find(prefix);
    if (pending != m_pendingAvailability.end()) {
        console.availability = pending->online ? Availability::Online : Availability::Offline;
        console.lastLiveMs = pending->liveMs;
        m_pendingAvailability.erase(pending);
    }
    return *m_consoles.insert(prefix, console);
}

SiteModel::Changes SiteModel::message(const QByteArray &topic, const QByteArray &payload, bool retained, int64_t nowMs)
{
    Changes changes;
    const SiteTopics::Topic t = SiteTopics::parseTopic(topic);
    if (t.kind == SiteTopics::Kind::None)
        return changes;
    // Retained messages are replayed by the broker and never count as signs of life or new raises.
    const bool live = !retained;
    QString error;
    // An unparsable payload only logs; the model and the console's doubt stay as they were.
    const auto ignore = [&] {
        changes.logLines.append(QStringLiteral("Site - ignored %1: %2").arg(QString::fromUtf8(topic), error));
        return changes;
    };

    Console *console = nullptr;
    switch (t.kind) {
    case SiteTopics::Kind::None:
        return changes;
    case SiteTopics::Kind::Availability: {
        const auto online = SiteTopics::parseAvailability(payload, &error);
        if (!online)
            return ignore();
        // Availability alone does not create a console; it waits in m_pendingAvailability until
        // some other message does, and reports no change.
        if (!m_consoles.contains(t.prefix)) {
            PendingAvailability &pending = m_pendingAvailability[t.prefix];
            pending.online = *online;
            if (live && *online)
                pending.liveMs = nowMs;
            return changes;
        }
        console = &m_consoles[t.prefix];
        console->availability = *online ? Availability::Online : Availability::Offline;
        // Its goodbye, or the broker's will: no sign of life.
        if (live && *online)
            console->lastLiveMs = nowMs;
        break;
    }
    case SiteTopics::Kind::Camera: {
        const auto camera = SiteTopics::parseCamera(payload, &error);
        if (!camera)
            return ignore();
        console = &consoleFor(t.prefix);
        console->described = true;
        console->camera = *camera;
        // Areas left out of a new description lose their described flag; listed ones take their
        // description, indexed by its area number.
        for (Area &area : console->areas)
            area.described = false;
        for (const SiteTopics::AreaDescription &description : camera->areas) {
            Area &area = console->areas[size_t(description.area)];
            area.described = true;
            area.description = description;
        }
        break;
    }
    case SiteTopics::Kind::State: {
        const auto state = SiteTopics::parseState(payload, &error);
        if (!state)
            return ignore();
        console = &consoleFor(t.prefix);
        console->stateKnown = true;
        console->state = *state;
        break;
    }
    case SiteTopics::Kind::Temperatures: {
        const auto temperatures = SiteTopics::parseTemperatures(payload, &error);
        if (!temperatures)
            return ignore();
        console = &consoleFor(t.prefix);
        console->temperaturesKnown = true;
        console->temperatures = *temperatures;
        break;
    }
    case SiteTopics::Kind::Alarm: {
        const auto alarm = SiteTopics::parseAlarm(payload, &error);
        if (!alarm)
            return ignore();
        console = &consoleFor(t.prefix);
        onAlarm(*console, t.area, *alarm, live, &changes);
        break;
    }
    }
    // Any live message other than availability shows the console alive, so a live temperature at
    // nowMs restarts the silence clock.
    if (live && t.kind != SiteTopics::Kind::Availability)
        console->lastLiveMs = nowMs;
    // The console is reported as changed even if the payload repeated what was stored.
    addConsole(&changes, t.prefix);
    updateDoubt(*console, nowMs, &changes);
    return changes;
}

void SiteModel::onAlarm(Console &console, int areaIndex, const SiteTopics::AlarmState &alarm, bool live,
                        Changes *changes)
{
    Area &area = console.areas[size_t(areaIndex)];
    // The state before this message decides below whether it is a new raise and whether its
    // acknowledger still applies.
    const SiteTopics::AlarmState before = area.alarm;
    const bool hadRecord = onRecord(area);
    const bool wasRaised = area.heard && before.state == AlarmTopicState::Active;

    // Unknown without a since would otherwise wipe the since, peak and acknowledgement of the
    // alarm on record.
    if (alarm.state == AlarmTopicState::Unknown && alarm.sinceUtcMs < 0 && hadRecord) {
        // The console's goodbye or will knows no since: the alarm on record
        // stays, as unknown from its own time.
        area.alarm.state = AlarmTopicState::Unknown;
    } else {
        area.alarm = alarm;
    }
    area.heard = true;

    // A raise is reported only when heard live, active, unacknowledged and new: Active since 10:00
    // repeated is not reported again, Active since 10:05 is.
    if (live && alarm.state == AlarmTopicState::Active && !alarm.acknowledged
        && (!wasRaised || before.sinceText != alarm.sinceText))
        changes->raised.append({console.prefix, areaIndex});

    // Who acknowledged belongs to one raise.
    if (!onRecord(area) || (!alarm.acknowledged && before.sinceText != alarm.sinceText))
        area.acknowledgedBy.clear();
    if (!alarm.by.isEmpty())
        area.acknowledgedBy = alarm.by;
    if (area.acknowledging) {
        // A console that confirms without naming anyone is credited to the name this model sent
        // the acknowledgement under.
        if (alarm.acknowledged && alarm.by.isEmpty())
            area.acknowledgedBy = area.ackBy;
        // Answered, or the raise moved on (the console refuses a stale one).
        if (alarm.acknowledged || alarm.state == AlarmTopicState::Normal || area.alarm.sinceText != area.ackSinceText)
            area.acknowledging = false;
    }
    // No pending acknowledgement outlives the alarm's record.
    if (!onRecord(area))
        area.acknowledging = false;
}

void SiteModel::updateDoubt(Console &console, int64_t nowMs, Changes *changes)
{
    // Reasons are checked in order of precedence: no broker, then offline, then never heard live,
    // then silent. Silent means more than one and a half keep-alives since the last live message:
    // with 10000 ms, 15001 ms of silence.
    Doubt doubt = Doubt::None;
    if (!m_brokerUp)
        doubt = Doubt::NoBroker;
    else if (console.availability == Availability::Offline)
        doubt = Doubt::Offline;
    else if (console.lastLiveMs < 0)
        doubt = Doubt::NotHeard;
    else if (nowMs - console.lastLiveMs > console.keepAliveMs() * 3 / 2)
        doubt = Doubt::Silent;
    // Only a change of doubt marks the console as changed.
    if (doubt != console.doubt) {
        console.doubt = doubt;
        addConsole(changes, console.prefix);
    }
}

SiteModel::Changes SiteModel::tick(int64_t nowMs)
{
    Changes changes;
    for (Console &console : m_consoles) {
        updateDoubt(console, nowMs, &changes);
        for (int index = 0; index < kAreaCount; ++index) {
            Area &area = console.areas[size_t(index)];
            // A pending acknowledgement is given up after kAckWaitMs with no answer, freeing the
            // area for another attempt.
            if (area.acknowledging && nowMs - area.ackSentMs > kAckWaitMs) {
                area.acknowledging = false;
                addConsole(&changes, console.prefix);
                // The wait is logged in whole seconds.
                changes.logLines.append(
                    QStringLiteral("Site - %1 did not answer the acknowledgement of area %2 within %3 s")
                        .arg(console.prefix)
                        .arg(index)
                        .arg(kAckWaitMs / 1000));
            }
        }
    }
    return changes;
}

SiteModel::Changes SiteModel::brokerConnection(bool up, int64_t nowMs)
{
    Changes changes;
    // While down, every console's doubt becomes NoBroker through updateDoubt.
    m_brokerUp = up;
    // Whatever comes after a (re)connect must show the consoles live anew:
    // the retained copies the broker hands out tell nothing of now.
    for (Console &console : m_consoles) {
        // After a reconnect every console is NotHeard until a live message arrives; pending
        // availability also loses its live time.
        console.lastLiveMs = -1;
        updateDoubt(console, nowMs, &changes);
    }
    for (PendingAvailability &pending : m_pendingAvailability)
        pending.liveMs = -1;
    return changes;
}

// ---------------------------------------------------------------- reading

QStringList SiteModel::prefixes() const
{
    QStringList list = m_consoles.keys();
    // Sorted by shown name, locale-aware, with the prefix breaking ties between equal names.
    std::stable_sort(list.begin(), list.end(), [this](const QString &a, const QString &b) {
        const int byName = QString::localeAwareCompare(m_consoles[a].name(), m_consoles[b].name());
        return byName != 0 ? byName < 0 : a < b;
    });
    return list;
}

const SiteModel::Console *SiteModel::console(const QString &prefix) const
{
    const auto it = m_consoles.find(prefix);
    // Returns null for a prefix never seen.
    return it == m_consoles.end() ? nullptr : &*it;
}

AlarmTracker::State SiteModel::shownState(const Console &console, int index)
{
    const Area &area = console.areas[size_t(index)];
    // A console that is not current, or an area never heard, shows Unknown whatever was last
    // stored.
    if (!console.current() || !area.heard)
        return AlarmTracker::State::Unknown;
    switch (area.alarm.state) {
    case AlarmTopicState::Normal:
        return AlarmTracker::State::Normal;
    case AlarmTopicState::Active:
        return area.alarm.acknowledged ? AlarmTracker::State::ActiveAcknowledged : AlarmTracker::State::Active;
    case AlarmTopicState::Cleared:
        return AlarmTracker::State::Cleared;
    case AlarmTopicState::Unknown:
        break;
    }
    return AlarmTracker::State::Unknown;
}

QString SiteModel::areaStateText(const Console &console, int index)
{
    const Area &area = console.areas[size_t(index)];
    // Acknowledging is shown only for a current console; otherwise the usual words, with
    // acknowledged meaning nothing waits.
    if (area.acknowledging && console.current())
        return tr("Acknowledging");
    AlarmTracker::Area words;
    words.state = shownState(console, index);
    words.acknowledged = !waitsForAck(area);
    return AlarmWords::stateText(words);
}

bool SiteModel::inAlarm(const Console &console)
{
    return std::any_of(console.areas.begin(), console.areas.end(), [](const Area &area) {
        // An active alarm counts even when acknowledged; a cleared one only while it waits for
        // acknowledgement.
        return area.heard && (area.alarm.state == AlarmTopicState::Active || waitsForAck(area));
    });
}

double SiteModel::hottestMaximum(const Console &console)
{
    // NaN when the console is not current or no temperatures have come.
    if (!console.current() || !console.temperaturesKnown)
        return NaN;
    double hottest = NaN;
    for (const Area &area : console.areas) {
        // Only described, enabled areas compete for the hottest maximum; with none, the frame
        // maximum stands in.
        if (!area.described || !area.description.enabled)
            continue;
        const double value = console.temperatures.values[size_t(GraphTemperature::areaMax(area.description.area))];
        if (std::isnan(hottest) || value > hottest)
            hottest = value;
    }
    return std::isnan(hottest) ? console.temperatures.values[GraphTemperature::FrameMax] : hottest;
}

QString SiteModel::linkText(const Console &console)
{
    switch (console.doubt) {
    case Doubt::None:
        break;
    case Doubt::NoBroker:
        return tr("Unknown: the broker is not connected");
    case Doubt::Offline:
        return tr("Unknown: the console is offline");
    case Doubt::NotHeard:
        return tr("Unknown: the console has not been heard yet");
    case Doubt::Silent:
        return tr("Unknown: the console has gone silent");
    }
    // Doubt words win over the link state; a console in no doubt but with no state message yet
    // says so.
    if (!console.stateKnown)
        return tr("Link not known yet");
    return tr("Link %1, stream %2").arg(console.state.link, console.state.stream);
}

QVector<int> SiteModel::shownAreas(const Console &console)
{
    QVector<int> shown;
    for (int index = 0; index < kAreaCount; ++index) {
        const Area &area = console.areas[size_t(index)];
        // Described consoles show described enabled areas plus any area with an alarm on record;
        // undescribed consoles show only the areas heard from.
        if (console.described ? (area.described && area.description.enabled) || onRecord(area) : area.heard)
            shown.append(index);
    }
    return shown;
}

QVector<SiteModel::AlarmRow> SiteModel::alarmRows() const
{
    QVector<AlarmRow> rows;
    for (const Console &console : m_consoles) {
        for (int index = 0; index < kAreaCount; ++index) {
            const Area &area = console.areas[size_t(index)];
            // One row per area on record, across all consoles.
            if (!onRecord(area))
                continue;
            AlarmRow row;
            row.key = {console.prefix, index};
            row.camera = console.name();
            // A blank described name falls back to AlarmWords::areaName of the index.
            row.areaName = area.described && !area.description.name.trimmed().isEmpty() ? area.description.name
                                                                                        : AlarmWords::areaName(index);
            row.condition = area.described ? area.description.condition : AreaCondition::None;
            row.threshold = area.description.threshold;
            row.state = shownState(console, index);
            row.stateText = areaStateText(console, index);
            row.acknowledged = area.alarm.acknowledged;
            row.acknowledging = area.acknowledging;
            // Acknowledger only for acknowledged alarms; peak is NaN when the console tells none.
            row.acknowledgedBy = area.alarm.acknowledged ? area.acknowledgedBy : QString();
            row.sinceText = area.alarm.sinceText;
            row.sinceUtcMs = area.alarm.sinceUtcMs;
            row.peak = area.alarm.peak ? *area.alarm.peak : NaN;
            rows.append(row);
        }
    }
    return rows;
}

// ---------------------------------------------------------------- acknowledging

QString SiteModel::acknowledgeBlocked(const QString &prefix) const
{
    // Reasons in order: unknown console, MqttCommands off or no description, not current; empty
    // means acknowledgements may be sent.
    const Console *c = console(prefix);
    if (!c)
        return tr("This console is not known");
    if (!c->described || !c->camera.commands)
        return tr("This console does not take acknowledgements over MQTT (MqttCommands is off)");
    if (!c->current())
        return tr("This console cannot be reached now");
    return QString();
}

bool SiteModel::ackArea(Console &console, int index, const QString &by, int64_t nowMs,
                        QVector<SiteTopics::Message> *out)
{
    Area &area = console.areas[size_t(index)];
    // Nothing is sent for an area not waiting, one already pending, or one with no since text,
    // since the acknowledgement names the raise by its since.
    if (!waitsForAck(area) || area.acknowledging || area.alarm.sinceText.isEmpty())
        return false;
    out->append(SiteTopics::ackMessage(console.prefix, index, area.alarm.sinceText, by));
    // The pending state lets onAlarm credit ackBy and close the wait, and lets tick give up after
    // kAckWaitMs.
    area.acknowledging = true;
    area.ackSinceText = area.alarm.sinceText;
    area.ackBy = by;
    area.ackSentMs = nowMs;
    return true;
}

QVector<SiteTopics::Message> SiteModel::acknowledge(const QString &prefix, int area, const QString &by, int64_t nowMs)
{
    QVector<SiteTopics::Message> out;
    // Each raise by its own since, also for "all": a raise that came after
    // the operator looked is not acknowledged unseen.
    for (Console &console : m_consoles) {
        // An empty prefix selects every console and a negative area every area; consoles with a
        // blocking reason are skipped silently.
        if ((!prefix.isEmpty() && console.prefix != prefix) || !acknowledgeBlocked(console.prefix).isEmpty())
            continue;
        for (int index = 0; index < kAreaCount; ++index) {
            // Each area sends its own since; areas that cannot be acknowledged add nothing to the
            // returned messages.
            if (area < 0 || index == area)
                ackArea(console, index, by, nowMs, &out);
        }
    }
    return out;
}
