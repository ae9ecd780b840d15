#pragma once

#include "CameraAreas.h"

#include <QtGlobal>

#include <bitset>

// When an alarm clip starts, grows and ends, decided from the alarm desk's
// raises and clears and the time (milliseconds on any steady clock), with
// nothing else in sight: the camera session turns the answers into files.
//
// - A raise with no clip running starts one, named after that area.
// - A raise of any area while a clip runs (its post time included) extends
//   the same clip: no second file for overlapping alarms.
// - Once every area raised during the clip has cleared, the clip runs on for
//   the post time after the last clear, then stops.
// - A clip stops at its maximum length whatever its alarms do. Areas still
//   raised then start no new clip by themselves (a stuck alarm would fill
//   the disk with back-to-back clips); the next raise of any other area, or
//   of the same area after it cleared, starts one.
// - A clip the writer ended (a full disk) is abandoned the same way.
// - A clip cut by a new stream (Connect) is followed by a new one while any
//   of its areas is still raised.
class AlarmClipPlan
{
public:
    struct Timing
    {
        qint64 postMs = 10000;     // after the last clear
        qint64 maxMs = 600000;     // from the start
    };

    enum class Action { None, Start, Extend, Stop };
    enum class StopReason { None, AfterClear, MaxLength };

    struct Step
    {
        Action action = Action::None;
        int area = -1;                          // Start, Extend: the raised area
        StopReason reason = StopReason::None;   // Stop
    };

    AlarmClipPlan();
    explicit AlarmClipPlan(Timing timing);

    void setTiming(Timing timing) { m_timing = timing; }
    Timing timing() const { return m_timing; }

    Step raise(int area, qint64 nowMs);
    // Never stops a clip by itself: the post time runs out in tick().
    Step clear(int area, qint64 nowMs);
    Step tick(qint64 nowMs);
    // The clip ended without the plan (the writer failed): areas still
    // raised start no new clip until they clear.
    void abandon();
    // The clip was cut from outside (Connect replaced the stream): areas
    // still raised want a clip of their own again. Start (with the lowest
    // such area) when any is raised; otherwise the clip is simply over.
    Step restart(qint64 nowMs);

    bool running() const { return m_running; }
    // The area that started the running clip (its file is named after it).
    int firstArea() const { return m_firstArea; }
    qint64 startedMs() const { return m_startedMs; }
    // When the running clip will stop unless another raise comes: the post
    // time after the last clear, or the maximum length, whichever is first.
    qint64 stopDueMs() const;
    // Areas raised during the running clip.
    std::bitset<kAreaCount> clipAreas() const { return m_clipAreas; }

private:
    static bool validArea(int area) { return area >= 0 && area < kAreaCount; }

    Timing m_timing;
    bool m_running = false;
    int m_firstArea = -1;
    qint64 m_startedMs = 0;
    qint64 m_lastClearMs = -1;          // all raised areas clear since then; -1 while any is raised
    std::bitset<kAreaCount> m_raised;    // raised now (by the desk)
    std::bitset<kAreaCount> m_clipAreas; // raised at some time during the clip
    std::bitset<kAreaCount> m_spent;     // raised, but their clip is over
};
