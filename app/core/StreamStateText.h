#pragma once

#include "Vantor.h"

#include <QString>

// What the operator log says about the video stream and its recording, in
// the operator's words: each state change the grabber reports becomes at
// most one line.
struct StreamLogLine
{
    QString text;        // empty: nothing to say
    bool error = false;  // red when true
};

// The line for the stream going from `previous` (the state last reported)
// to `current`. A first picture, or pictures again after a loss, give a
// white "RTSP playing WxH @ F fps"; each kind of failure a red line with a
// hint, once, however often the grabber retries; a playing stream that
// breaks off "RTSP lost", and nothing more until it plays again.
// Connecting and a new picture size while playing give nothing (the format
// change has its own line).
StreamLogLine streamStateLogLine(const VantorStreamState &previous, const VantorStreamState &current);

// The grabber's state is that of the recording the console started at
// `path` (the full path it gave the grabber); never for an empty path.
bool isRecordAt(const VantorRecordState &state, const QString &path);
// The recording at `path` ended by itself (a full or too slow disk, a new
// picture size ...): not stopped by the program, and no longer running.
bool recordEndedByItself(const VantorRecordState &state, const QString &path);

// The red line for a recording that ended by itself ("Record Ended - name
// (disk too slow)"); empty text when it did not (stopped by the program, or
// still running). `name` is the file name as the log showed it at the start.
StreamLogLine recordEndLogLine(const VantorRecordState &state, const QString &name);

// The reason a recording ended by itself, in words.
QString recordEndReason(const VantorRecordState &state);
