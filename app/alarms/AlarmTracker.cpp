/*
 * Turns each status frame's alarm bits into per-area raises and clears through a steady-clock
 * debounce, keeps the peak temperature while raised, and reports every change as Events. Frames
 * count only after setLinkLive(true). A dropped link, or a tick that finds no frame for
 * frameTimeoutMs, marks every area Unknown until the next believed frame. Acknowledgement and
 * silence change the areas' flags, updateState turns those flags into a state, and deskOrder sorts
 * the areas for display.
 */
#include "AlarmTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// NaN stands for no value: a peak before any raise, or a minimum or maximum before any frame.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// NaN never equals itself, so two absent values count as equal here; Event equality relies on
// this.
bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

AlarmTracker::Area::Area() : peak(NONE), minimum(NONE), maximum(NONE) {}

int64_t AlarmTracker::Area::sinceUtcMs() const
{
    switch (state) {
    case State::Normal:
        return -1;
    case State::Active:
    case State::ActiveAcknowledged:
        return raisedUtcMs;
    case State::Cleared:
        return clearedUtcMs;
    case State::Unknown:
        return unknownUtcMs;
    }
    return -1;
}

// Example: raised at 1000 and cleared at 3000, still unacknowledged: both 1000 and 3000 match.
// Once cleared and acknowledged, nothing matches; after a new raise at 5000, 1000 no longer
// matches.
bool AlarmTracker::Area::isLatestRaise(int64_t utcMs) const
{
    if (utcMs < 0 || raisedUtcMs < 0 || (!raised && acknowledged))
        return false;
    return utcMs == raisedUtcMs || utcMs == sinceUtcMs();
}

bool AlarmTracker::Event::operator==(const Event &other) const
{
    return kind == other.kind && area == other.area && utcMs == other.utcMs && condition == other.condition
           && sameNumber(threshold, other.threshold) && sameNumber(peak, other.peak);
}

AlarmTracker::AlarmTracker() : AlarmTracker(Timing()) {}

AlarmTracker::AlarmTracker(const Timing &timing) : m_timing(timing)
{
    for (int n = 0; n < kAreaCount; ++n)
        m_areas[size_t(n)].area = n;
}

void AlarmTracker::setAreaRow(int area, const AreaRow &row)
{
    if (isValidArea(area))
        m_rows[size_t(area)] = row;
}

AlarmTracker::AreaRow AlarmTracker::areaRow(int area) const
{
    return isValidArea(area) ? m_rows[size_t(area)] : AreaRow();
}

const AlarmTracker::Area &AlarmTracker::area(int area) const
{
    static const Area none;
    return isValidArea(area) ? m_areas[size_t(area)] : none;
}

double AlarmTracker::peakOf(Condition condition, double minimum, double maximum)
{
    // An "under" alarm is about how cold the area got; any other (a raise
    // whose row the console does not know included) about how hot.
    return condition == Condition::Under ? minimum : maximum;
}

// Unknown overrides the flags while not known; an area reads Normal only when it is neither raised
// nor awaiting acknowledgement.
void AlarmTracker::updateState(Area &a) const
{
    if (!m_known)
        a.state = State::Unknown;
    else if (a.raised)
        a.state = a.acknowledged ? State::ActiveAcknowledged : State::Active;
    else
        a.state = a.acknowledged ? State::Normal : State::Cleared;
}

AlarmTracker::Events AlarmTracker::frame(const Time &now, unsigned alarmBits,
                                         const std::array<double, kAreaCount> &minimum,
                                         const std::array<double, kAreaCount> &maximum)
{
    Events events;
    // Recorded even for a frame the link does not vouch for, so tick's timeout counts from it.
    m_lastFrameMs = now.steadyMs;
    for (int n = 0; n < kAreaCount; ++n) {
        m_areas[size_t(n)].minimum = minimum[size_t(n)];
        m_areas[size_t(n)].maximum = maximum[size_t(n)];
    }
    if (!m_linkLive)
        return events;   // a frame the link no longer vouches for

    // First believed frame after Unknown: only areas reported Unknown get a Known event, and the
    // kept raised flags mean a still-set bit is no new raise.
    if (!m_known) {
        m_known = true;
        for (int n = 0; n < kAreaCount; ++n) {
            Area &a = m_areas[size_t(n)];
            a.unknownUtcMs = -1;
            if (m_reportedUnknown[size_t(n)]) {
                m_reportedUnknown[size_t(n)] = false;
                events.append({Event::Kind::Known, n, now.utcMs, a.condition, a.threshold, a.peak});
            }
        }
    }

    for (int n = 0; n < kAreaCount; ++n) {
        Area &a = m_areas[size_t(n)];
        Debounce &d = m_debounce[size_t(n)];
        const bool on = (alarmBits >> n) & 1U;
        if (on) {
            d.offSince = -1;
            // With raiseMs 500 and frames at 0, 200 and 600 ms, onSince is 0 and the raise comes
            // at 600; with raiseMs 0 it comes on the first frame.
            if (d.onSince < 0)
                d.onSince = now.steadyMs;
            if (!a.raised && now.steadyMs - d.onSince >= m_timing.raiseMs) {
                const AreaRow &row = m_rows[size_t(n)];
                a.raised = true;
                // A raise always waits for a fresh acknowledgement and takes the row's condition
                // and threshold as they are at this moment.
                a.acknowledged = false;
                a.raisedUtcMs = now.utcMs;
                a.clearedUtcMs = -1;
                a.condition = row.condition;
                a.threshold = row.threshold;
                a.peak = peakOf(a.condition, a.minimum, a.maximum);
                ++a.raiseCount;
                m_silenced = false;   // a new raise sounds again
                events.append({Event::Kind::Raised, n, now.utcMs, a.condition, a.threshold, a.peak});
            }
        } else {
            d.onSince = -1;
            if (a.raised) {
                if (d.offSince < 0)
                    d.offSince = now.steadyMs;
                // With clearMs 2000 and bit-off frames at 10000, 11000 and 12000 ms, the clear
                // comes at 12000; acknowledged is left as is, so an unacknowledged clear reads
                // Cleared.
                if (now.steadyMs - d.offSince >= m_timing.clearMs) {
                    a.raised = false;
                    a.clearedUtcMs = now.utcMs;
                    d.offSince = -1;
                    events.append({Event::Kind::Cleared, n, now.utcMs, a.condition, a.threshold, a.peak});
                }
            }
        }
        // The peak only moves outward while raised: lower for "under", higher otherwise; a NaN
        // peak takes the first value.
        if (a.raised) {
            const double value = peakOf(a.condition, a.minimum, a.maximum);
            if (std::isnan(a.peak)
                || (a.condition == Condition::Under ? value < a.peak : value > a.peak))
                a.peak = value;
        }
        updateState(a);
    }
    return events;
}

// Runs once per known period; onDesk is read before updateState, so it reflects the state before
// the area went Unknown.
void AlarmTracker::becomeUnknown(const Time &now, Events &events)
{
    if (!m_known)
        return;
    m_known = false;
    for (int n = 0; n < kAreaCount; ++n) {
        Area &a = m_areas[size_t(n)];
        // Only what was on the desk is news; every area reads Unknown.
        if (a.onDesk()) {
            m_reportedUnknown[size_t(n)] = true;
            events.append({Event::Kind::Unknown, n, now.utcMs, a.condition, a.threshold, a.peak});
        }
        a.unknownUtcMs = now.utcMs;
        // Time without frames counts neither towards a raise nor a clear.
        m_debounce[size_t(n)] = Debounce();
        updateState(a);
    }
}

AlarmTracker::Events AlarmTracker::setLinkLive(bool live, const Time &now)
{
    Events events;
    m_linkLive = live;
    if (!live)
        becomeUnknown(now, events);
    return events;
}

AlarmTracker::Events AlarmTracker::tick(const Time &now)
{
    Events events;
    // Example: with frameTimeoutMs 3000 and the last frame at steady 10000, a tick at 13000 marks
    // every area Unknown, and one at 12999 does nothing.
    if (m_known && (m_lastFrameMs < 0 || now.steadyMs - m_lastFrameMs >= m_timing.frameTimeoutMs))
        becomeUnknown(now, events);
    return events;
}

AlarmTracker::Events AlarmTracker::acknowledge(int area, const Time &now)
{
    Events events;
    if (!isValidArea(area))
        return events;
    Area &a = m_areas[size_t(area)];
    // A repeated acknowledgement yields no event. It works in any state, Unknown included, and
    // turns a Cleared area Normal.
    if (a.acknowledged)
        return events;
    a.acknowledged = true;
    updateState(a);
    events.append({Event::Kind::Acknowledged, area, now.utcMs, a.condition, a.threshold, a.peak});
    return events;
}

AlarmTracker::Events AlarmTracker::acknowledgeAll(const Time &now)
{
    Events events;
    for (int n = 0; n < kAreaCount; ++n)
        events += acknowledge(n, now);
    return events;
}

AlarmTracker::Events AlarmTracker::silence(const Time &now)
{
    Events events;
    // No event when nothing waits for acknowledgement or the sound is already silenced.
    if (!soundWanted())
        return events;
    m_silenced = true;
    events.append({Event::Kind::Silenced, -1, now.utcMs, Condition::None, NONE, NONE});
    return events;
}

bool AlarmTracker::soundWanted() const
{
    return !m_silenced && unacknowledgedCount() > 0;
}

int AlarmTracker::unacknowledgedCount() const
{
    return int(std::count_if(m_areas.begin(), m_areas.end(), [](const Area &a) { return !a.acknowledged; }));
}

QVector<int> AlarmTracker::deskOrder() const
{
    QVector<int> order;
    for (int n = 0; n < kAreaCount; ++n)
        order.append(n);
    // Groups: 0 is unacknowledged, 1 is acknowledged and still raised (also while Unknown), 2 is
    // other areas on the desk, and 3 is Normal.
    auto group = [](const Area &a) { return !a.acknowledged ? 0 : a.onDesk() && a.raised ? 1 : a.onDesk() ? 2 : 3; };
    // stable_sort keeps area-number order within each group; only group 0 is reordered, newest
    // raisedUtcMs first.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const Area &a = m_areas[size_t(x)];
        const Area &b = m_areas[size_t(y)];
        if (group(a) != group(b))
            return group(a) < group(b);
        if (group(a) == 0)
            return a.raisedUtcMs > b.raisedUtcMs;
        return false;
    });
    return order;
}
