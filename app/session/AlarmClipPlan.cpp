/*
 * Keeps three area sets: raised now, raised during the running clip, and spent (still raised, but
 * their clip is over). It answers each desk event with a Step. raise starts or extends a clip,
 * clear notes the time the last live alarm cleared, and tick stops the clip once stopDueMs has
 * passed. abandon and restart end a clip from outside; restart may open a new clip at once for
 * areas still raised.
 */
#include "AlarmClipPlan.h"

#include <algorithm>

AlarmClipPlan::AlarmClipPlan() = default;

AlarmClipPlan::AlarmClipPlan(Timing timing) : m_timing(timing) {}

AlarmClipPlan::Step AlarmClipPlan::raise(int area, qint64 nowMs)
{
    Step step;
    // An area that is already raised is ignored, so duplicate raises neither restart nor extend a
    // clip.
    if (!validArea(area) || m_raised.test(size_t(area)))
        return step;   // the same alarm told twice
    m_raised.set(size_t(area));
    step.area = area;
    if (!m_running) {
        m_running = true;
        m_firstArea = area;
        m_startedMs = nowMs;
        m_clipAreas.reset();
        step.action = Action::Start;
    } else {
        step.action = Action::Extend;
    }
    m_clipAreas.set(size_t(area));
    // A new raise cancels any post time that is running; it starts again only when every live area
    // has cleared.
    m_lastClearMs = -1;
    return step;
}

AlarmClipPlan::Step AlarmClipPlan::clear(int area, qint64 nowMs)
{
    if (!validArea(area) || !m_raised.test(size_t(area)))
        return Step();
    m_raised.reset(size_t(area));
    // Once it clears, a spent area counts again, so its next raise can start a clip.
    m_spent.reset(size_t(area));
    // The post time runs from the moment the clip's last alarm cleared; an
    // area left over from a clip cut at its maximum length is not this clip's.
    if (m_running && m_lastClearMs < 0 && (m_raised & ~m_spent).none())
        m_lastClearMs = nowMs;
    return Step();
}

qint64 AlarmClipPlan::stopDueMs() const
{
    if (!m_running)
        return -1;
    const qint64 byLength = m_startedMs + m_timing.maxMs;
    if (m_lastClearMs < 0)
        return byLength;
    return std::min(byLength, m_lastClearMs + m_timing.postMs);
}

AlarmClipPlan::Step AlarmClipPlan::tick(qint64 nowMs)
{
    Step step;
    if (!m_running || nowMs < stopDueMs())
        return step;
    step.action = Action::Stop;
    // Example: started at 0, maxMs 600000, last clear at 595000, postMs 10000. The post time would
    // end at 605000, after the length limit, so the reason is MaxLength.
    step.reason = (m_lastClearMs >= 0 && m_lastClearMs + m_timing.postMs <= m_startedMs + m_timing.maxMs)
                      ? StopReason::AfterClear
                      : StopReason::MaxLength;
    abandon();
    return step;
}

void AlarmClipPlan::abandon()
{
    // Areas still raised are marked spent, so they neither hold back the post time nor get taken
    // up by restart.
    m_spent |= m_raised;
    m_running = false;
    m_firstArea = -1;
    m_lastClearMs = -1;
    m_clipAreas.reset();
}

AlarmClipPlan::Step AlarmClipPlan::restart(qint64 nowMs)
{
    Step step;
    // Taken before abandon, which would mark these areas spent; they are unmarked right after.
    // Example: areas 2 and 5 raised gives a new clip named after area 2.
    const std::bitset<kAreaCount> wanting = m_running ? (m_raised & ~m_spent) : std::bitset<kAreaCount>();
    abandon();
    if (wanting.none())
        return step;
    m_spent &= ~wanting;
    int first = 0;
    while (!wanting.test(size_t(first)))
        ++first;
    m_running = true;
    m_firstArea = first;
    m_startedMs = nowMs;
    m_clipAreas = wanting;
    m_lastClearMs = -1;
    step.action = Action::Start;
    step.area = first;
    return step;
}
