#include "Mp4Recorder.h"

#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cstdio>

namespace {

constexpr const char* ContainerFormat = "mp4";

// True unless the packet is Annex B H.264 without a single coded slice (for
// instance parameter sets sent on their own): such an access unit is not a
// picture, and an MP4 sample without a picture breaks players.
bool carriesPicture(const AVPacket* packet, AVCodecID codec)
{
    if (codec != AV_CODEC_ID_H264)
        return true;
    const uint8_t* data = packet->data;
    const int size = packet->size;
    bool annexB = false;
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            annexB = true;
            const int type = data[i + 3] & 0x1F;
            if (type >= 1 && type <= 5)
                return true;
            i += 2;
        }
    }
    return !annexB;
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

Mp4Recorder::~Mp4Recorder()
{
    finish();
}

bool Mp4Recorder::open(const std::string& path)
{
    finish();
    AVFormatContext* output = nullptr;
    int rc = avformat_alloc_output_context2(&output, nullptr, ContainerFormat, nullptr);
    if (rc < 0 || !output) {
        qCWarning(lcVideo) << "recording: no MP4 muxer:" << errorText(rc);
        return false;
    }
    // The "file:" prefix keeps a path with a colon from naming another protocol.
    const std::string location = "file:" + path;
    rc = avio_open(&output->pb, location.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        qCDebug(lcVideo) << "recording: cannot create" << QString::fromStdString(path) << ":"
                         << errorText(rc);
        avformat_free_context(output);
        return false;
    }
    m_output = output;
    m_path = path;
    m_headerWritten = false;
    m_waitingForKey = true;
    m_width = m_height = 0;
    m_packets = 0;
    m_offset = 0;
    m_lastDts = INT64_MIN;
    m_lastDuration = 0;
    m_rebase = true;
    qCDebug(lcVideo) << "recording into" << QString::fromStdString(path);
    return true;
}

bool Mp4Recorder::writeHeader(const AVStream* source)
{
    AVStream* stream = avformat_new_stream(m_output, nullptr);
    if (!stream)
        return false;
    int rc = avcodec_parameters_copy(stream->codecpar, source->codecpar);
    if (rc < 0)
        return false;
    // The RTP payload tag means nothing in MP4; let the muxer pick "avc1".
    stream->codecpar->codec_tag = 0;
    stream->time_base = source->time_base;
    stream->avg_frame_rate = source->avg_frame_rate;
    stream->r_frame_rate = source->r_frame_rate;
    rc = avformat_write_header(m_output, nullptr);
    if (rc < 0) {
        qCWarning(lcVideo) << "recording: cannot start" << QString::fromStdString(m_path) << ":"
                           << errorText(rc);
        return false;
    }
    m_width = source->codecpar->width;
    m_height = source->codecpar->height;
    m_headerWritten = true;
    return true;
}

void Mp4Recorder::write(const AVPacket* packet, const AVStream* source)
{
    if (!m_output)
        return;
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    if (m_waitingForKey && !key)
        return;
    if (!carriesPicture(packet, source->codecpar->codec_id))
        return;
    if (!m_headerWritten) {
        if (!writeHeader(source)) {
            finish();
            return;
        }
    } else if (source->codecpar->width != m_width || source->codecpar->height != m_height) {
        qCWarning(lcVideo) << "recording: picture size changed to" << source->codecpar->width
                           << "x" << source->codecpar->height << "; finishing"
                           << QString::fromStdString(m_path);
        finish();
        return;
    }
    m_waitingForKey = false;

    AVStream* out = m_output->streams[0];
    AVPacket* copy = av_packet_clone(packet);
    if (!copy)
        return;
    if (copy->dts == AV_NOPTS_VALUE)
        copy->dts = copy->pts;
    if (copy->pts == AV_NOPTS_VALUE)
        copy->pts = copy->dts;
    av_packet_rescale_ts(copy, source->time_base, out->time_base);
    if (copy->dts == AV_NOPTS_VALUE) {
        // No time stamp at all: one picture after the last.
        copy->dts = copy->pts = m_lastDts == INT64_MIN ? 0 : m_lastDts + std::max<int64_t>(1, m_lastDuration);
    }
    if (m_rebase) {
        // The file (or the continuation after a reconnection) starts right
        // after the last picture written.
        const int64_t next = m_lastDts == INT64_MIN ? 0 : m_lastDts + std::max<int64_t>(1, m_lastDuration);
        m_offset = next - copy->dts;
        m_rebase = false;
    }
    copy->dts += m_offset;
    copy->pts += m_offset;
    if (m_lastDts != INT64_MIN && copy->dts <= m_lastDts) {
        const int64_t shift = m_lastDts + 1 - copy->dts;
        copy->dts += shift;
        copy->pts += shift;
    }
    if (copy->pts < copy->dts)
        copy->pts = copy->dts;
    if (m_lastDts != INT64_MIN)
        m_lastDuration = copy->dts - m_lastDts;
    m_lastDts = copy->dts;
    copy->stream_index = 0;
    copy->pos = -1;

    const int rc = av_write_frame(m_output, copy);
    av_packet_free(&copy);
    if (rc < 0) {
        qCWarning(lcVideo) << "recording: write failed:" << errorText(rc) << "; finishing"
                           << QString::fromStdString(m_path);
        finish();
        return;
    }
    ++m_packets;
}

void Mp4Recorder::restartTimeline()
{
    m_waitingForKey = true;
    m_rebase = true;
}

void Mp4Recorder::finish()
{
    if (!m_output)
        return;
    bool removeFile = false;
    if (m_headerWritten && m_packets > 0) {
        const int rc = av_write_trailer(m_output);
        if (rc < 0)
            qCWarning(lcVideo) << "recording: cannot finalise" << QString::fromStdString(m_path)
                               << ":" << errorText(rc);
        else
            qCDebug(lcVideo) << "recording finished:" << QString::fromStdString(m_path)
                             << m_packets << "packets";
    } else {
        removeFile = true;
    }
    avio_closep(&m_output->pb);
    avformat_free_context(m_output);
    m_output = nullptr;
    if (removeFile) {
        // Nothing was received: an MP4 without a picture would not play.
        std::remove(m_path.c_str());
        qCDebug(lcVideo) << "recording ended before the first key frame; removed"
                         << QString::fromStdString(m_path);
    }
}
