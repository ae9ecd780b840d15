#pragma once

#include <QColor>

#include "SiteModel.h"

// The colour of an area's state on the site view, beside its words: red
// for a raise waiting for acknowledgement, orange while acknowledged or
// being acknowledged, yellow for cleared and waiting, grey for unknown.
namespace SiteColours {

struct Pair
{
    QColor background;
    QColor text;
};
Pair forArea(const SiteModel::Console &console, int area);
Pair forState(AlarmTracker::State state, bool acknowledging);

} // namespace SiteColours
