#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include "Mp4Recorder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVPacket;
struct AVStream;

// One recording written on a thread of its own, so a slow disk never holds
// up the thread that receives the pictures. That thread hands each packet
// over with push(), which only copies it into a bounded queue. When the queue
// is full the disk cannot keep up: the recording ends ("disk too slow"), the
// queued packets are dropped and the file is closed as it is, rather than
// the pictures stalling or the memory growing.
class RecordWriter
{
public:
    enum class End
    {
        None,
        SizeChanged,
        WriteFailed,
        DiskTooSlow,
        NoKeyFrame
    };
    struct Limits
    {
        int packets = 300;                  // 10 s at 30 pictures a second
        size_t bytes = size_t(32) << 20;    // or this many bytes
    };

    RecordWriter();
    explicit RecordWriter(Limits limits);
    // finish()
    ~RecordWriter();

    // Creates the file on the caller's thread and starts the writer thread.
    // False when the file cannot be created (openError() says why).
    bool open(const std::string& path);
    // Called on the writer thread, once, when the recording ends by itself.
    // Set before open.
    void setEndHandler(std::function<void()> handler) { m_onEnd = std::move(handler); }

    // Queues a copy of the packet and of what changed in the stream's
    // parameters. Returns at once; false once the recording has ended.
    bool push(const AVPacket* packet, const AVStream* source);
    // The received stream starts anew (reconnection), in queue order.
    void restartTimeline();
    // Writes what is queued, closes the file and ends the thread. After an
    // end by itself, closes at once.
    void finish();
    // The same, waiting at most `milliseconds`: true when the file is closed
    // and the thread ended; otherwise the thread goes on writing out the
    // queue and closes the file by itself (finish() then waits for it).
    bool finishWithin(int milliseconds);

    const std::string& path() const { return m_path; }
    const std::string& openError() const { return m_openError; }
    bool ended() const { return m_ended.load(); }
    End end() const;
    std::string endText() const;
    int64_t bytesWritten() const { return m_bytes.load(); }
    double secondsWritten() const { return m_seconds.load(); }
    int queuedPackets() const;
    // The most packets that were ever waiting at once.
    int peakQueuedPackets() const;

private:
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    struct Item;
    struct Parameters;
    void run();
    void endBy(End reason, const std::string& text);

    const Limits m_limits;
    Mp4Recorder m_recorder; // writer thread only, once it runs
    std::string m_path;
    std::string m_openError;
    std::function<void()> m_onEnd;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    size_t m_queuedBytes = 0;
    int m_peak = 0;
    bool m_closing = false;
    bool m_done = false;          // the thread has closed the file
    std::condition_variable m_doneWake;
    End m_end = End::None;
    std::string m_endText;
    std::atomic<bool> m_ended{false};
    std::atomic<int64_t> m_bytes{0};
    std::atomic<double> m_seconds{0.0};

    // Pushing thread only: the parameters last handed over.
    std::shared_ptr<Parameters> m_parameters;
};

#endif // RECORDWRITER_H
