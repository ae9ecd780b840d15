#include "RecordWriter.h"

#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstring>
#include <system_error>

struct RecordWriter::Parameters
{
    Parameters() : parameters(avcodec_parameters_alloc()) {}
    ~Parameters() { avcodec_parameters_free(&parameters); }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    // True when `source` still has these parameters (what the file's header
    // and its size check read).
    bool matches(const AVStream* source) const
    {
        const AVCodecParameters* other = source->codecpar;
        return parameters->codec_id == other->codec_id && parameters->width == other->width
               && parameters->height == other->height
               && parameters->extradata_size == other->extradata_size
               && (other->extradata_size == 0
                   || std::memcmp(parameters->extradata, other->extradata,
                                  size_t(other->extradata_size)) == 0)
               && av_cmp_q(source_.timeBase, source->time_base) == 0;
    }

    AVCodecParameters* parameters;
    RecordSource source_;
};

struct RecordWriter::Item
{
    AVPacket* packet = nullptr;   // owned; null: the timeline restarts here
    std::shared_ptr<Parameters> parameters;
};

RecordWriter::RecordWriter() : m_limits(Limits()) {}

RecordWriter::RecordWriter(Limits limits) : m_limits(limits) {}

RecordWriter::~RecordWriter()
{
    finish();
}

bool RecordWriter::open(const std::string& path)
{
    if (m_thread.joinable())
        return false;
    if (!m_recorder.open(path)) {
        m_openError = m_recorder.openError();
        return false;
    }
    m_path = path;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        qCWarning(lcVideo) << "recording: cannot start the writer thread:" << error.what();
        m_openError = error.what();
        m_recorder.finish();
        return false;
    }
    return true;
}

bool RecordWriter::push(const AVPacket* packet, const AVStream* source)
{
    if (!m_thread.joinable() || m_ended.load())
        return false;
    if (!m_parameters || !m_parameters->matches(source)) {
        auto next = std::make_shared<Parameters>();
        if (!next->parameters || avcodec_parameters_copy(next->parameters, source->codecpar) < 0)
            return true; // out of memory: this packet is lost, the next may do
        next->source_.parameters = next->parameters;
        next->source_.timeBase = source->time_base;
        next->source_.averageRate = source->avg_frame_rate;
        next->source_.realRate = source->r_frame_rate;
        m_parameters = std::move(next);
    }
    AVPacket* copy = av_packet_clone(packet);
    if (!copy)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_end != End::None || m_closing) {
            av_packet_free(&copy);
            return false;
        }
        const size_t bytes = size_t(std::max(0, copy->size));
        if (int(m_queue.size()) >= m_limits.packets || m_queuedBytes + bytes > m_limits.bytes) {
            // The writer has fallen behind by the whole queue: the disk
            // cannot keep up. Drop what waits and let the writer close.
            qCWarning(lcVideo) << "recording: writer" << m_queue.size() << "packets,"
                               << m_queuedBytes << "bytes behind; disk too slow, ending"
                               << QString::fromStdString(m_path);
            m_end = End::DiskTooSlow;
            m_endText = "disk too slow";
            for (Item& item : m_queue)
                av_packet_free(&item.packet);
            m_queue.clear();
            m_queuedBytes = 0;
            av_packet_free(&copy);
        } else {
            m_queue.push_back(Item{copy, m_parameters});
            m_queuedBytes += bytes;
            m_peak = std::max(m_peak, int(m_queue.size()));
        }
    }
    m_wake.notify_one();
    return m_end == End::None;
}

void RecordWriter::restartTimeline()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_end != End::None || m_closing)
            return;
        m_queue.push_back(Item{nullptr, nullptr});
    }
    m_wake.notify_one();
}

void RecordWriter::finish()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool RecordWriter::finishWithin(int milliseconds)
{
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closing = true;
        m_wake.notify_one();
        if (!m_doneWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return m_done; }))
            return false;
    }
    m_thread.join();
    return true;
}

RecordWriter::End RecordWriter::end() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_end;
}

std::string RecordWriter::endText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endText;
}

int RecordWriter::queuedPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_queue.size());
}

int RecordWriter::peakQueuedPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peak;
}

void RecordWriter::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing || m_end != End::None; });
            if (m_end != End::None)
                break;
            if (m_queue.empty())
                break; // closing, everything written
            item = std::move(m_queue.front());
            m_queue.pop_front();
            if (item.packet)
                m_queuedBytes -= size_t(std::max(0, item.packet->size));
        }
        if (!item.packet) {
            m_recorder.restartTimeline();
            continue;
        }
        m_recorder.write(item.packet, item.parameters->source_);
        av_packet_free(&item.packet);
        m_bytes = m_recorder.bytesWritten();
        m_seconds = m_recorder.secondsWritten();
        if (!m_recorder.isOpen()) {
            End reason = End::WriteFailed;
            switch (m_recorder.end()) {
            case Mp4Recorder::End::SizeChanged: reason = End::SizeChanged; break;
            case Mp4Recorder::End::NoKeyFrame: reason = End::NoKeyFrame; break;
            case Mp4Recorder::End::WriteFailed:
            case Mp4Recorder::End::None: reason = End::WriteFailed; break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_end == End::None) {
                m_end = reason;
                m_endText = m_recorder.endText();
                if (m_endText.empty())
                    m_endText = "write failed";
            }
            break;
        }
    }
    End end;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Item& item : m_queue)
            av_packet_free(&item.packet);
        m_queue.clear();
        m_queuedBytes = 0;
        end = m_end;
    }
    m_recorder.finish();
    m_bytes = m_recorder.bytesWritten();
    if (end != End::None) {
        m_ended = true;
        if (m_onEnd)
            m_onEnd();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_doneWake.notify_all();
}
