#ifndef VIDEOLOG_H
#define VIDEOLOG_H

#include <QLoggingCategory>

// Stream life: options, connection, format changes, recording.
Q_DECLARE_LOGGING_CATEGORY(lcVideo)
// One line per decoded picture; off by default.
Q_DECLARE_LOGGING_CATEGORY(lcVideoFrames)

#endif // VIDEOLOG_H
