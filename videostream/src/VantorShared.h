#ifndef VANTORSHARED_H
#define VANTORSHARED_H

#include "Vantor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordWriter.h"

// The grabber's states, its listener, its pre-event setting and the writers
// still closing their files, outliving each stream. Any thread may change a
// state; only the receive thread tells the listener, so the listener always
// hears on one thread, in order.
struct Vantor::Shared
{
    // The two files a stream can be copied into at once.
    enum class Track
    {
        Record,
        Clip
    };

    ~Shared();

    // Replaces the stream state; a change of kind, size or rate is told.
    void setStream(const VantorStreamState& state);
    VantorStreamState stream() const;

    // A number for the next file of `track`; its events count only once
    // startTrack has made it the current one.
    int reserve(Track track);
    // The file `path` of `track` runs from now on (told); anchorSteadyNs 0:
    // no anchor known yet.
    void startTrack(Track track, int generation, const std::string& path, long long anchorSteadyNs,
                    double anchorFileSeconds);
    // The file of `generation`, started without a path, was created at
    // `path` (told).
    void openedTrack(Track track, int generation, const std::string& path);
    // The file of `generation` ended: by the program (ended None) or by
    // itself; told. Ignored once another file of the track has started.
    void endTrack(Track track, int generation, VantorRecordEnd ended, const std::string& reason);
    // The running figures: not told.
    void setFigures(Track track, int generation, long long bytes, double seconds, int queued);
    // A new anchor: told when it differs.
    void setAnchor(Track track, int generation, long long steadyNs, double fileSeconds);
    VantorRecordState state(Track track) const;

    void setListener(VantorListener* listener);
    // Receive thread: tells the listener of every state changed since the
    // last call.
    void tellListener();
    bool hasNews() const;

    // Whether the receive thread decodes the pictures, kept across streams;
    // read by it at every picture.
    void setDecoding(bool decode) { decodePictures.store(decode); }
    bool decoding() const { return decodePictures.load(); }

    // Pre-event ring setting, kept across streams.
    void setPreEvent(double seconds, long long maxBytes);
    double preEventSeconds() const;
    long long preEventBytes() const;

    // Ends writers (recordings and clips that are stopped, replaced or torn
    // down): asks each to write out what it holds and close its file, gives
    // them `waitMs` together, and keeps those behind a slower disk, which
    // finish on their own threads.
    void retire(std::vector<std::unique_ptr<RecordWriter>> writers, int waitMs);
    // Waits at most `waitMs` for a writer still closing `path`; false when
    // it is still at it (the file must not be created anew under it).
    bool waitClosed(const std::string& path, int waitMs);
    // Lets the writers still closing finish on a thread of their own, never
    // waited for (the grabber is going away).
    void letClosingFinish();

    static void copyText(char* target, size_t size, const std::string& text);

private:
    struct TrackState
    {
        VantorRecordState state;
        int generation = 0;   // the current file's
        int reserved = 0;     // the last number handed out
        bool news = false;
    };
    TrackState& slot(Track track) { return track == Track::Record ? recordTrack : clipTrack; }
    const TrackState& slot(Track track) const
    {
        return track == Track::Record ? recordTrack : clipTrack;
    }
    void reapClosed();

    mutable std::mutex stateMutex;
    VantorStreamState streamState;
    bool streamNews = false;
    TrackState recordTrack;
    TrackState clipTrack;
    double preSeconds = 0.0;
    long long preBytes = 0;
    std::atomic<bool> decodePictures{true};

    // Held while the listener is called, so setListener waits for a call in
    // progress.
    std::mutex listenerMutex;
    VantorListener* listener = nullptr;

    // Caller's threads only (init, destroy, record and clip calls).
    std::mutex closingMutex;
    std::vector<std::unique_ptr<RecordWriter>> closing;
};

#endif // VANTORSHARED_H
