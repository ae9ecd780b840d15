#pragma once

#include "CameraAreas.h"
#include "LinkWatchdog.h"

#include <QVector>

#include <array>
#include <cstdint>

// The area alarms as an operator's desk holds them, decided from status
// frames, the link and the clock alone. It owns no timer and reads no clock:
// the desk feeds it each frame's alarm bits and area temperatures, the
// link's liveness and the time, and it answers with what happened (raised,
// cleared, acknowledged, silenced, unknown, known again), so the same series
// gives the same answers under a test's clock as under the real one.
//
// Per area:
//
//   Normal ──bit set raiseMs──▶ Active ──acknowledge──▶ Active, acknowledged
//     ▲                           │                          │
//     │                  bit off clearMs             bit off clearMs
//     │                           ▼                          │
//     └────acknowledge──── Cleared, unacknowledged           │
//     └──────────────────────────────────────────────────────┘
//
// and every area reads Unknown while the link is not live or no frame came
// for frameTimeoutMs: what the camera says cannot be known then, and the
// last good value would be a lie. An alarm held before the link dropped and
// still set after it returns is the same alarm (no second raise); the
// debounce starts afresh with the first frame after the return.
class AlarmTracker
{
public:
    using Condition = AreaCondition;
    enum class State { Normal, Active, ActiveAcknowledged, Cleared, Unknown };

    // Every call takes the time twice: a steady clock for the debounce
    // (never jumps) and the wall clock in UTC for what is shown and kept.
    struct Time
    {
        int64_t steadyMs = 0;
        int64_t utcMs = 0;
    };

    struct Timing
    {
        int64_t raiseMs = 0;             // bit set this long: raised (0: the first frame)
        int64_t clearMs = 2000;          // bit off this long: cleared
        int64_t frameTimeoutMs = LinkWatchdog::kStaleMs;   // no frame this long: unknown
    };

    // The area row the console knows (region read-back or the operator's Apply).
    struct AreaRow
    {
        bool enabled = false;
        Condition condition = Condition::None;
        double threshold = 0.0;   // degrees
    };

    // One area as the desk shows it.
    struct Area
    {
        int area = 0;
        State state = State::Unknown;
        // False while a raise waits for the operator's acknowledgement
        // (also through Unknown: the raise is still to be seen).
        bool acknowledged = true;
        // Held by the debounce: the alarm is raised now (as far as known).
        bool raised = false;
        int64_t raisedUtcMs = -1;    // the latest raise, -1 none
        int64_t clearedUtcMs = -1;   // the clear of the latest raise, -1 none (or still raised)
        int64_t unknownUtcMs = -1;   // since when the area reads Unknown, -1 when known
        // In force when the latest raise came.
        Condition condition = Condition::None;
        double threshold = 0.0;
        // The area's maximum while raised (minimum for "under"); NaN before a raise.
        double peak;
        int raiseCount = 0;          // raises since the console started
        double minimum;              // the latest frame's, NaN before one
        double maximum;

        // When the current state began, -1 for Normal.
        int64_t sinceUtcMs() const;
        // utcMs names the latest raise while it is raised or waits for
        // acknowledgement: its raise, or the since of the state it led to
        // (cleared, unknown). Any other time (an older raise), and an area
        // with no such raise, names none: an acknowledgement meant for it
        // must not take a newer one.
        bool isLatestRaise(int64_t utcMs) const;
        // On the desk: anything but Normal.
        bool onDesk() const { return state != State::Normal; }
        Area();
    };

    struct Event
    {
        enum class Kind { Raised, Cleared, Acknowledged, Silenced, Unknown, Known };
        Kind kind = Kind::Raised;
        int area = -1;   // -1: all areas (Silenced)
        int64_t utcMs = 0;
        Condition condition = Condition::None;
        double threshold = 0.0;
        double peak = 0.0;   // NaN when there is none
        bool operator==(const Event &other) const;
    };
    using Events = QVector<Event>;

    AlarmTracker();
    explicit AlarmTracker(const Timing &timing);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // The console's knowledge of an area's row; used by the next raise.
    void setAreaRow(int area, const AreaRow &row);
    AreaRow areaRow(int area) const;

    // One status frame: bit n of alarmBits is area n's alarm; minimum and
    // maximum are the areas' temperatures in degrees.
    Events frame(const Time &now, unsigned alarmBits, const std::array<double, kAreaCount> &minimum,
                 const std::array<double, kAreaCount> &maximum);
    // The link is live (frames may be believed) or not (Stale, Lost, Off).
    Events setLinkLive(bool live, const Time &now);
    // Called periodically: a link that sends no frames goes unknown.
    Events tick(const Time &now);

    // "I have seen it": one area (false when there was nothing to
    // acknowledge), every area.
    Events acknowledge(int area, const Time &now);
    Events acknowledgeAll(const Time &now);
    // The sound off for every alarm there is now, until the next raise.
    Events silence(const Time &now);

    const Area &area(int area) const;
    const std::array<Area, kAreaCount> &areas() const { return m_areas; }
    bool known() const { return m_known; }
    // Some raise waits for acknowledgement and the sound was not silenced since.
    bool soundWanted() const;
    bool silenced() const { return m_silenced; }
    int unacknowledgedCount() const;

    // The order of the desk's rows: unacknowledged alarms first (newest
    // raise first), then the other areas on the desk, then the rest, each
    // group by area number.
    QVector<int> deskOrder() const;

private:
    struct Debounce
    {
        int64_t onSince = -1;    // steady ms of the first frame of the current run with the bit set
        int64_t offSince = -1;   // ... with the bit off, while raised
    };

    void becomeUnknown(const Time &now, Events &events);
    void updateState(Area &a) const;
    static double peakOf(Condition condition, double minimum, double maximum);
    static bool isValidArea(int area) { return area >= 0 && area < kAreaCount; }

    Timing m_timing;
    std::array<Area, kAreaCount> m_areas;
    std::array<AreaRow, kAreaCount> m_rows{};
    std::array<Debounce, kAreaCount> m_debounce{};
    // Areas that went Unknown with an alarm on the desk: told when known again.
    std::array<bool, kAreaCount> m_reportedUnknown{};
    bool m_linkLive = false;
    bool m_known = false;
    int64_t m_lastFrameMs = -1;
    bool m_silenced = false;
};
