#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include "Mp4Recorder.h"
#include "StreamPacket.h"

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
#include <vector>

struct AVPacket;
struct AVStream;

// One recording written on a thread of its own, so a slow disk never holds
// up the thread that receives the pictures. That thread hands each packet
// over with push(), which only takes a reference into a bounded queue. When
// the queue is full the disk cannot keep up: the recording ends there ("disk
// too slow") and takes no more packets, and the writer still writes out
// what it holds before it closes the file, rather than the pictures stalling,
// the memory growing, or seconds already received being thrown away.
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
    // What the writer tells, on the thread where it happens (the pushing
    // thread for DiskTooSlow, the writer thread otherwise), never under a
    // lock of its own.
    struct Event
    {
        enum class Kind
        {
            Ended,         // the recording ended by itself: decided now, before the file is closed
            CloseFailed,   // after stop(): writing out what was queued failed (the file lacks its tail)
            Anchored,      // a new anchor (the file's first packet, or the first after a restart)
            Opened,        // openLater: the file is created (text: its path)
            OpenFailed     // openLater: no file (text: why); the recording has ended
        };
        Kind kind = Kind::Ended;
        End end = End::None;
        std::string text;             // Ended, CloseFailed: the reason in words
        int64_t anchorArrivalNs = 0;  // Anchored
        double anchorSeconds = 0.0;
    };

    RecordWriter();
    explicit RecordWriter(Limits limits);
    // finish()
    ~RecordWriter();

    // Told of the events above. Set before open.
    void setObserver(std::function<void(const Event&)> observer) { m_observer = std::move(observer); }
    // Creates the file on the caller's thread and starts the writer thread.
    // False when the file cannot be created (openError() says why).
    bool open(const std::string& path);

    // Says where the file goes, on the writer's thread: its path, or an
    // empty one and the reason in `error`.
    using PathChooser = std::function<std::string(std::string& error)>;
    // Starts the writer thread, which chooses the path and creates the file
    // itself, so the caller never waits for a slow or stalled disk; packets
    // queue meanwhile (within the same bounds). Told: Opened, or OpenFailed
    // (then the recording has ended, End::WriteFailed). False only when the
    // thread cannot start.
    bool openLater(PathChooser choosePath);

    // Queues `packets` (what the pre-event ring held) ahead of everything
    // pushed later; the queue's bounds grow by as much, so the seconds before
    // an event never count as the disk falling behind. After open, before
    // the first push.
    void preload(const std::vector<StreamPacket>& packets);
    // Queues a reference to the packet. Returns at once; false once the
    // recording has ended or is being stopped.
    bool push(const StreamPacket& packet);
    // The same for a packet of `source` that arrived now.
    bool push(const AVPacket* packet, const AVStream* source);
    // The received stream starts anew (reconnection), in queue order.
    void restartTimeline();

    // Asks the writer to write out what it holds and close the file; takes no
    // more packets. Returns how the recording had ended by itself before
    // this call, if it had (None: the stop came first). Does not wait.
    End stop();
    // stop(), then waits until the file is closed and the thread has ended.
    void finish();
    // The same, waiting at most `milliseconds`: true when the file is closed
    // and the thread ended; otherwise the thread goes on writing out the
    // queue and closes the file by itself (finish() then waits for it).
    bool finishWithin(int milliseconds);

    // Empty until the file is created (openLater).
    std::string path() const;
    const std::string& openError() const { return m_openError; }
    // Ended by itself (the end decided; the file may still be being written).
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

    struct Item
    {
        StreamPacket packet;  // null: the timeline restarts here
    };
    void run();
    // Writer thread, openLater: false when there is no file.
    bool openChosen();
    // Writer thread: the recorder ended the file by itself and is about to close it.
    void endedByItself();
    void tell(const Event& event) const;

    Limits m_limits; // grown by preload
    Mp4Recorder m_recorder; // writer thread only, once it runs
    std::string m_path;           // guarded by m_mutex
    std::string m_openError;
    PathChooser m_choosePath;     // openLater: run first on the writer thread
    std::function<void(const Event&)> m_observer;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    size_t m_queuedBytes = 0;
    int m_peak = 0;
    bool m_closing = false;       // stop() was called
    bool m_done = false;          // the thread has closed the file
    std::condition_variable m_doneWake;
    End m_end = End::None;        // ended by itself, before any stop()
    std::string m_endText;
    std::atomic<bool> m_ended{false};
    std::atomic<int64_t> m_bytes{0};
    std::atomic<double> m_seconds{0.0};

    // Pushing thread only (push with an AVStream): the parameters last seen.
    std::shared_ptr<const StreamParameters> m_parameters;
};

#endif // RECORDWRITER_H
