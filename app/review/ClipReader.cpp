#include "ClipReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcClipReader, "sorvik.review.reader")

namespace {

// The console's recordings and clips are MP4 (QuickTime's family): FFmpeg's
// one demuxer for them goes by these names. Any other demuxer is refused
// before it reads a byte, so a file that only says it is a clip (an MPEG-TS,
// an HLS playlist or a concat list renamed .mp4) can neither open other
// files nor name anything to fetch.
const char *const CLIP_FORMATS = "mov,mp4";
// Only the local file named; no demuxer may open anything more.
const char *const CLIP_PROTOCOLS = "file";

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int64_t stampOf(const AVPacket *packet)
{
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

} // namespace

struct ClipReader::Private
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *picture = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};

    // Per picture, in presentation order.
    QVector<int64_t> stamps;
    QVector<bool> keys;
    // The picture the decoder gave last (-1: none since the last seek).
    int decoded = -1;

    ~Private()
    {
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    int indexOf(int64_t stamp) const
    {
        const auto it = std::lower_bound(stamps.begin(), stamps.end(), stamp);
        if (it == stamps.end() || *it != stamp)
            return -1;
        return int(it - stamps.begin());
    }

    // Goes back to the key frame at or before `index`.
    bool seekTo(int index)
    {
        int key = index;
        while (key > 0 && !keys[key])
            --key;
        const int rc = av_seek_frame(format, stream, stamps[key], AVSEEK_FLAG_BACKWARD);
        if (rc < 0) {
            qCDebug(lcClipReader) << "seek failed:" << avError(rc);
            return false;
        }
        avcodec_flush_buffers(codec);
        decoded = -1;
        return true;
    }

    // Decodes on until the picture at `index` comes out (true) or the file
    // ends or fails (false).
    bool decodeUntil(int index)
    {
        for (;;) {
            int rc = avcodec_receive_frame(codec, picture);
            if (rc == 0) {
                const int64_t stamp = picture->best_effort_timestamp != AV_NOPTS_VALUE
                                          ? picture->best_effort_timestamp
                                          : picture->pts;
                const int at = indexOf(stamp);
                if (at >= 0)
                    decoded = at;
                if (at >= index)
                    return at == index;
                continue;
            }
            if (rc == AVERROR_EOF)
                return false;
            if (rc != AVERROR(EAGAIN))
                return false;
            rc = av_read_frame(format, packet);
            if (rc < 0) {
                avcodec_send_packet(codec, nullptr);   // drain what the decoder holds
                continue;
            }
            if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_CORRUPT))
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
};

ClipReader::ClipReader() = default;

ClipReader::~ClipReader() = default;

void ClipReader::close()
{
    d.reset();
    m_seconds.clear();
}

QSize ClipReader::size() const
{
    return d && d->codec ? QSize(d->codec->width, d->codec->height) : QSize();
}

bool ClipReader::isKeyFrame(int index) const
{
    return d && index >= 0 && index < d->keys.size() && d->keys[index];
}

bool ClipReader::open(const QString &path)
{
    close();
    m_error.clear();
    auto p = std::make_unique<Private>();
    // The "file:" prefix keeps a path with a colon from naming another protocol.
    const QByteArray location = "file:" + path.toUtf8();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", CLIP_FORMATS, 0);
    av_dict_set(&options, "protocol_whitelist", CLIP_PROTOCOLS, 0);
    int rc = avformat_open_input(&p->format, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // FFmpeg answers a format off the list with EINVAL.
        m_error = rc == AVERROR(EINVAL) ? QStringLiteral("not an MP4 or MOV file") : avError(rc);
        qCDebug(lcClipReader) << "refused" << path << "-" << avError(rc);
        return false;
    }
    rc = avformat_find_stream_info(p->format, nullptr);
    if (rc < 0) {
        m_error = avError(rc);
        return false;
    }
    const AVCodec *decoder = nullptr;
    p->stream = av_find_best_stream(p->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (p->stream < 0 || !decoder) {
        m_error = QStringLiteral("no video in the file");
        return false;
    }
    AVStream *video = p->format->streams[p->stream];
    p->timeBase = video->time_base;
    p->codec = avcodec_alloc_context3(decoder);
    p->packet = av_packet_alloc();
    p->picture = av_frame_alloc();
    if (!p->codec || !p->packet || !p->picture) {
        m_error = QStringLiteral("out of memory");
        return false;
    }
    avcodec_parameters_to_context(p->codec, video->codecpar);
    rc = avcodec_open2(p->codec, decoder, nullptr);
    if (rc < 0) {
        m_error = avError(rc);
        return false;
    }

    // Every packet once: the pictures' stamps and key frames. A file cut
    // short ends at its last whole packet (the one the cut went through is
    // marked corrupt).
    struct Entry
    {
        int64_t stamp;
        bool key;
    };
    QVector<Entry> entries;
    while (av_read_frame(p->format, p->packet) >= 0) {
        if (p->packet->stream_index == p->stream && stampOf(p->packet) != AV_NOPTS_VALUE
            && !(p->packet->flags & AV_PKT_FLAG_CORRUPT))
            entries.push_back({stampOf(p->packet), (p->packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(p->packet);
    }
    if (entries.isEmpty()) {
        m_error = QStringLiteral("no pictures in the file");
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.stamp < b.stamp; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry &a, const Entry &b) { return a.stamp == b.stamp; }),
                  entries.end());
    for (const Entry &e : qAsConst(entries)) {
        p->stamps << e.stamp;
        p->keys << e.key;
        m_seconds << double(e.stamp) * av_q2d(p->timeBase);
    }
    p->keys[0] = true;   // decoding always starts there

    d = std::move(p);
    if (!d->seekTo(0)) {
        m_error = QStringLiteral("the file cannot be read from its start");
        close();
        return false;
    }
    qCDebug(lcClipReader) << "opened" << path << m_seconds.size() << "pictures";
    return true;
}

QImage ClipReader::frame(int index)
{
    if (!d || index < 0 || index >= d->stamps.size())
        return QImage();
    // Onwards from the picture decoded last unless a key frame lies between
    // (then seeking there is no slower), else back to the key frame before.
    bool forward = d->decoded >= 0 && index > d->decoded;
    for (int k = d->decoded + 1; forward && k <= index; ++k)
        forward = !d->keys[k] || k == d->decoded + 1;
    if (!forward && !d->seekTo(index))
        return QImage();
    if (!d->decodeUntil(index)) {
        qCDebug(lcClipReader) << "picture" << index << "not decoded";
        d->decoded = -1;   // the decoder is at the end: seek next time
        return QImage();
    }

    const int w = d->picture->width;
    const int h = d->picture->height;
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull())
        return QImage();
    d->scaler = sws_getCachedContext(d->scaler, w, h, AVPixelFormat(d->picture->format), w, h, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler)
        return QImage();
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(d->scaler, d->picture->data, d->picture->linesize, 0, h, dst, dstStride);
    return image;
}
