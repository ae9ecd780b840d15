#ifndef STREAMSIZEREADER_H
#define STREAMSIZEREADER_H

struct AVCodecContext;
struct AVCodecParserContext;
struct AVCodecParameters;
struct AVPacket;

// The picture size of a stream that is received without being decoded: read
// from its parameter sets (those of the session description, then those in
// the stream) and slice headers by FFmpeg's parser. No picture is decoded.
class StreamSizeReader
{
public:
    StreamSizeReader() = default;
    ~StreamSizeReader();

    // Reads `packet`, one whole picture of the stream whose parameters are
    // `parameters`. True once the size is known: from this packet or an
    // earlier one.
    bool read(const AVPacket* packet, const AVCodecParameters* parameters);
    // The display size (cropping applied, as the decoder puts it out); 0
    // while unknown.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Forgets the stream: the next read sets up anew (a new session).
    void reset();

private:
    StreamSizeReader(const StreamSizeReader&) = delete;
    StreamSizeReader& operator=(const StreamSizeReader&) = delete;
    void setUp(const AVCodecParameters* parameters);
    void release();

    AVCodecParserContext* m_parser = nullptr;
    AVCodecContext* m_context = nullptr;
    int m_codec = 0; // AV_CODEC_ID_NONE: not set up yet
    int m_width = 0;
    int m_height = 0;
};

#endif // STREAMSIZEREADER_H
