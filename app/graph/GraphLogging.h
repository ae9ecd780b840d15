#pragma once

#include <QLoggingCategory>

// Graph and temperature record diagnostics.
Q_DECLARE_LOGGING_CATEGORY(lcGraph)
// Axis jumps and point trimming (every quarter view of samples), off by default.
Q_DECLARE_LOGGING_CATEGORY(lcGraphScroll)
