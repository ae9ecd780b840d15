#include "PreEventRing.h"

#include <cmath>

void PreEventRing::setLimits(double seconds, int64_t maxBytes)
{
    m_limitUs = seconds > 0 && std::isfinite(seconds) ? int64_t(std::llround(seconds * 1e6)) : 0;
    m_maxBytes = maxBytes > 0 ? maxBytes : 0;
    if (!enabled()) {
        clear();
        return;
    }
    while (m_bytes > m_maxBytes && !m_groups.empty())
        dropOldest();
    while (m_groups.size() >= 2 && m_newestUs - m_groups[1].startUs >= m_limitUs)
        dropOldest();
}

int64_t PreEventRing::timeOf(const StreamPacket& packet)
{
    // A packet without a time stamp counts by its arrival.
    const int64_t stream = packet.streamUs();
    return stream != INT64_MIN ? stream : packet.arrivalNs() / 1000;
}

void PreEventRing::push(const StreamPacket& packet)
{
    if (!enabled() || packet.isNull())
        return;
    const int64_t at = timeOf(packet);
    if (!m_groups.empty()) {
        const Group& newest = m_groups.back();
        const bool otherStream = newest.packets.front().parameters() != packet.parameters()
                                 && newest.packets.front().parameters() && packet.parameters();
        if (otherStream || at < m_groups.front().startUs)
            clear();
    }
    if (packet.isKey()) {
        m_groups.emplace_back();
        m_groups.back().startUs = at;
    } else if (m_groups.empty()) {
        return; // nothing to decode it from
    }
    Group& group = m_groups.back();
    group.packets.push_back(packet);
    const int64_t footprint = group.packets.back().footprint();
    group.bytes += footprint;
    m_bytes += footprint;
    ++m_packets;
    if (at > m_newestUs || m_newestUs == INT64_MIN)
        m_newestUs = at;

    // Keep the newest key frame that is at least the limit old, and what
    // follows it; then the byte bound, whole groups at a time. A single
    // group above the bound goes too: the ring then waits for a key frame.
    while (m_groups.size() >= 2 && m_newestUs - m_groups[1].startUs >= m_limitUs)
        dropOldest();
    while (m_bytes > m_maxBytes && !m_groups.empty())
        dropOldest();
}

void PreEventRing::dropOldest()
{
    m_bytes -= m_groups.front().bytes;
    m_packets -= int(m_groups.front().packets.size());
    m_groups.pop_front();
    if (m_groups.empty()) {
        m_bytes = 0;
        m_packets = 0;
        m_newestUs = INT64_MIN;
    }
}

void PreEventRing::clear()
{
    m_groups.clear();
    m_bytes = 0;
    m_packets = 0;
    m_newestUs = INT64_MIN;
}

std::vector<StreamPacket> PreEventRing::contents() const
{
    std::vector<StreamPacket> all;
    all.reserve(size_t(m_packets));
    for (const Group& group : m_groups)
        for (const StreamPacket& packet : group.packets)
            all.push_back(packet);
    return all;
}

std::vector<StreamPacket> PreEventRing::newestGroup() const
{
    return m_groups.empty() ? std::vector<StreamPacket>() : m_groups.back().packets;
}

double PreEventRing::seconds() const
{
    if (m_groups.empty() || m_newestUs == INT64_MIN)
        return 0.0;
    return double(m_newestUs - m_groups.front().startUs) / 1e6;
}
