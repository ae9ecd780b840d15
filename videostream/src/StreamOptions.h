#ifndef STREAMOPTIONS_H
#define STREAMOPTIONS_H

#include <string>
#include <utility>
#include <vector>

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Socket I/O time-out of the RTSP connection, in milliseconds.
constexpr int RtspTimeoutMs = 2000;

// Options of the RTSP demuxer: interleaved RTP over the RTSP TCP connection,
// video only, the I/O time-out, and `networkCaching` milliseconds of receive
// buffering (0: none, lowest delay).
OptionList demuxerOptions(int networkCaching);

// Options of the H.264 decoder: no frame reordering delay, slice threads.
OptionList decoderOptions();

// The location with any password replaced by "***", for traces.
std::string redactedLocation(const std::string& url);

#endif // STREAMOPTIONS_H
