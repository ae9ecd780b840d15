/*
 * Maps FFmpeg error codes from connecting or reading to stream states, and gives the doubling
 * pause before the next connection attempt.
 */
#include "StreamFailure.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace {
constexpr int FirstPauseMs = 1000;
constexpr int LongestPauseMs = 30000;
} // namespace

VantorStream streamStateForError(int averror)
{
    switch (averror) {
    case AVERROR_HTTP_UNAUTHORIZED:
        return VantorStream::Unauthorized;
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
        return VantorStream::NotFound;
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTDOWN):
    case AVERROR(ETIMEDOUT):
    case AVERROR(EADDRNOTAVAIL):
        return VantorStream::Unreachable;
    // The TCP layer reports a host name that does not resolve as an I/O error.
    case AVERROR(EIO):
        return VantorStream::Unreachable;
    default:
        return VantorStream::Failed;
    }
}

int retryPauseMs(int failures)
{
    int pause = FirstPauseMs;
    // The pause doubles once for each failure after the first and stops at 30 s, so a huge count
    // cannot overflow. For example, 3 failures give 4000 ms, 6 give 32000 capped to 30000, and 0
    // or 1 give 1000.
    for (int i = 1; i < failures && pause < LongestPauseMs; ++i)
        pause *= 2;
    return pause < LongestPauseMs ? pause : LongestPauseMs;
}
