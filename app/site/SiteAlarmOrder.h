#pragma once

#include <QVector>

#include "SiteModel.h"

// The order of the site's alarm list: unacknowledged raises first (also
// those being acknowledged), then the newest first, then by camera and area.
//
// While the list is frozen (the pointer is over it, the operator is about to
// click) no row moves: the rows of the previous order keep their places,
// also those whose alarm has gone meanwhile (the view shows them as they
// were until the list thaws), and new rows join at the end in their natural
// order. Thawed, the list is in its natural order again.
QVector<SiteModel::AlarmKey> siteAlarmOrder(const QVector<SiteModel::AlarmRow> &rows,
                                            const QVector<SiteModel::AlarmKey> &previous, bool frozen);
