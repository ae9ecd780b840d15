/*
 * Maps an alarm state to a background and text colour pair; forArea feeds it the site model's
 * shown state and counts a pending acknowledgement only for a current console.
 */
#include "SiteColours.h"

namespace SiteColours {

Pair forState(AlarmTracker::State state, bool acknowledging)
{
    using State = AlarmTracker::State;
    // A pending acknowledgement recolours Active and Cleared like ActiveAcknowledged; Normal and
    // Unknown keep their own pair.
    if (acknowledging && (state == State::Active || state == State::Cleared))
        return {QColor(0xe0, 0x8a, 0x1e), Qt::black};
    switch (state) {
    case State::Normal:
        return {QColor(0x2e, 0x7d, 0x32), Qt::white};
    case State::Active:
        return {QColor(0xc6, 0x28, 0x28), Qt::white};
    case State::ActiveAcknowledged:
        return {QColor(0xe0, 0x8a, 0x1e), Qt::black};
    case State::Cleared:
        return {QColor(0xf9, 0xd3, 0x4a), Qt::black};
    case State::Unknown:
        break;
    }
    return {QColor(0x75, 0x75, 0x75), Qt::white};
}

Pair forArea(const SiteModel::Console &console, int area)
{
    return forState(SiteModel::shownState(console, area),
                     console.current() && console.areas[size_t(area)].acknowledging);
}

} // namespace SiteColours
