#ifndef PREEVENTRING_H
#define PREEVENTRING_H

#include "StreamPacket.h"

#include <cstdint>
#include <deque>
#include <vector>

// The seconds before an alarm: the received stream's encoded packets (shared
// references, never decoded or copied), kept as whole groups of pictures
// from a key frame to the packet before the next one. It holds the newest
// key frame at least `seconds` of stream time older than its newest packet
// and everything after it, and never more than `maxBytes`: what falls out
// falls out a whole group at a time, oldest first, so whatever is left
// starts at a key frame and plays.
class PreEventRing
{
public:
    // seconds <= 0 or maxBytes <= 0: off, and empty.
    void setLimits(double seconds, int64_t maxBytes);
    bool enabled() const { return m_limitUs > 0 && m_maxBytes > 0; }

    // Keeps a reference to the packet (nothing while off). A packet before
    // the first key frame has no group to join and is not kept; a packet
    // with other stream parameters (a new picture size) or an earlier time
    // (a new session of the stream) empties the ring first.
    void push(const StreamPacket& packet);
    // Forgets everything (a reconnection: the next session has a clock of
    // its own).
    void clear();

    // References to everything held, oldest (a key frame) first.
    std::vector<StreamPacket> contents() const;
    // References to the newest group: its key frame and what followed it
    // (empty without a key frame): what the newest picture decodes from.
    std::vector<StreamPacket> newestGroup() const;
    bool hasKeyFrame() const { return !m_groups.empty(); }

    // Stream time from the oldest key frame to the newest packet.
    double seconds() const;
    int64_t bytes() const { return m_bytes; }
    int packets() const { return m_packets; }
    int groups() const { return int(m_groups.size()); }

private:
    struct Group
    {
        std::vector<StreamPacket> packets;
        int64_t startUs = 0; // the key frame's stream time
        int64_t bytes = 0;
    };
    void dropOldest();
    static int64_t timeOf(const StreamPacket& packet);

    std::deque<Group> m_groups;
    int64_t m_limitUs = 0;
    int64_t m_maxBytes = 0;
    int64_t m_bytes = 0;
    int m_packets = 0;
    int64_t m_newestUs = INT64_MIN;
};

#endif // PREEVENTRING_H
