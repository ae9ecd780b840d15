#include "StreamSizeReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

StreamSizeReader::~StreamSizeReader()
{
    release();
}

void StreamSizeReader::reset()
{
    release();
    m_codec = 0;
    m_width = 0;
    m_height = 0;
}

void StreamSizeReader::release()
{
    if (m_parser)
        av_parser_close(m_parser);
    m_parser = nullptr;
    avcodec_free_context(&m_context);
}

void StreamSizeReader::setUp(const AVCodecParameters* parameters)
{
    release();
    // Tried once per codec: a codec without a parser leaves the size to the
    // stream's parameters.
    m_codec = parameters->codec_id;
    m_parser = av_parser_init(parameters->codec_id);
    m_context = avcodec_alloc_context3(nullptr);
    // The parser reads the session description's parameter sets from the
    // context's extradata before the stream's own.
    if (!m_parser || !m_context || avcodec_parameters_to_context(m_context, parameters) < 0) {
        release();
        return;
    }
    // The demuxer hands over whole pictures: the parser reads them as they
    // are instead of looking for where each one ends.
    m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

bool StreamSizeReader::read(const AVPacket* packet, const AVCodecParameters* parameters)
{
    if (m_codec != parameters->codec_id)
        setUp(parameters);
    if (m_parser) {
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(m_parser, m_context, &out, &outSize, packet->data, packet->size,
                         packet->pts, packet->dts, packet->pos);
        if (m_parser->width > 0 && m_parser->height > 0) {
            m_width = m_parser->width;
            m_height = m_parser->height;
        }
    }
    return m_width > 0 && m_height > 0;
}
