/*
 * Builds the name-value option lists passed to the RTSP demuxer and the H.264 decoder, and masks
 * passwords in stream locations for traces.
 */
#include "StreamOptions.h"

#include <algorithm>

OptionList demuxerOptions(int networkCaching)
{
    const int caching = std::max(0, networkCaching);
    // Times go in microseconds: the 2000 ms time-out becomes "2000000", and 300 ms of caching
    // becomes a max_delay of "300000".
    OptionList options = {
        {"rtsp_transport", "tcp"},
        {"allowed_media_types", "video"},
        {"timeout", std::to_string(RtspTimeoutMs * 1000LL)},
        // Probing reads only until the stream's parameters are known.
        {"analyzeduration", "1000000"},
        {"probesize", "1000000"},
        {"max_delay", std::to_string(caching * 1000LL)},
    };
    if (caching == 0)
        options.push_back({"fflags", "nobuffer"});
    return options;
}

OptionList decoderOptions()
{
    return {
        {"flags", "low_delay"},
        {"thread_type", "slice"},
        {"threads", "auto"},
    };
}

std::string redactedLocation(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t authorityEnd = std::min(url.find('/', authorityStart), url.size());
    // An empty authority is returned unchanged; this also keeps authorityEnd - 1 from going below
    // zero.
    if (authorityEnd == authorityStart)
        return url;
    const size_t at = url.rfind('@', authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart)
        return url;
    const size_t colon = url.find(':', authorityStart);
    // A first colon after the '@' belongs to the port, so there is no password to mask.
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}
