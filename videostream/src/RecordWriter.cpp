/*
 * Writes one recording on a thread of its own. open() creates the file on the caller's thread,
 * while openLater() leaves that to run() through openChosen(). The push calls and preload() add
 * packets to a queue guarded by m_mutex and bounded by m_limits. run() pops them in order and
 * hands each to m_recorder; a null item is a timeline restart marker. An overflow, a failed chosen
 * path or the recorder closing the file by itself sets m_end, and a reason already recorded is
 * kept. stop() only sets m_closing, so run() still writes out what is queued, finishes the
 * recorder and raises m_done for finish() and finishWithin(). Events reach the observer outside
 * m_mutex.
 */
#include "RecordWriter.h"

#include "VideoLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <system_error>

RecordWriter::RecordWriter() : m_limits(Limits()) {}

RecordWriter::RecordWriter(Limits limits) : m_limits(limits) {}

RecordWriter::~RecordWriter()
{
    // The thread's lambda captures this, so it must be joined before the members it uses are
    // destroyed.
    finish();
}

void RecordWriter::tell(const Event& event) const
{
    if (m_observer)
        m_observer(event);
}

bool RecordWriter::open(const std::string& path)
{
    // A joinable thread means this writer already runs; a second open is refused without touching
    // the recorder.
    if (m_thread.joinable())
        return false;
    // Set before the recorder opens, so any end from the first write onwards goes through
    // endedByItself.
    m_recorder.setEndObserver([this] { endedByItself(); });
    if (!m_recorder.open(path)) {
        m_openError = m_recorder.openError();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        qCWarning(lcVideo) << "recording: cannot start the writer thread:" << error.what();
        m_openError = error.what();
        // The recorder is open but no thread will ever finish it, so it is closed here.
        m_recorder.finish();
        return false;
    }
    return true;
}

bool RecordWriter::openLater(PathChooser choosePath)
{
    if (m_thread.joinable() || !choosePath)
        return false;
    m_recorder.setEndObserver([this] { endedByItself(); });
    // A non-empty m_choosePath is what makes run() call openChosen() before its loop.
    m_choosePath = std::move(choosePath);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        qCWarning(lcVideo) << "recording: cannot start the writer thread:" << error.what();
        m_openError = error.what();
        return false;
    }
    return true;
}

bool RecordWriter::openChosen()
{
    std::string error;
    std::string path = m_choosePath(error);
    // Two ways to fail: the chooser returns an empty path with its own reason in `error`, or the
    // path is given but the recorder cannot open it, and then the recorder's reason replaces
    // whatever the chooser wrote.
    if (!path.empty() && !m_recorder.open(path))
        error = m_recorder.openError();
    if (path.empty() || !m_recorder.isOpen()) {
        if (error.empty())
            error = "the file cannot be created";
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_openError = error;
            // An end already recorded, such as an overflow while the chooser was running, keeps
            // its reason; m_ended is set either way.
            if (m_end == End::None) {
                m_end = End::WriteFailed;
                m_endText = error;
            }
            m_ended = true;
            // Packets queued while the path was being chosen have no file to go to.
            m_queue.clear();
            m_queuedBytes = 0;
        }
        Event event;
        event.kind = Event::Kind::OpenFailed;
        event.end = End::WriteFailed;
        event.text = error;
        tell(event);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
    }
    Event event;
    event.kind = Event::Kind::Opened;
    event.text = path;
    tell(event);
    return true;
}

std::string RecordWriter::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void RecordWriter::preload(const std::vector<StreamPacket>& packets)
{
    if (!m_thread.joinable() || packets.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const StreamPacket& packet : packets) {
            if (packet.isNull())
                continue;
            // A negative size counts as zero, so the byte count never wraps.
            const size_t bytes = size_t(std::max(0, packet.size()));
            m_queue.push_back(Item{packet});
            m_queuedBytes += bytes;
            // Example with the default 300 packets: preloading 250 packets raises the bound to
            // 550, which still leaves room for 300 live packets.
            m_limits.bytes += bytes;
            ++m_limits.packets;
        }
        m_peak = std::max(m_peak, int(m_queue.size()));
    }
    m_wake.notify_one();
}

bool RecordWriter::push(const AVPacket* packet, const AVStream* source)
{
    // One shared parameter object serves consecutive packets of the same source; it is rebuilt
    // only when the source no longer matches.
    if (!m_parameters || !m_parameters->matches(source)) {
        auto next = StreamParameters::of(source);
        if (!next)
            return !ended(); // out of memory: this packet is lost, the next may do
        m_parameters = std::move(next);
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    return push(StreamPacket(packet, m_parameters, now));
}

bool RecordWriter::push(const StreamPacket& packet)
{
    if (!m_thread.joinable())
        return false;
    if (packet.isNull())
        return !ended(); // out of memory: this packet is lost, the next may do
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once an end is recorded or stop() has been called, nothing more is queued.
        if (m_end != End::None || m_closing)
            return false;
        const size_t bytes = size_t(std::max(0, packet.size()));
        // With the defaults, the 301st waiting packet ends the recording, and so does a 2 MiB
        // packet when 31 MiB is already queued. The packet that overflows is not queued, but the
        // queue is kept, and run() goes on popping it because a queue that is not empty never
        // breaks the loop.
        if (int(m_queue.size()) >= m_limits.packets || m_queuedBytes + bytes > m_limits.bytes) {
            // The writer has fallen behind by the whole queue: the disk
            // cannot keep up. The recording ends here; what is queued is
            // still written out before the file is closed.
            qCWarning(lcVideo) << "recording: writer" << m_queue.size() << "packets,"
                               << m_queuedBytes << "bytes behind; disk too slow, ending"
                               << QString::fromStdString(m_path)
                               << "after writing out what it holds";
            m_end = End::DiskTooSlow;
            m_endText = "disk too slow";
            m_ended = true;
            overflow = true;
        } else {
            m_queue.push_back(Item{packet});
            m_queuedBytes += bytes;
            m_peak = std::max(m_peak, int(m_queue.size()));
        }
    }
    m_wake.notify_one();
    // Told on the pushing thread, after the lock is released.
    if (overflow) {
        Event event;
        event.kind = Event::Kind::Ended;
        event.end = End::DiskTooSlow;
        event.text = "disk too slow";
        tell(event);
        return false;
    }
    return true;
}

void RecordWriter::restartTimeline()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_end != End::None || m_closing)
            return;
        // The marker carries no bytes and is not checked against the limits; because it sits in
        // queue order, the packets before it are written on the old timeline.
        m_queue.push_back(Item{});
    }
    m_wake.notify_one();
}

RecordWriter::End RecordWriter::stop()
{
    End before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_end is read under the same lock that endedByItself uses to decide, so either the stop
        // or the end comes first, never both.
        m_closing = true;
        before = m_end;
    }
    m_wake.notify_one();
    return before;
}

void RecordWriter::finish()
{
    if (!m_thread.joinable())
        return;
    stop();
    m_thread.join();
}

bool RecordWriter::finishWithin(int milliseconds)
{
    if (!m_thread.joinable())
        return true;
    stop();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // This waits for m_done instead of joining. On a timeout the thread stays joinable, so a
        // later finish() or the destructor joins it.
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

void RecordWriter::endedByItself()
{
    // The end is decided here, under the lock, before the recorder closes the
    // file (which on a slow disk may take a while): a stop that comes after
    // finds the end that happened to the file.
    End reason = End::WriteFailed;
    // A recorder end of None is treated as a write failure, as is any reason without a match.
    switch (m_recorder.end()) {
    case Mp4Recorder::End::SizeChanged: reason = End::SizeChanged; break;
    case Mp4Recorder::End::NoKeyFrame: reason = End::NoKeyFrame; break;
    case Mp4Recorder::End::WriteFailed:
    case Mp4Recorder::End::None: reason = End::WriteFailed; break;
    }
    std::string text = m_recorder.endText();
    if (text.empty())
        text = "write failed";
    Event event;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only an end that comes before any stop() and any other end is recorded and told as
        // Ended.
        if (m_end == End::None && !m_closing) {
            m_end = reason;
            m_endText = text;
            m_ended = true;
            event.kind = Event::Kind::Ended;
            event.end = reason;
            event.text = text;
        } else if (m_end == End::None && reason == End::WriteFailed) {
            // Stopped, and the tail could not be written.
            event.kind = Event::Kind::CloseFailed;
            event.end = reason;
            event.text = text;
        }
        // The file is closing, so queued packets can no longer be written; once m_end is set, push
        // refuses new ones.
        m_queue.clear();
        m_queuedBytes = 0;
    }
    if (event.end != End::None)
        tell(event);
}

void RecordWriter::run()
{
    // Compared with anchorSerial() after each write, so every change of the serial is told once.
    int anchorsTold = 0;
    if (m_choosePath && !openChosen()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The recorder never opened, so there is nothing to finish; m_done still has to be set so
        // that finishWithin() does not wait out its whole time.
        m_done = true;
        m_doneWake.notify_all();
        return;
    }
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // It wakes for work, a stop or an end. It leaves only when the queue is empty, so a
            // stop or an overflow still lets the tail be written.
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing || m_end != End::None; });
            if (m_queue.empty())
                break; // stopped or ended, and everything written
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // Restart markers were never counted in m_queuedBytes.
            if (!item.packet.isNull())
                m_queuedBytes -= size_t(std::max(0, item.packet.size()));
        }
        if (item.packet.isNull()) {
            m_recorder.restartTimeline();
            continue;
        }
        m_recorder.write(item.packet.packet(), item.packet.parameters()->source(),
                         item.packet.arrivalNs());
        // Atomics, so the figures can be read from other threads without m_mutex.
        m_bytes = m_recorder.bytesWritten();
        m_seconds = m_recorder.secondsWritten();
        if (m_recorder.isOpen() && m_recorder.anchorSerial() != anchorsTold) {
            anchorsTold = m_recorder.anchorSerial();
            Event event;
            event.kind = Event::Kind::Anchored;
            event.anchorArrivalNs = m_recorder.anchorArrivalNs();
            event.anchorSeconds = m_recorder.anchorSeconds();
            tell(event);
        }
        // endedByItself has already recorded the reason and cleared the queue.
        if (!m_recorder.isOpen())
            break; // ended by itself (decided in endedByItself)
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_queuedBytes = 0;
    }
    // m_done is raised only after finish(), so a true result from finishWithin() means the file is
    // closed.
    m_recorder.finish();
    m_bytes = m_recorder.bytesWritten();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_doneWake.notify_all();
}
