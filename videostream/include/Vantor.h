#ifndef VANTOR_H
#define VANTOR_H

// RTSP video grabber: receives the camera's live H.264 stream, hands every
// decoded picture as packed RGB to a callback and can copy the stream into an
// MP4 file while the pictures keep coming. Where nothing shows the picture it
// receives without decoding and decodes one picture on demand.

#include "vantor_export.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A picture of width x height pixels, 3 bytes each (R, G, B), rows of exactly
// width * 3 bytes, first row first. The buffer is only lent for the call. The
// callback runs on the grabber's own thread; init and destroy wait for a call
// in progress, so it must not wait for the thread that calls them.
// While decoding is off (Vantor::setDecoding) it is still called once per
// received picture, at the time the picture would have been shown, with
// frame null and the stream's picture size: its owner can count the
// pictures and tell their age without any picture being decoded.
typedef void (*FrameCallback)(void* user, void* frame, int width, int height);

// What the stream is doing.
enum class VantorStream
{
    Idle,         // no init yet, or destroyed
    Connecting,   // init called, no answer yet
    Playing,      // pictures arrive (width, height, framesPerSecond set)
    Unauthorized, // the server answered 401: no retry until the next init
    NotFound,     // 404, or the server has no video stream there
    Unreachable,  // connection refused, no route, or no answer in time
    Failed,       // any other error (reason holds FFmpeg's text)
    Lost          // was playing and broke off; retrying
};

struct VantorStreamState
{
    VantorStream state = VantorStream::Idle;
    int width = 0;                // Playing: the picture size
    int height = 0;
    double framesPerSecond = 0.0; // Playing: measured over the first second
    int retryInMs = -1;           // pause before the next attempt; -1: none planned
    char reason[256] = {};        // failures: FFmpeg's text (empty otherwise)
};

// Why a recording ended without recordStop, destroy or a new init.
enum class VantorRecordEnd
{
    None,               // still recording, never recorded, or stopped by the program
    PictureSizeChanged, // the stream changed its picture size
    WriteFailed,        // the file could not be written (reason: the system's text)
    DiskTooSlow,        // the writer's queue overflowed: the disk cannot keep up
    NoKeyFrame          // no key frame arrived to start the file
};

// A recording's (or an alarm clip's) state.
struct VantorRecordState
{
    bool recording = false;
    char path[512] = {};           // the current, or else the last, recording
    long long bytesWritten = 0;    // handed to the file so far
    double secondsWritten = 0.0;   // stream time in the file so far
    int queuedPackets = 0;         // waiting for the writer thread now
    VantorRecordEnd ended = VantorRecordEnd::None;
    char reason[256] = {};         // ended: the reason in words
    // Where the file's time meets the machine's monotonic clock
    // (std::chrono::steady_clock, in nanoseconds): the packet presented at
    // anchorFileSeconds in the file arrived from the camera at
    // anchorSteadyNs. A picture or a status frame that arrived at time t is
    // therefore at anchorFileSeconds + (t - anchorSteadyNs) / 1e9 in the
    // file. The anchor is the file's first packet (0 s, the oldest key frame
    // of a clip); after a reconnection the file goes on after its last
    // picture and the anchor moves to the first packet after the gap (told
    // as a change). anchorSteadyNs is 0 until the first packet is known.
    long long anchorSteadyNs = 0;
    double anchorFileSeconds = 0.0;
};

// What the pre-event ring holds now.
struct VantorPreEvent
{
    double seconds = 0.0;          // stream time from its oldest key frame to its newest packet
    long long bytes = 0;           // memory held by its packets
    int packets = 0;
};

// Told of changes without polling. Both functions are called on the
// grabber's receive thread (the thread that runs the frame callback, never
// at the same time as it), once per change of state: not per retry, and not
// for bytes or seconds written (ask recordState for those). A recording's
// start and stop by the program are reported too, shortly after the call;
// a recording that ends by itself is reported as soon as the end is decided,
// while the writer may still be writing out what it holds.
// They must return quickly (the pictures wait meanwhile) and must not call
// init, destroy, setListener, recordStart or recordStop of this grabber,
// which wait for that thread; hand the news to another thread instead.
class VANTOR_EXPORT VantorListener
{
public:
    virtual ~VantorListener();
    virtual void streamStateChanged(const VantorStreamState& state) = 0;
    virtual void recordStateChanged(const VantorRecordState& state) = 0;
    // The alarm clip's state (clipStart, clipStop, an end by itself, a new
    // anchor); the same rules. Does nothing unless overridden.
    virtual void clipStateChanged(const VantorRecordState& state);
};

struct StreamContext;

class VANTOR_EXPORT Vantor
{
public:
    Vantor();
    ~Vantor();

    // Tears down any running stream and starts receiving `url` on the
    // grabber's own thread; true once that thread runs. Whether pictures
    // come is told by the stream state. A stream that fails or breaks off is
    // tried again after 1 s, 2 s, 4 s ... at most 30 s, the pause starting
    // at 1 s again once pictures flow; after a 401 it is not tried again. With a non-null
    // recordPath the stream is recorded into that file as well.
    bool init(const char* url, void* user, FrameCallback callback, int networkCaching,
              const char* recordPath);
    // Stops the stream (no callback runs afterwards) and forgets the location.
    // Gives the recording and the clip a second to close their files; a
    // writer behind a slower disk finishes its file in the background. Always
    // true.
    bool destroy();
    // Copies the stream into the MP4 file `path` from the next key frame on;
    // an earlier recording is finalised first. The file is fragmented MP4
    // (a fragment per key frame) written by a thread of its own: cut short
    // by a crash it plays up to its last complete fragment, and a slow disk
    // never holds up the pictures (the recording ends with DiskTooSlow when
    // the writer falls too far behind; what it holds is still written out).
    // False when no picture is arriving on the stream now (never connected,
    // refused, lost), or the file cannot be created.
    bool recordStart(const char* path);
    // Finalises the current recording; the live stream keeps running. Waits
    // at most a second for the writer thread to write what it holds and
    // close the file; on a slower disk the writer finishes the file in the
    // background. Afterwards recordState() tells whether the recording had
    // ended by itself before the stop (ended is then not None): that end is
    // what happened to the file, not the stop.
    bool recordStop();

    // Pre-event ring: the stream's encoded packets as received (no decoding,
    // no re-encoding) for the last `seconds` of stream time counted from a
    // key frame (the ring starts at the newest key frame at least that old),
    // holding at most `maxBytes`; what falls out goes whole key-frame
    // groups at a time. seconds <= 0 switches it off (no ring, no cost).
    // Kept across init; a reconnection or a new picture size empties it.
    void setPreEventBuffer(double seconds, long long maxBytes);
    VantorPreEvent preEventBuffer() const;
    // Starts an alarm clip into `path`: fragmented MP4 written by a thread
    // of its own, with the same end reasons as recordings, beginning with
    // the oldest key frame in the ring, then live. Independent of a
    // recording running at the same time; an earlier clip is finalised
    // first. With the ring off, or while the ring holds no key frame yet
    // (smaller than a group of pictures, just after a reconnection), it
    // starts at the next key frame. False: no stream, no picture on it now,
    // or the file cannot be created.
    bool clipStart(const char* path);
    // The same, except that the clip writer's own thread calls `choosePath`
    // to make the folder and find the file's name, and creates the file: the
    // caller never waits for the disk. The chooser returns the path, or an
    // empty one with the reason in `error`. clipState() has an empty path
    // until the file is created (then it is told, with the path); a file that
    // cannot be created ends the clip (WriteFailed, the reason, the path
    // still empty). False: no stream, or no picture on it now.
    bool clipStartChosen(std::function<std::string(std::string& error)> choosePath);
    // Finalises the clip, waiting at most a second (as recordStop).
    bool clipStop();
    // Like recordState, for the clip.
    VantorRecordState clipState() const;

    // Decoding of the received pictures; on by default. Off, the grabber
    // receives the stream without decoding it: no picture is decoded or
    // converted to RGB, the frame callback gets null pictures (see
    // FrameCallback), and everything else goes on as before: the stream
    // states (Playing with the size the stream's parameter sets give),
    // retries, recordings, alarm clips and the pre-event ring. While it is
    // off the grabber also keeps the packets since the newest key frame, ring
    // or no ring, for decodeNewestPicture. Kept across init; set while a
    // stream runs, it takes effect at the next picture when switched off,
    // and at the next key frame when switched on (the pictures before it are
    // told as undecoded).
    void setDecoding(bool decode);
    bool decoding() const;
    // Decodes the newest picture the grabber holds, on the caller's thread:
    // from the newest key frame held to the newest packet, taken while
    // decoding is off (see setDecoding) or else from the pre-event ring. The
    // receive thread is held up only while the packets' references are
    // copied. `rgb` gets the picture in the frame callback's layout (3 bytes
    // a pixel, R, G, B, rows of exactly width * 3 bytes), `width` and
    // `height` its size. False, and the three left as they were, when no
    // picture arrives now (no stream, refused, lost), when no key frame is
    // held (just connected, or decoding on with the ring off or smaller than
    // a group of pictures) or the packets do not decode. Takes as long as
    // decoding up to a key-frame interval of pictures. Call it from the
    // thread that calls init and destroy.
    bool decodeNewestPicture(std::vector<unsigned char>& rgb, int& width, int& height) const;
    // Pictures the stream's decoder has put out since init (not those of
    // decodeNewestPicture): stays put while decoding is off. For diagnostics.
    long long picturesDecoded() const;

    // The listener told of state changes from the next change on; null for
    // none. Waits for a call to the previous listener in progress, so the
    // previous one may be deleted once this returns.
    void setListener(VantorListener* listener);
    // The latest states; safe from any thread.
    VantorStreamState streamState() const;
    VantorRecordState recordState() const;

    StreamContext* context;      // the running stream, or null
    char url[256];               // location of the last init; empty when idle
    void* user;                  // handed back to every frame callback
    FrameCallback frameCallback; // null: frames are decoded (if decoding is on) but not delivered
    int networkCaching;          // receive buffer in milliseconds
    char recordPath[512];        // current recording; empty when not recording

    // The grabber's own: its states and listener, shared with the running
    // stream and with writers still closing their files, kept across streams.
    struct Shared;

private:
    std::shared_ptr<Shared> shared;

    Vantor(const Vantor&) = delete;
    Vantor& operator=(const Vantor&) = delete;
};

#endif // VANTOR_H
