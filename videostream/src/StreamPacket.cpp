/*
 * Holds one demuxed packet together with the shared parameters of its stream and its arrival time.
 * Each object owns its own packet reference: copies clone it with av_packet_clone, and moves hand
 * the pointer over and leave the source empty. Every accessor treats an empty packet or failed
 * clone as size 0, not key and without time.
 */
#include "StreamPacket.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <utility>

StreamPacket::StreamPacket(const AVPacket* packet,
                           std::shared_ptr<const StreamParameters> parameters, int64_t arrivalNs)
    : m_packet(av_packet_clone(packet)), m_parameters(std::move(parameters)),
      m_arrivalNs(arrivalNs)
{
}

StreamPacket::~StreamPacket()
{
    av_packet_free(&m_packet);
}

StreamPacket::StreamPacket(const StreamPacket& other)
    : m_packet(other.m_packet ? av_packet_clone(other.m_packet) : nullptr),
      m_parameters(other.m_parameters), m_arrivalNs(other.m_arrivalNs)
{
}

StreamPacket& StreamPacket::operator=(const StreamPacket& other)
{
    if (this != &other) {
        StreamPacket copy(other);
        *this = std::move(copy);
    }
    return *this;
}

StreamPacket::StreamPacket(StreamPacket&& other) noexcept
    : m_packet(std::exchange(other.m_packet, nullptr)),
      m_parameters(std::move(other.m_parameters)), m_arrivalNs(other.m_arrivalNs)
{
}

StreamPacket& StreamPacket::operator=(StreamPacket&& other) noexcept
{
    if (this != &other) {
        // The held reference is released first, or it would leak when overwritten.
        av_packet_free(&m_packet);
        m_packet = std::exchange(other.m_packet, nullptr);
        m_parameters = std::move(other.m_parameters);
        m_arrivalNs = other.m_arrivalNs;
    }
    return *this;
}

bool StreamPacket::isKey() const
{
    return m_packet && (m_packet->flags & AV_PKT_FLAG_KEY);
}

int StreamPacket::size() const
{
    return m_packet ? m_packet->size : 0;
}

int64_t StreamPacket::footprint() const
{
    if (!m_packet)
        return 0;
    // Counts the buffer's allocated size when the data is reference-counted, and otherwise the
    // payload plus the decoder's input padding. The packet and buffer-reference structs are added
    // on top.
    const int64_t data = m_packet->buf ? int64_t(m_packet->buf->size)
                                       : int64_t(m_packet->size) + AV_INPUT_BUFFER_PADDING_SIZE;
    return data + int64_t(sizeof(AVPacket)) + int64_t(sizeof(AVBufferRef));
}

int64_t StreamPacket::streamUs() const
{
    if (!m_packet || !m_parameters)
        return INT64_MIN;
    // Decode time is preferred over presentation time. For example, a 1/90000 time base and dts
    // 180000 give 2000000 us; INT64_MIN means there is no usable time.
    const int64_t stamp = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
    if (stamp == AV_NOPTS_VALUE)
        return INT64_MIN;
    return av_rescale_q(stamp, m_parameters->source().timeBase, AVRational{1, 1000000});
}
