#ifndef STREAMPACKET_H
#define STREAMPACKET_H

#include "StreamParameters.h"

#include <cstdint>
#include <memory>

struct AVPacket;

// One encoded packet of the received stream as the ring and the writers keep
// it: a reference to the packet's data (never a copy of the bytes), the
// stream's parameters at the time, and when it arrived on the machine's
// monotonic clock.
class StreamPacket
{
public:
    StreamPacket() = default;
    // A new reference to `packet`'s data; empty (isNull) when out of memory.
    StreamPacket(const AVPacket* packet, std::shared_ptr<const StreamParameters> parameters,
                 int64_t arrivalNs);
    ~StreamPacket();
    // Another reference to the same data.
    StreamPacket(const StreamPacket& other);
    StreamPacket& operator=(const StreamPacket& other);
    StreamPacket(StreamPacket&& other) noexcept;
    StreamPacket& operator=(StreamPacket&& other) noexcept;

    bool isNull() const { return m_packet == nullptr; }
    const AVPacket* packet() const { return m_packet; }
    const std::shared_ptr<const StreamParameters>& parameters() const { return m_parameters; }
    int64_t arrivalNs() const { return m_arrivalNs; }
    bool isKey() const;
    int size() const;
    // Memory the packet holds: its data buffer (which may be larger than the
    // packet) and its bookkeeping.
    int64_t footprint() const;
    // Stream time in microseconds (decoding time, else presentation time);
    // INT64_MIN when the packet carries none.
    int64_t streamUs() const;

private:
    AVPacket* m_packet = nullptr;
    std::shared_ptr<const StreamParameters> m_parameters;
    int64_t m_arrivalNs = 0;
};

#endif // STREAMPACKET_H
