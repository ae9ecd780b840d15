/*
 * Snapshots a stream's codec parameters and clock into an object shared by reference, and compares
 * a live stream against that snapshot. of allocates the holder, deep-copies the stream's codec
 * parameters, then points the recorder's source at the owned copy; matches checks codec, size,
 * extradata bytes and time base.
 */
#include "StreamParameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>

// The allocation can fail and leave m_parameters null; of checks for that before anything reads
// it.
StreamParameters::StreamParameters() : m_parameters(avcodec_parameters_alloc()) {}

StreamParameters::~StreamParameters()
{
    avcodec_parameters_free(&m_parameters);
}

std::shared_ptr<const StreamParameters> StreamParameters::of(const AVStream* stream)
{
    // The constructor is private, so the object is built with new here rather than through
    // make_shared.
    std::shared_ptr<StreamParameters> copy(new StreamParameters);
    if (!copy->m_parameters || avcodec_parameters_copy(copy->m_parameters, stream->codecpar) < 0)
        return nullptr;
    // The source points into this object's own copy, so it stays valid as long as any shared
    // pointer to it lives.
    copy->m_source.parameters = copy->m_parameters;
    copy->m_source.timeBase = stream->time_base;
    copy->m_source.averageRate = stream->avg_frame_rate;
    copy->m_source.realRate = stream->r_frame_rate;
    return copy;
}

bool StreamParameters::matches(const AVStream* stream) const
{
    const AVCodecParameters* other = stream->codecpar;
    // Frame rates are not compared; the memcmp runs only when both extradata sizes are equal and
    // nonzero.
    return m_parameters->codec_id == other->codec_id && m_parameters->width == other->width
           && m_parameters->height == other->height
           && m_parameters->extradata_size == other->extradata_size
           && (other->extradata_size == 0
               || std::memcmp(m_parameters->extradata, other->extradata,
                              size_t(other->extradata_size))
                      == 0)
           && av_cmp_q(m_source.timeBase, stream->time_base) == 0;
}
