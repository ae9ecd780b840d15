#pragma once

#include "AlarmTrackFile.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct sDataRx;

// Keeps the last seconds of status frames (their 26 temperatures and alarm
// bits, stamped on arrival) and writes an alarm clip's temperature track
// from them on a thread of its own, so neither the link's thread nor the
// window ever waits for the disk.
//
// The ring holds as many seconds as the video's pre-event ring and some
// more; a track starts with the frames that arrived from the clip's first
// video packet on (the clip's origin), goes on with every frame as it
// arrives, and ends with the frames that arrived before its stop. Every
// batch of lines is handed to the file at once: a track cut short by a crash
// keeps every line up to its last.
//
// Times are std::chrono::steady_clock nanoseconds, the grabber's clock.
class AlarmTrackWriter
{
public:
    // Called on the writer's thread when a track cannot be written: its
    // path and the system's text. Once per track.
    using ErrorHandler = std::function<void(const QString &path, const QString &error)>;

    explicit AlarmTrackWriter(ErrorHandler onError = ErrorHandler());
    ~AlarmTrackWriter();   // finishes the open track, joins the thread
    AlarmTrackWriter(const AlarmTrackWriter &) = delete;
    AlarmTrackWriter &operator=(const AlarmTrackWriter &) = delete;

    // How far back the ring reaches (seconds, at least one).
    void setRingSeconds(double seconds);

    // One status frame; any thread (the control link's, as it arrives).
    void addStatus(const sDataRx &data, qint64 arrivedNs, qint64 clockMs);

    // A new track (an open one is finished first). Its lines wait for the
    // clip's anchor: the arrival of the clip's first video packet and that
    // packet's time on the clip's presentation clock.
    void start(const QString &path, const AlarmTrackFile::Header &header);
    // The anchor, and after a break in the stream each new one (the clip
    // goes on right after its last picture with the first packet after the
    // break). A line takes the newest anchor that arrived before it; frames
    // that arrived before the first anchor are not the clip's.
    void setAnchor(qint64 packetNs, double packetSeconds);
    // Ends the track with the frames that arrived before `endNs`. Returns at
    // once; the writer finishes the file.
    void stop(qint64 endNs);
    // Waits until the writer has written and closed everything asked of it
    // (tests; the destructor does it too).
    void flush();

    bool writing() const;
    QString path() const;
    int ringSize() const;

private:
    struct Entry
    {
        qint64 arrivedNs = 0;
        qint64 clockMs = 0;
        std::array<qint16, kGraphValueCount> tenths{};
        quint16 alarms = 0;
    };

    void run();
    void trimLocked();
    bool workLocked() const;   // something for the writer to do

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    ErrorHandler m_onError;
    std::deque<Entry> m_ring;
    qint64 m_ringNs = 0;

    // A track asked for: the newest is the one start, setAnchor and stop
    // speak of; the writer works on the oldest and takes the next only once
    // the oldest has its last line, so a track never ends before its clip
    // even when the next clip starts while the disk is slow.
    struct Track
    {
        QString path;
        AlarmTrackFile::Header header;
        bool opened = false;        // the writer has created the file
        bool originKnown = false;   // the first anchor came
        qint64 originNs = 0;        // its arrival
        // Every anchor of the track, oldest first: arrival, seconds in the clip.
        std::vector<std::pair<qint64, double>> anchors;
        qint64 endNs = -1;          // stop asked for: frames before this
        qint64 writtenNs = -1;      // newest frame written
    };

    // Guarded by m_mutex.
    bool m_quit = false;
    std::deque<Track> m_tracks;
    bool m_busy = false;           // the writer is between taking work and finishing it

    std::thread m_thread;
};
