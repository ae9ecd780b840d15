#include "Mp4Recorder.h"

#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cstdio>

#include <sys/stat.h>

namespace {

constexpr const char* ContainerFormat = "mp4";

// Fragmented MP4: an empty index up front and a fragment at every key frame
// and at least every second, each written through to the file at once, so a
// file cut short by a crash or a power cut plays up to its last fragment.
// Fragments relative to their own start ("default_base_moof") are what
// browsers and most players expect.
constexpr const char* FragmentFlags = "frag_keyframe+empty_moov+default_base_moof";
constexpr const char* FragmentMicroseconds = "1000000";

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
        m_openError = errorText(rc).toStdString();
        qCDebug(lcVideo) << "recording: cannot create" << QString::fromStdString(path) << ":"
                         << errorText(rc);
        avformat_free_context(output);
        return false;
    }
    m_openError.clear();
    m_output = output;
    m_path = path;
    m_headerWritten = false;
    m_waitingForKey = true;
    m_width = m_height = 0;
    m_packets = 0;
    m_bytes = 0;
    m_offset = 0;
    m_firstDts = INT64_MIN;
    m_lastDts = INT64_MIN;
    m_lastDuration = 0;
    m_rebase = true;
    m_waitFirstUs = INT64_MIN;
    m_anchorArrivalNs = 0;
    m_anchorSeconds = 0.0;
    m_anchorSerial = 0;
    m_end = End::None;
    m_endText.clear();
    qCDebug(lcVideo) << "recording into" << QString::fromStdString(path);
    return true;
}

bool Mp4Recorder::writeHeader(const RecordSource& source)
{
    AVStream* stream = avformat_new_stream(m_output, nullptr);
    if (!stream)
        return false;
    int rc = avcodec_parameters_copy(stream->codecpar, source.parameters);
    if (rc < 0)
        return false;
    // The RTP payload tag means nothing in MP4; let the muxer pick "avc1".
    stream->codecpar->codec_tag = 0;
    stream->time_base = source.timeBase;
    stream->avg_frame_rate = source.averageRate;
    stream->r_frame_rate = source.realRate;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", FragmentFlags, 0);
    av_dict_set(&options, "frag_duration", FragmentMicroseconds, 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    rc = avformat_write_header(m_output, &options);
    av_dict_free(&options);
    if (rc < 0) {
        qCWarning(lcVideo) << "recording: cannot start" << QString::fromStdString(m_path) << ":"
                           << errorText(rc);
        if (m_output->pb && m_output->pb->error < 0)
            m_endText = errorText(m_output->pb->error).toStdString();
        else
            m_endText = errorText(rc).toStdString();
        m_end = End::WriteFailed;
        return false;
    }
    m_width = source.parameters->width;
    m_height = source.parameters->height;
    m_headerWritten = true;
    return true;
}

void Mp4Recorder::endBy(End reason, const std::string& text)
{
    m_end = reason;
    m_endText = text;
    if (m_endObserver)
        m_endObserver();
    finish();
}

double Mp4Recorder::secondsWritten() const
{
    if (!m_output || !m_headerWritten || m_firstDts == INT64_MIN)
        return 0.0;
    const AVRational base = m_output->streams[0]->time_base;
    return double(m_lastDts + std::max<int64_t>(0, m_lastDuration) - m_firstDts) * av_q2d(base);
}

void Mp4Recorder::write(const AVPacket* packet, const AVStream* source, int64_t arrivalNs)
{
    RecordSource described;
    described.parameters = source->codecpar;
    described.timeBase = source->time_base;
    described.averageRate = source->avg_frame_rate;
    described.realRate = source->r_frame_rate;
    write(packet, described, arrivalNs);
}

void Mp4Recorder::write(const AVPacket* packet, const RecordSource& source, int64_t arrivalNs)
{
    if (!m_output)
        return;
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    if (m_waitingForKey && !key) {
        // A camera whose key frames never come would leave an empty file
        // waiting for ever: give up after a while of stream time.
        const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (stamp != AV_NOPTS_VALUE) {
            const int64_t us = av_rescale_q(stamp, source.timeBase, AVRational{1, 1000000});
            if (m_waitFirstUs == INT64_MIN || us < m_waitFirstUs)
                m_waitFirstUs = us;
            else if (us - m_waitFirstUs >= int64_t(NoKeyFrameSeconds) * 1000000) {
                qCWarning(lcVideo) << "recording: no key frame in" << NoKeyFrameSeconds
                                   << "s; finishing" << QString::fromStdString(m_path);
                endBy(End::NoKeyFrame, "no key frame arrived");
            }
        }
        return;
    }
    if (!carriesPicture(packet, source.parameters->codec_id))
        return;
    if (!m_headerWritten) {
        if (!writeHeader(source)) {
            const std::string text = m_endText;
            endBy(End::WriteFailed, text);
            return;
        }
    } else if (source.parameters->width != m_width || source.parameters->height != m_height) {
        qCWarning(lcVideo) << "recording: picture size changed to" << source.parameters->width
                           << "x" << source.parameters->height << "; finishing"
                           << QString::fromStdString(m_path);
        endBy(End::SizeChanged, "picture size changed");
        return;
    }
    m_waitingForKey = false;
    m_waitFirstUs = INT64_MIN;

    AVStream* out = m_output->streams[0];
    AVPacket* copy = av_packet_clone(packet);
    if (!copy)
        return;
    if (copy->dts == AV_NOPTS_VALUE)
        copy->dts = copy->pts;
    if (copy->pts == AV_NOPTS_VALUE)
        copy->pts = copy->dts;
    av_packet_rescale_ts(copy, source.timeBase, out->time_base);
    if (copy->dts == AV_NOPTS_VALUE) {
        // No time stamp at all: one picture after the last.
        copy->dts = copy->pts = m_lastDts == INT64_MIN ? 0 : m_lastDts + std::max<int64_t>(1, m_lastDuration);
    }
    bool anchorHere = false;
    if (m_rebase) {
        // The file (or the continuation after a reconnection) starts right
        // after the last picture written.
        const int64_t next = m_lastDts == INT64_MIN ? 0 : m_lastDts + std::max<int64_t>(1, m_lastDuration);
        m_offset = next - copy->dts;
        m_rebase = false;
        anchorHere = true;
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
    if (anchorHere && arrivalNs > 0) {
        m_anchorArrivalNs = arrivalNs;
        m_anchorSeconds = double(copy->pts) * av_q2d(out->time_base);
        ++m_anchorSerial;
    }
    if (m_lastDts != INT64_MIN)
        m_lastDuration = copy->dts - m_lastDts;
    m_lastDts = copy->dts;
    if (m_firstDts == INT64_MIN)
        m_firstDts = copy->dts;
    copy->stream_index = 0;
    copy->pos = -1;

    int rc = av_write_frame(m_output, copy);
    av_packet_free(&copy);
    // The muxer may keep a failed write of a finished fragment to itself:
    // the I/O context remembers it.
    if (rc >= 0 && m_output->pb->error < 0)
        rc = m_output->pb->error;
    if (rc < 0) {
        qCWarning(lcVideo) << "recording: write failed:" << errorText(rc) << "; finishing"
                           << QString::fromStdString(m_path);
        ++m_packets; // the file has its earlier fragments: keep it
        endBy(End::WriteFailed, errorText(rc).toStdString());
        return;
    }
    ++m_packets;
    m_bytes = avio_tell(m_output->pb);
}

void Mp4Recorder::restartTimeline()
{
    m_waitingForKey = true;
    m_rebase = true;
    m_waitFirstUs = INT64_MIN;
}

void Mp4Recorder::finish()
{
    if (!m_output)
        return;
    bool removeFile = false;
    if (m_headerWritten && m_packets > 0) {
        const int rc = av_write_trailer(m_output);
        if (m_output->pb)
            m_bytes = avio_tell(m_output->pb);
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
        // Only a plain file is ours to remove, never a device or a pipe.
        struct stat info;
        if (::stat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            std::remove(m_path.c_str());
            qCDebug(lcVideo) << "recording ended before its first picture; removed"
                             << QString::fromStdString(m_path);
        } else {
            qCDebug(lcVideo) << "recording ended before its first picture:"
                             << QString::fromStdString(m_path);
        }
    }
}
