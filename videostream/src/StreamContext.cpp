#include "StreamContext.h"

#include "FrameRing.h"
#include "PlayoutClock.h"
#include "PreEventRing.h"
#include "RecordWriter.h"
#include "RgbConverter.h"
#include "StreamPacket.h"
#include "StreamFailure.h"
#include "StreamOptions.h"
#include "StreamSizeReader.h"
#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// While the receive thread waits (between attempts, or for a picture's
// playout time) it looks this often for state changes to tell.
constexpr auto NewsInterval = std::chrono::milliseconds(100);
// The picture rate is measured over this much stream time before the stream
// counts as playing.
constexpr int64_t RateWindowUs = 1000000;

// While decoding is off, the receive thread keeps the newest group of
// pictures for a picture on demand: a ring of the shortest span it knows
// holds just that group. A group larger than the bound (minutes of a
// camera's stream) is not kept.
constexpr double NewestGroupSeconds = 1e-6;
constexpr long long NewestGroupBytes = 64LL << 20;

// What a stopped recording (or clip) is given to close its file before its
// writer is left to finish in the background: closing a file on a working
// disk. No call waits longer on a disk.
constexpr int CloseWaitMs = 1000;

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VantorRecordEnd recordEndFor(RecordWriter::End end)
{
    switch (end) {
    case RecordWriter::End::None: return VantorRecordEnd::None;
    case RecordWriter::End::SizeChanged: return VantorRecordEnd::PictureSizeChanged;
    case RecordWriter::End::WriteFailed: return VantorRecordEnd::WriteFailed;
    case RecordWriter::End::DiskTooSlow: return VantorRecordEnd::DiskTooSlow;
    case RecordWriter::End::NoKeyFrame: return VantorRecordEnd::NoKeyFrame;
    }
    return VantorRecordEnd::None;
}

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

} // namespace

struct StreamContext::Private
{
    Private(const std::string& location, void* userPointer, FrameCallback frameCallback,
            int caching, const std::shared_ptr<Vantor::Shared>& states)
        : url(location), user(userPointer), callback(frameCallback), networkCaching(caching),
          sharedHandle(states), shared(*states), clock(caching)
    {
    }

    // How one connection ended when it brought no picture.
    struct Failure
    {
        VantorStream state = VantorStream::Failed;
        std::string reason;
    };

    // A file the stream is copied into: the recording or the alarm clip.
    struct Track
    {
        explicit Track(Vantor::Shared::Track which) : kind(which) {}
        const Vantor::Shared::Track kind;
        std::unique_ptr<RecordWriter> writer; // under packetMutex
        int generation = 0;                   // under packetMutex
    };

    void run();
    // One connection: open, probe, read and decode until it ends. True when
    // at least one picture was delivered; otherwise `failure` says why not.
    bool runSession(Failure& failure);
    // Opens the stream's decoder; false (and `failure` says why) when it
    // cannot be.
    bool openDecoder(const AVCodec* codec, const AVStream* stream, Failure& failure);
    // A decoded picture: converted to RGB and presented.
    void deliver(AVFrame* frame, const AVStream* stream);
    // A picture received while decoding is off: its size from the stream's
    // parameter sets, presented without a picture.
    void tellUndecoded(const AVPacket* packet, AVStream* stream);
    // Waits for the picture's playout time, counts it, measures the rate,
    // tells Playing, and calls the frame callback with `rgb` (null while
    // decoding is off).
    void present(unsigned char* rgb, int width, int height, int64_t pts, const AVStream* stream,
                 int slot);
    // Traces a new picture size.
    void logSize(int width, int height);
    // Waits for `duration` unless the stream is being stopped; false then.
    // Tells the listener of changes meanwhile.
    bool pause(std::chrono::microseconds duration);
    void publishFailure(const Failure& failure, int retryInMs);
    // A received packet for the ring, the recording and the clip, if any,
    // and for the newest group when `keepNewest` (decoding is off).
    void takePacket(const AVPacket* packet, const AVStream* stream, int64_t arrivalNs,
                    bool keepNewest);
    // The stream starts anew: the ring's packets are of another session,
    // and the writers continue their files after their last picture.
    void restartTimelines();
    void tellNews()
    {
        if (shared.hasNews())
            shared.tellListener();
    }

    // Starts `track` into `path`, from the ring's oldest key frame when
    // `fromRing`; the writer of the earlier file is retired.
    // `choosePath`: the writer's thread chooses the path and creates the
    // file (`path` unused); the caller never touches the disk.
    bool startTrack(Track& track, const std::string& path, bool fromRing,
                    RecordWriter::PathChooser choosePath = RecordWriter::PathChooser());
    // False when the track had no file.
    bool stopTrack(Track& track);

    static int interrupted(void* opaque)
    {
        return static_cast<Private*>(opaque)->stopping.load(std::memory_order_relaxed) ? 1 : 0;
    }

    const std::string url;
    void* const user;
    const FrameCallback callback;
    const int networkCaching;
    const std::weak_ptr<Vantor::Shared> sharedHandle; // what writers hold on to
    Vantor::Shared& shared;

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> flowing{false};
    std::mutex pauseMutex;
    std::condition_variable pauseWake;

    // The ring and the writers are changed by the caller's thread and fed
    // by the receive thread.
    mutable std::mutex packetMutex;
    PreEventRing ring;
    PreEventRing newest; // while decoding is off: the newest group of pictures
    Track recording{Vantor::Shared::Track::Record};
    Track clip{Vantor::Shared::Track::Clip};
    std::shared_ptr<const StreamParameters> parameters; // of the packets taken last

    // Receive thread only.
    FrameRing frames;
    PlayoutClock clock;
    RgbConverter converter;
    std::unique_ptr<AVCodecContext, DecoderCloser> decoder; // null while decoding is off
    bool decoderWaitsForKey = false; // opened mid-stream: starts at a key frame
    StreamSizeReader sizeReader;
    int shownWidth = 0;  // the size of the pictures presented last
    int shownHeight = 0;
    int64_t delivered = 0;
    std::atomic<long long> decoded{0};
    bool everPlayed = false;     // a picture came since init
    bool playingTold = false;    // this connection's Playing state is out
    int64_t rateFirstWallUs = 0;     // this connection's first picture, receiver's clock
    int64_t rateLastUs = INT64_MIN;  // the last picture's time stamp
    int64_t ratePictures = 0;
    std::vector<int64_t> rateSteps;  // distances between time stamps
    double framesPerSecond = 0.0;
};

StreamContext::StreamContext(const std::string& url, void* user, FrameCallback callback,
                             int networkCaching, const std::shared_ptr<Vantor::Shared>& shared)
    : d(new Private(url, user, callback, networkCaching, shared))
{
    installFfmpegLog();
    d->ring.setLimits(shared->preEventSeconds(), shared->preEventBytes());
    d->newest.setLimits(NewestGroupSeconds, NewestGroupBytes);
}

StreamContext::~StreamContext()
{
    stop();
    // Both files get the same second to close, together.
    std::vector<std::unique_ptr<RecordWriter>> writers;
    {
        std::lock_guard<std::mutex> lock(d->packetMutex);
        for (Private::Track* track : {&d->recording, &d->clip}) {
            if (!track->writer)
                continue;
            const RecordWriter::End before = track->writer->stop();
            if (before == RecordWriter::End::None)
                d->shared.endTrack(track->kind, track->generation, VantorRecordEnd::None,
                                   std::string());
            writers.push_back(std::move(track->writer));
        }
    }
    d->shared.retire(std::move(writers), CloseWaitMs);
    // The frame ring, the scaler and the rest go with d, after the thread has ended.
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
    if (!d->shared.decoding())
        qCDebug(lcVideo) << "pictures are received without decoding";
    VantorStreamState connecting;
    connecting.state = VantorStream::Connecting;
    d->shared.setStream(connecting);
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

bool StreamContext::picturesFlowing() const
{
    return d->flowing.load();
}

long long StreamContext::picturesDecoded() const
{
    return d->decoded.load();
}

bool StreamContext::decodeNewestPicture(std::vector<unsigned char>& rgb, int& width,
                                        int& height) const
{
    std::vector<StreamPacket> group;
    {
        std::lock_guard<std::mutex> lock(d->packetMutex);
        if (!d->flowing)
            return false; // what is held is of a stream that is gone
        group = d->newest.hasKeyFrame() ? d->newest.newestGroup() : d->ring.newestGroup();
    }
    if (group.empty() || !group.front().isKey() || !group.front().parameters())
        return false;

    // A decoder of its own, with the receive thread's options, so the
    // picture is the one the receive thread would have delivered.
    const RecordSource& source = group.front().parameters()->source();
    const AVCodec* codec = avcodec_find_decoder(source.parameters->codec_id);
    std::unique_ptr<AVCodecContext, DecoderCloser> context(codec ? avcodec_alloc_context3(codec)
                                                                 : nullptr);
    if (!context || avcodec_parameters_to_context(context.get(), source.parameters) < 0)
        return false;
    context->pkt_timebase = source.timeBase;
    AVDictionary* options = toDictionary(decoderOptions());
    const int rc = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        qCDebug(lcVideo) << "newest picture: cannot open the decoder:" << errorText(rc);
        return false;
    }
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFreer> last(av_frame_alloc());
    if (!frame || !last)
        return false;
    bool got = false;
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            got = true;
        }
    };
    for (const StreamPacket& packet : group) {
        if (avcodec_send_packet(context.get(), packet.packet()) < 0)
            qCDebug(lcVideoFrames) << "newest picture: the decoder refused a packet";
        drain();
    }
    avcodec_send_packet(context.get(), nullptr); // what the decoder still holds
    drain();
    if (!got || last->width <= 0 || last->height <= 0)
        return false;
    std::vector<unsigned char> picture(size_t(last->width) * size_t(last->height)
                                       * RgbConverter::BytesPerPixel);
    RgbConverter converter;
    if (!converter.convert(last.get(), picture.data()))
        return false;
    rgb.swap(picture);
    width = last->width;
    height = last->height;
    return true;
}

bool StreamContext::startRecording(const std::string& path)
{
    return d->startTrack(d->recording, path, false);
}

void StreamContext::stopRecording()
{
    d->stopTrack(d->recording);
}

bool StreamContext::startClip(const std::string& path)
{
    return d->startTrack(d->clip, path, true);
}

bool StreamContext::startClip(RecordWriter::PathChooser choosePath)
{
    return d->startTrack(d->clip, std::string(), true, std::move(choosePath));
}

bool StreamContext::stopClip()
{
    return d->stopTrack(d->clip);
}

void StreamContext::setPreEventBuffer(double seconds, long long maxBytes)
{
    std::lock_guard<std::mutex> lock(d->packetMutex);
    d->ring.setLimits(seconds, maxBytes);
}

VantorPreEvent StreamContext::preEventBuffer() const
{
    std::lock_guard<std::mutex> lock(d->packetMutex);
    VantorPreEvent fill;
    fill.seconds = d->ring.seconds();
    fill.bytes = d->ring.bytes();
    fill.packets = d->ring.packets();
    return fill;
}

bool StreamContext::Private::startTrack(Track& track, const std::string& path, bool fromRing,
                                        RecordWriter::PathChooser choosePath)
{
    const char* what = track.kind == Vantor::Shared::Track::Clip ? "clip" : "recording";
    // A file still being written out must not be created anew under its
    // writer (a chosen path is one that is not there yet).
    if (!choosePath && !shared.waitClosed(path, CloseWaitMs)) {
        qCDebug(lcVideo).noquote() << what << "refused:" << QString::fromStdString(path)
                                   << "is still being written out";
        return false;
    }
    const int generation = shared.reserve(track.kind);
    auto next = std::make_unique<RecordWriter>();
    const Vantor::Shared::Track kind = track.kind;
    // Runs on the writer's thread (or the receive thread for an overflow).
    // The grabber may be gone by then, and another file may have started:
    // the generation tells.
    next->setObserver([weak = sharedHandle, kind, generation, path,
                       what](const RecordWriter::Event& event) {
        const std::shared_ptr<Vantor::Shared> states = weak.lock();
        switch (event.kind) {
        case RecordWriter::Event::Kind::Ended:
            qCWarning(lcVideo).noquote() << what << "ended by itself:"
                                         << QString::fromStdString(event.text) << "-"
                                         << QString::fromStdString(path);
            if (states)
                states->endTrack(kind, generation, recordEndFor(event.end), event.text);
            break;
        case RecordWriter::Event::Kind::CloseFailed:
            qCWarning(lcVideo).noquote() << what << "could not be written out to its end:"
                                         << QString::fromStdString(event.text) << "-"
                                         << QString::fromStdString(path);
            if (states)
                states->endTrack(kind, generation, VantorRecordEnd::WriteFailed, event.text);
            break;
        case RecordWriter::Event::Kind::Anchored:
            if (states)
                states->setAnchor(kind, generation, event.anchorArrivalNs, event.anchorSeconds);
            break;
        case RecordWriter::Event::Kind::Opened:
            if (states)
                states->openedTrack(kind, generation, event.text);
            break;
        case RecordWriter::Event::Kind::OpenFailed:
            qCDebug(lcVideo).noquote() << what << "not created:" << QString::fromStdString(event.text);
            if (states)
                states->endTrack(kind, generation, VantorRecordEnd::WriteFailed, event.text);
            break;
        }
    });
    const bool chosen = static_cast<bool>(choosePath);
    if (chosen) {
        // The writer tells of its file at once: the track must be this one first.
        shared.startTrack(track.kind, generation, std::string(), 0, 0.0);
        if (!next->openLater(std::move(choosePath))) {
            shared.endTrack(track.kind, generation, VantorRecordEnd::WriteFailed, next->openError());
            return false;
        }
    } else if (!next->open(path)) {
        return false;
    }

    std::unique_ptr<RecordWriter> previous;
    {
        std::lock_guard<std::mutex> lock(packetMutex);
        long long anchorNs = 0;
        double anchorSeconds = 0.0;
        {
            std::vector<StreamPacket> before;
            // A ring without a key frame (smaller than a group of pictures,
            // or just emptied by a reconnection) has nothing a file could
            // begin with: the clip starts live at the next key frame, as
            // with the ring off, rather than not at all.
            if (fromRing && ring.enabled() && !ring.hasKeyFrame()) {
                qCDebug(lcVideo) << what << "starts at the next key frame: no key frame in the pre-event ring";
            } else if (fromRing && ring.enabled()) {
                before = ring.contents();
                const AVPacket* key = before.front().packet();
                anchorNs = before.front().arrivalNs();
                if (key->pts != AV_NOPTS_VALUE && key->dts != AV_NOPTS_VALUE && key->pts > key->dts)
                    anchorSeconds = double(key->pts - key->dts)
                                    * av_q2d(before.front().parameters()->source().timeBase);
                qCDebug(lcVideo) << what << "starts with" << before.size() << "packets,"
                                 << ring.seconds() << "s from the pre-event ring";
            }
            // The new file is the track's before its writer can tell anything.
            if (!chosen)
                shared.startTrack(track.kind, generation, path, anchorNs, anchorSeconds);
            else if (anchorNs != 0)
                shared.setAnchor(track.kind, generation, anchorNs, anchorSeconds);
            next->preload(before);
            previous.swap(track.writer);
            track.writer = std::move(next);
            track.generation = generation;
        }
    }
    if (previous) {
        std::vector<std::unique_ptr<RecordWriter>> writers;
        writers.push_back(std::move(previous));
        shared.retire(std::move(writers), CloseWaitMs);
    }
    return true;
}

bool StreamContext::Private::stopTrack(Track& track)
{
    std::unique_ptr<RecordWriter> previous;
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(packetMutex);
        previous.swap(track.writer);
        generation = track.generation;
    }
    if (!previous)
        return false;
    // The stop and an end by the writer itself are decided under the
    // writer's lock: an end that came first is what happened to the file,
    // and the state keeps it.
    const RecordWriter::End before = previous->stop();
    if (before == RecordWriter::End::None)
        shared.endTrack(track.kind, generation, VantorRecordEnd::None, std::string());
    else
        shared.endTrack(track.kind, generation, recordEndFor(before), previous->endText());
    RecordWriter* const writer = previous.get();
    const long long bytes = writer->bytesWritten();
    const double seconds = writer->secondsWritten();
    shared.setFigures(track.kind, generation, bytes, seconds, 0);
    std::vector<std::unique_ptr<RecordWriter>> writers;
    writers.push_back(std::move(previous));
    // A file that ended by itself is nobody's to wait for: its writer
    // writes out what it holds (a disk too slow may take a while) on its own.
    shared.retire(std::move(writers), before == RecordWriter::End::None ? CloseWaitMs : 0);
    return true;
}

void StreamContext::Private::publishFailure(const Failure& failure, int retryInMs)
{
    VantorStreamState state;
    // Once the stream has played, a failure to get it back is the stream
    // being lost, whatever the attempt ran into; only a refused login stands
    // on its own, since it ends the retries.
    state.state = everPlayed && failure.state != VantorStream::Unauthorized ? VantorStream::Lost
                                                                              : failure.state;
    state.retryInMs = retryInMs;
    Vantor::Shared::copyText(state.reason, sizeof state.reason, failure.reason);
    shared.setStream(state);
    shared.tellListener();
}

void StreamContext::Private::run()
{
    tellNews();
    int failures = 0;
    while (!stopping) {
        Failure failure;
        if (runSession(failure))
            failures = 0; // pictures flowed: the next pause is the shortest again
        if (stopping)
            break;
        if (failures == 0 && everPlayed && failure.reason.empty())
            failure.reason = "stream ended";
        ++failures;
        if (failure.state == VantorStream::Unauthorized) {
            // The login is wrong; trying it again would only lock the
            // account. The operator fixes it and calls init again.
            publishFailure(failure, -1);
            qCDebug(lcVideo) << "login refused; not trying again until the next init";
            while (pause(std::chrono::seconds(3600))) {
            }
            break;
        }
        const int retryMs = retryPauseMs(failures);
        publishFailure(failure, retryMs);
        qCDebug(lcVideo) << "stream ended; connecting again in" << retryMs << "ms";
        if (!pause(std::chrono::milliseconds(retryMs)))
            break;
    }
}

bool StreamContext::Private::pause(std::chrono::microseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(pauseMutex);
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return !stopping;
            const auto step = std::min<std::chrono::steady_clock::duration>(until - now, NewsInterval);
            if (pauseWake.wait_for(lock, step, [this] { return stopping.load(); }))
                return false;
        }
        tellNews();
    }
}

void StreamContext::Private::takePacket(const AVPacket* packet, const AVStream* stream,
                                        int64_t arrivalNs, bool keepNewest)
{
    std::lock_guard<std::mutex> lock(packetMutex);
    if (!keepNewest)
        newest.clear();
    if (!ring.enabled() && !recording.writer && !clip.writer && !keepNewest)
        return; // nothing keeps packets: no cost
    if (!parameters || !parameters->matches(stream)) {
        parameters = StreamParameters::of(stream);
        if (!parameters)
            return; // out of memory: this packet is lost, the next may do
    }
    const StreamPacket taken(packet, parameters, arrivalNs);
    ring.push(taken);
    if (keepNewest)
        newest.push(taken);
    for (Track* track : {&recording, &clip}) {
        if (track->writer && track->writer->push(taken))
            shared.setFigures(track->kind, track->generation, track->writer->bytesWritten(),
                              track->writer->secondsWritten(), track->writer->queuedPackets());
        // When the writer gave up, it has said why.
    }
}

void StreamContext::Private::restartTimelines()
{
    std::lock_guard<std::mutex> lock(packetMutex);
    ring.clear();
    newest.clear();
    parameters.reset();
    for (Track* track : {&recording, &clip})
        if (track->writer)
            track->writer->restartTimeline();
}

bool StreamContext::Private::runSession(Failure& failure)
{
    playingTold = false;
    rateFirstWallUs = 0;
    rateLastUs = INT64_MIN;
    ratePictures = 0;
    const QString where = QString::fromStdString(redactedLocation(url));
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        failure.reason = "out of memory";
        return false;
    }
    raw->interrupt_callback.callback = &Private::interrupted;
    raw->interrupt_callback.opaque = this;
    AVDictionary* options = toDictionary(demuxerOptions(networkCaching));
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        if (!stopping)
            qCDebug(lcVideo).noquote() << "cannot open" << where << ":" << errorText(rc);
        failure.state = streamStateForError(rc);
        failure.reason = errorText(rc).toStdString();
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
            failure.state = streamStateForError(rc);
            failure.reason = errorText(rc).toStdString();
            return false;
        }
    }
    const AVCodec* codec = nullptr;
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoIndex < 0 || !codec) {
        qCDebug(lcVideo).noquote() << "no decodable video stream in" << where << ":"
                                   << errorText(videoIndex);
        failure.state = VantorStream::NotFound;
        failure.reason = "no decodable video stream";
        return false;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != videoIndex)
            input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = input->streams[videoIndex];

    // While decoding is off the decoder is not even opened; it opens when
    // decoding is switched on.
    decoder.reset();
    decoderWaitsForKey = false;
    sizeReader.reset(); // a camera back at another size names it in its new description
    if (shared.decoding() && !openDecoder(codec, stream, failure))
        return false;
    qCDebug(lcVideo).noquote() << "connected to" << where << ":" << codec->name << "video";

    restartTimelines();
    clock.reset();

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        failure.reason = "out of memory";
        return false;
    }
    const int64_t before = delivered;
    struct FlowEnds
    {
        std::atomic<bool>& flowing;
        ~FlowEnds() { flowing = false; }
    } flowEnds{flowing};
    while (!stopping) {
        rc = av_read_frame(input.get(), packet.get());
        const int64_t arrivalNs = steadyNowNs();
        if (rc < 0) {
            if (!stopping)
                qCDebug(lcVideo).noquote() << "stream from" << where << "ended:" << errorText(rc);
            failure.state = streamStateForError(rc);
            failure.reason = errorText(rc).toStdString();
            break;
        }
        if (packet->stream_index != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        // Decoding is switched at a picture: off at once (the decoder goes),
        // on at the next key frame, the first picture a new decoder can
        // begin with.
        const bool decode = shared.decoding();
        if (!decode && decoder) {
            decoder.reset();
            qCDebug(lcVideo) << "decoding off: pictures are received without decoding";
        } else if (decode && !decoder) {
            if (!openDecoder(codec, stream, failure))
                break;
            decoderWaitsForKey = true;
            qCDebug(lcVideo) << "decoding on from the next key frame";
        }
        if (decoder && decoderWaitsForKey && (packet->flags & AV_PKT_FLAG_KEY))
            decoderWaitsForKey = false;
        if (decoder && !decoderWaitsForKey) {
            rc = avcodec_send_packet(decoder.get(), packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                qCDebug(lcVideoFrames) << "decoder refused a packet:" << errorText(rc);
            while (!stopping && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                ++decoded;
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
        } else {
            tellUndecoded(packet.get(), stream);
        }
        takePacket(packet.get(), stream, arrivalNs, !decode);
        av_packet_unref(packet.get());
        tellNews();
    }
    decoder.reset();
    return delivered > before;
}

bool StreamContext::Private::openDecoder(const AVCodec* codec, const AVStream* stream,
                                         Failure& failure)
{
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        decoder.reset();
        failure.reason = "cannot set up the decoder";
        return false;
    }
    decoder->pkt_timebase = stream->time_base;
    AVDictionary* codecOptions = toDictionary(decoderOptions());
    const int rc = avcodec_open2(decoder.get(), codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (rc < 0) {
        qCDebug(lcVideo) << "cannot open the" << codec->name << "decoder:" << errorText(rc);
        failure.reason = errorText(rc).toStdString();
        decoder.reset();
        return false;
    }
    return true;
}

void StreamContext::Private::tellUndecoded(const AVPacket* packet, AVStream* stream)
{
    // The stream's size comes from its parameter sets, as it does from the
    // decoder while decoding: for the Playing state, the MP4 header and the
    // end of a recording at a new size.
    AVCodecParameters* parameters = stream->codecpar;
    if (sizeReader.read(packet, parameters)
        && (parameters->width != sizeReader.width() || parameters->height != sizeReader.height())) {
        parameters->width = sizeReader.width();
        parameters->height = sizeReader.height();
    }
    if (parameters->width <= 0 || parameters->height <= 0)
        return; // before the first parameter sets: no picture to tell of yet
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    present(nullptr, parameters->width, parameters->height, pts, stream, -1);
}

void StreamContext::Private::deliver(AVFrame* frame, const AVStream* stream)
{
    // The decoder has already cropped the picture to its display size.
    const int width = frame->width;
    const int height = frame->height;
    unsigned char* target = frames.next(width, height);
    if (!target) {
        qCDebug(lcVideoFrames) << "no buffer for a picture of" << width << "x" << height;
        return;
    }
    if (!converter.convert(frame, target))
        return;
    present(target, width, height, frame->best_effort_timestamp, stream, frames.current());
}

void StreamContext::Private::present(unsigned char* rgb, int width, int height, int64_t pts,
                                     const AVStream* stream, int slot)
{
    if (width != shownWidth || height != shownHeight)
        logSize(width, height);
    shownWidth = width;
    shownHeight = height;
    if (pts != AV_NOPTS_VALUE) {
        const int64_t ptsUs = av_rescale_q(pts, stream->time_base, AVRational{1, 1000000});
        const int64_t wait = clock.waitUs(ptsUs, av_gettime_relative());
        if (wait > 0 && !pause(std::chrono::microseconds(wait)))
            return;
    }
    ++delivered;
    everPlayed = true;
    flowing = true;
    // The stream plays once its rate is known, measured over its first
    // second: the median distance between the pictures' own time stamps (the
    // camera's clock, so network jitter does not show, and the one jump of
    // the RTP clock when the sender's first report maps it to wall time
    // does not count), or the receiver's clock when pictures carry no time.
    const int64_t nowUs = av_gettime_relative();
    const int64_t streamUs = pts != AV_NOPTS_VALUE
                                 ? av_rescale_q(pts, stream->time_base, AVRational{1, 1000000})
                                 : INT64_MIN;
    if (!playingTold) {
        if (rateFirstWallUs == 0) {
            rateFirstWallUs = nowUs;
            ratePictures = 0;
            rateSteps.clear();
        } else if (streamUs != INT64_MIN && rateLastUs != INT64_MIN && streamUs > rateLastUs
                   && streamUs - rateLastUs < RateWindowUs) {
            rateSteps.push_back(streamUs - rateLastUs);
        }
        rateLastUs = streamUs;
        ++ratePictures;
        const int64_t elapsed = nowUs - rateFirstWallUs;
        if (elapsed >= RateWindowUs) {
            if (rateSteps.size() >= size_t(ratePictures / 2) && !rateSteps.empty()) {
                std::nth_element(rateSteps.begin(), rateSteps.begin() + rateSteps.size() / 2,
                                 rateSteps.end());
                framesPerSecond = 1e6 / double(rateSteps[rateSteps.size() / 2]);
            } else {
                framesPerSecond = double(ratePictures - 1) * 1e6 / double(elapsed);
            }
            playingTold = true;
        }
    }
    if (playingTold) {
        VantorStreamState playing;
        playing.state = VantorStream::Playing;
        playing.width = width;
        playing.height = height;
        playing.framesPerSecond = framesPerSecond;
        playing.retryInMs = -1;
        shared.setStream(playing); // told when it is news: a start or a new size
        tellNews();
    }
    if (rgb)
        qCDebug(lcVideoFrames) << "picture" << delivered << "slot" << slot << width << "x"
                               << height << "pts" << pts;
    else
        qCDebug(lcVideoFrames) << "picture" << delivered << "not decoded" << width << "x"
                               << height << "pts" << pts;
    if (callback)
        callback(user, rgb, width, height);
}

void StreamContext::Private::logSize(int width, int height)
{
    if (shownWidth > 0)
        qCDebug(lcVideo) << "picture size" << shownWidth << "x" << shownHeight << "->" << width
                         << "x" << height;
    else
        qCDebug(lcVideo) << "picture size" << width << "x" << height;
}
