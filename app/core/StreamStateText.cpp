/*
 * Turns the grabber's state reports into operator log lines. streamStateLogLine compares the last
 * reported stream state with the current one and speaks only when the state kind changes. The
 * caller must keep handing in the previously reported state, or a retrying failure is logged
 * again. The recording helpers decide from the grabber's path and end reason whether the console's
 * recording ended on its own, and put that reason into words.
 */
#include "StreamStateText.h"

namespace {

// Log lines stay in English whatever the interface language: operators'
// scripts read them.
QString say(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

StreamLogLine streamStateLogLine(const VantorStreamState &previous, const VantorStreamState &current)
{
    StreamLogLine line;
    if (current.state == previous.state)
        return line; // a retry that ran into the same, or a new size while playing
    switch (current.state) {
    case VantorStream::Idle:
    case VantorStream::Connecting:
        break;
    case VantorStream::Playing:
        line.text = say("RTSP playing %1x%2 @ %3 fps")
                        .arg(current.width)
                        .arg(current.height)
                        .arg(current.framesPerSecond, 0, 'f', 1);
        break;
    case VantorStream::Unauthorized:
        line.text = say("RTSP unauthorized - check the login");
        line.error = true;
        break;
    case VantorStream::NotFound:
        line.text = say("RTSP stream not found - check the channel");
        line.error = true;
        break;
    case VantorStream::Unreachable:
        line.text = say("RTSP unreachable - check the address and port 554");
        line.error = true;
        break;
    case VantorStream::Failed:
        line.text = say("RTSP failed - %1").arg(QString::fromUtf8(current.reason));
        line.error = true;
        break;
    case VantorStream::Lost:
        line.text = say("RTSP lost");
        line.error = true;
        break;
    }
    return line;
}

QString recordEndReason(const VantorRecordState &state)
{
    switch (state.ended) {
    case VantorRecordEnd::None:
        return QString();
    case VantorRecordEnd::PictureSizeChanged:
        return say("picture size changed");
    case VantorRecordEnd::WriteFailed:
        // An empty reason string (first byte zero) leaves out the colon part and gives just "write
        // failed".
        return state.reason[0] ? say("write failed: %1").arg(QString::fromUtf8(state.reason))
                               : say("write failed");
    case VantorRecordEnd::DiskTooSlow:
        return say("disk too slow");
    case VantorRecordEnd::NoKeyFrame:
        return say("no key frame arrived");
    }
    // Reached only for an end value outside the listed cases.
    return QString();
}

StreamLogLine recordEndLogLine(const VantorRecordState &state, const QString &name)
{
    StreamLogLine line;
    if (state.recording || state.ended == VantorRecordEnd::None)
        return line;
    line.text = say("Record Ended - %1 (%2)").arg(name, recordEndReason(state));
    line.error = true;
    return line;
}

bool isRecordAt(const VantorRecordState &state, const QString &path)
{
    // The whole UTF-8 path must match exactly; an empty path never matches, even when the
    // grabber's path is empty too.
    return !path.isEmpty() && QString::fromUtf8(state.path) == path;
}

bool recordEndedByItself(const VantorRecordState &state, const QString &path)
{
    return !state.recording && state.ended != VantorRecordEnd::None && isRecordAt(state, path);
}
