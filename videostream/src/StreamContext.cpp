#include "StreamContext.h"

#include "FrameRing.h"
#include "Mp4Recorder.h"
#include "PlayoutClock.h"
#include "StreamOptions.h"
#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Pause between connection attempts after the stream failed or broke off.
constexpr auto RetryPause = std::chrono::milliseconds(1000);

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg's own warnings and errors go to the video category instead of stderr.
void forwardFfmpegLog(void* object, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !lcVideo().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty())
        qCDebug(lcVideo).noquote() << "ffmpeg:" << text;
}

void installFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forwardFfmpegLog); });
}

AVDictionary* toDictionary(const OptionList& options)
{
    AVDictionary* dictionary = nullptr;
    for (const auto& option : options)
        av_dict_set(&dictionary, option.first.c_str(), option.second.c_str(), 0);
    return dictionary;
}

// True when the session description already names the video codec and its
// parameter sets, so decoding and recording can start at once; the picture
// size then comes from the first decoded picture.
bool describedEnough(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && parameters->codec_id != AV_CODEC_ID_NONE
            && parameters->extradata_size > 0)
            return true;
    }
    return false;
}

struct InputCloser
{
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct DecoderCloser
{
    void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct PacketFreer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer
{
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

} // namespace

struct StreamContext::Private
{
    Private(const std::string& location, void* userPointer, FrameCallback frameCallback,
            int caching)
        : url(location), user(userPointer), callback(frameCallback), networkCaching(caching),
          clock(caching)
    {
    }

    void run();
    // One connection: open, probe, read and decode until it ends. True when
    // at least one picture was delivered.
    bool runSession();
    void deliver(AVFrame* frame, const AVStream* stream);
    // Waits for `duration` unless the stream is being stopped; false then.
    bool pause(std::chrono::microseconds duration);

    static int interrupted(void* opaque)
    {
        return static_cast<Private*>(opaque)->stopping.load(std::memory_order_relaxed) ? 1 : 0;
    }

    const std::string url;
    void* const user;
    const FrameCallback callback;
    const int networkCaching;

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex pauseMutex;
    std::condition_variable pauseWake;

    // The recorder is swapped by the caller's thread and fed by the receive thread.
    std::mutex recorderMutex;
    std::unique_ptr<Mp4Recorder> recorder;

    // Receive thread only.
    FrameRing ring;
    PlayoutClock clock;
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    int64_t delivered = 0;
};

StreamContext::StreamContext(const std::string& url, void* user, FrameCallback callback,
                             int networkCaching)
    : d(new Private(url, user, callback, networkCaching))
{
    installFfmpegLog();
}

StreamContext::~StreamContext()
{
    stop();
    stopRecording();
    // The ring, the scaler and the rest go with d, after the thread has ended.
}

bool StreamContext::start()
{
    if (d->thread.joinable())
        return true;
    qCDebug(lcVideo).noquote() << "opening" << QString::fromStdString(redactedLocation(d->url));
    for (const auto& option : demuxerOptions(d->networkCaching))
        qCDebug(lcVideo).noquote() << "option"
                                   << QString::fromStdString(option.first + "=" + option.second);
    for (const auto& option : decoderOptions())
        qCDebug(lcVideo).noquote() << "decoder option"
                                   << QString::fromStdString(option.first + "=" + option.second);
    qCDebug(lcVideo) << "session kept alive while reading; audio ignored; playout delay"
                     << std::max(0, d->networkCaching) << "ms";
    try {
        d->thread = std::thread([this] { d->run(); });
    } catch (const std::system_error& error) {
        qCWarning(lcVideo) << "cannot start the receive thread:" << error.what();
        return false;
    }
    return true;
}

void StreamContext::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(d->pauseMutex);
        d->stopping = true;
    }
    d->pauseWake.notify_all();
    d->thread.join();
    qCDebug(lcVideo) << "stream stopped after" << d->delivered << "pictures";
}

bool StreamContext::startRecording(const std::string& path)
{
    auto next = std::make_unique<Mp4Recorder>();
    if (!next->open(path))
        return false;
    {
        std::lock_guard<std::mutex> lock(d->recorderMutex);
        d->recorder.swap(next);
    }
    if (next)
        next->finish();
    return true;
}

void StreamContext::stopRecording()
{
    std::unique_ptr<Mp4Recorder> previous;
    {
        std::lock_guard<std::mutex> lock(d->recorderMutex);
        previous.swap(d->recorder);
    }
    if (previous)
        previous->finish();
}

void StreamContext::Private::run()
{
    while (!stopping) {
        runSession();
        if (stopping)
            break;
        qCDebug(lcVideo) << "stream ended; connecting again in"
                         << int(RetryPause.count()) << "ms";
        if (!pause(RetryPause))
            break;
    }
}

bool StreamContext::Private::pause(std::chrono::microseconds duration)
{
    std::unique_lock<std::mutex> lock(pauseMutex);
    return !pauseWake.wait_for(lock, duration, [this] { return stopping.load(); });
}

bool StreamContext::Private::runSession()
{
    const QString where = QString::fromStdString(redactedLocation(url));
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return false;
    raw->interrupt_callback.callback = &Private::interrupted;
    raw->interrupt_callback.opaque = this;
    AVDictionary* options = toDictionary(demuxerOptions(networkCaching));
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        if (!stopping)
            qCDebug(lcVideo).noquote() << "cannot open" << where << ":" << errorText(rc);
        return false;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);

    // The session description usually carries the picture size and the
    // parameter sets; probing the stream itself costs up to a second.
    if (!describedEnough(input.get())) {
        rc = avformat_find_stream_info(input.get(), nullptr);
        if (rc < 0) {
            if (!stopping)
                qCDebug(lcVideo).noquote() << "no stream information from" << where << ":"
                                           << errorText(rc);
            return false;
        }
    }
    const AVCodec* codec = nullptr;
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoIndex < 0 || !codec) {
        qCDebug(lcVideo).noquote() << "no decodable video stream in" << where << ":"
                                   << errorText(videoIndex);
        return false;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != videoIndex)
            input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = input->streams[videoIndex];

    std::unique_ptr<AVCodecContext, DecoderCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return false;
    decoder->pkt_timebase = stream->time_base;
    AVDictionary* codecOptions = toDictionary(decoderOptions());
    rc = avcodec_open2(decoder.get(), codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (rc < 0) {
        qCDebug(lcVideo) << "cannot open the" << codec->name << "decoder:" << errorText(rc);
        return false;
    }
    qCDebug(lcVideo).noquote() << "connected to" << where << ":" << codec->name << "video";

    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        if (recorder)
            recorder->restartTimeline();
    }
    clock.reset();

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    const int64_t before = delivered;
    while (!stopping) {
        rc = av_read_frame(input.get(), packet.get());
        if (rc < 0) {
            if (!stopping)
                qCDebug(lcVideo).noquote() << "stream from" << where << "ended:" << errorText(rc);
            break;
        }
        if (packet->stream_index != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        rc = avcodec_send_packet(decoder.get(), packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN))
            qCDebug(lcVideoFrames) << "decoder refused a packet:" << errorText(rc);
        while (!stopping && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            deliver(frame.get(), stream);
            av_frame_unref(frame.get());
        }
        // The stream learns its size from the decoder (without probing it has
        // none, and a camera may change it mid-stream): the MP4 header needs
        // it, and the recording must end when it changes.
        if (decoder->width > 0 && decoder->height > 0
            && (stream->codecpar->width != decoder->width
                || stream->codecpar->height != decoder->height)) {
            stream->codecpar->width = decoder->width;
            stream->codecpar->height = decoder->height;
            stream->codecpar->format = decoder->pix_fmt;
        }
        {
            std::lock_guard<std::mutex> lock(recorderMutex);
            if (recorder)
                recorder->write(packet.get(), stream);
        }
        av_packet_unref(packet.get());
    }
    return delivered > before;
}

void StreamContext::Private::deliver(AVFrame* frame, const AVStream* stream)
{
    // The decoder has already cropped the picture to its display size.
    const int width = frame->width;
    const int height = frame->height;
    if (width != ring.width() || height != ring.height()) {
        if (ring.width() > 0)
            qCDebug(lcVideo) << "picture size" << ring.width() << "x" << ring.height() << "->"
                             << width << "x" << height;
        else
            qCDebug(lcVideo) << "picture size" << width << "x" << height;
    }
    unsigned char* target = ring.next(width, height);
    if (!target) {
        qCDebug(lcVideoFrames) << "no buffer for a picture of" << width << "x" << height;
        return;
    }
    scaler.reset(sws_getCachedContext(scaler.release(), width, height,
                                      AVPixelFormat(frame->format), width, height,
                                      AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) {
        qCDebug(lcVideo) << "no converter from pixel format" << frame->format << "to RGB";
        return;
    }
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {width * FrameRing::BytesPerPixel, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);

    const int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        const int64_t ptsUs = av_rescale_q(pts, stream->time_base, AVRational{1, 1000000});
        const int64_t wait = clock.waitUs(ptsUs, av_gettime_relative());
        if (wait > 0 && !pause(std::chrono::microseconds(wait)))
            return;
    }
    ++delivered;
    qCDebug(lcVideoFrames) << "picture" << delivered << "slot" << ring.current() << width << "x"
                           << height << "pts" << pts;
    if (callback)
        callback(user, target, width, height);
}
