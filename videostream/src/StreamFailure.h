#ifndef STREAMFAILURE_H
#define STREAMFAILURE_H

#include "Vantor.h"

// The stream state an FFmpeg error code from connecting or reading stands
// for: 401 unauthorized, 404 not found, a refused connection, no route or no
// answer in time unreachable, anything else failed.
VantorStream streamStateForError(int averror);

// The pause before connection attempt `failures` + 1 after `failures`
// attempts in a row that brought no picture: 1 s, 2 s, 4 s ... at most 30 s.
int retryPauseMs(int failures);

#endif // STREAMFAILURE_H
