#include "StreamSizeReader.h"

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <vector>

namespace {

// A few pictures of an H.264 stream as the RTSP demuxer hands them over:
// each packet one whole picture; the parameter sets either in the session
// description (extradata) or in the stream before each key frame.
struct Encoded
{
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    std::vector<AVPacket*> packets;
    ~Encoded()
    {
        for (AVPacket* packet : packets)
            av_packet_free(&packet);
        avcodec_parameters_free(&parameters);
    }
};

bool encode(Encoded& encoded, int width, int height, bool setsInDescription)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 30};
    encoder->gop_size = 5;
    encoder->max_b_frames = 0;
    if (setsInDescription)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    const bool opened = avcodec_open2(encoder, codec, &options) == 0;
    av_dict_free(&options);
    if (!opened) {
        avcodec_free_context(&encoder);
        return false;
    }
    avcodec_parameters_from_context(encoded.parameters, encoder);
    // What the receiver knows before the first picture: no size.
    encoded.parameters->width = 0;
    encoded.parameters->height = 0;
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= 12; ++i) {
        if (i < 12) {
            av_frame_make_writable(frame);
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < (plane ? height / 2 : height); ++y)
                    std::memset(frame->data[plane] + y * frame->linesize[plane], 40 + 10 * i,
                                size_t(plane ? width / 2 : width));
            frame->pts = i;
        }
        avcodec_send_frame(encoder, i < 12 ? frame : nullptr);
        while (avcodec_receive_packet(encoder, packet) == 0)
            encoded.packets.push_back(av_packet_clone(packet));
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return true;
}

} // namespace

class StreamSizeReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheDisplaySize_data();
    void readsTheDisplaySize();
    void resetForgetsTheStream();
};

void StreamSizeReaderTest::readsTheDisplaySize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("setsInDescription");
    QTest::newRow("640 x 480, sets in the description") << 640 << 480 << true;
    QTest::newRow("640 x 480, sets in the stream") << 640 << 480 << false;
    // Not whole macroblocks: the stream is cropped to the display size.
    QTest::newRow("170 x 98, cropped") << 170 << 98 << true;
    QTest::newRow("320 x 240, sets in the stream") << 320 << 240 << false;
}

void StreamSizeReaderTest::readsTheDisplaySize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, setsInDescription);
    Encoded encoded;
    if (!encode(encoded, width, height, setsInDescription))
        QSKIP("no libx264 encoder in this FFmpeg");
    QVERIFY(encoded.packets.size() >= 12);
    QCOMPARE(encoded.parameters->extradata_size > 0, setsInDescription);
    StreamSizeReader reader;
    QCOMPARE(reader.width(), 0);
    // Known from the first picture on, and it stays.
    for (const AVPacket* packet : encoded.packets) {
        QVERIFY(reader.read(packet, encoded.parameters));
        QCOMPARE(reader.width(), width);
        QCOMPARE(reader.height(), height);
    }
}

void StreamSizeReaderTest::resetForgetsTheStream()
{
    Encoded large;
    Encoded small;
    if (!encode(large, 640, 480, true) || !encode(small, 160, 128, true))
        QSKIP("no libx264 encoder in this FFmpeg");
    StreamSizeReader reader;
    QVERIFY(reader.read(large.packets.front(), large.parameters));
    QCOMPARE(reader.width(), 640);
    // A camera back at another size, its parameter sets only in its new
    // description: after the reset the reader takes them.
    reader.reset();
    QCOMPARE(reader.width(), 0);
    QVERIFY(reader.read(small.packets.front(), small.parameters));
    QCOMPARE(reader.width(), 160);
    QCOMPARE(reader.height(), 128);
}

QTEST_GUILESS_MAIN(StreamSizeReaderTest)
#include "StreamSizeReaderTest.moc"
