#ifndef VANTOR_H
#define VANTOR_H

// RTSP video grabber: receives the camera's live H.264 stream, hands every
// decoded picture as packed RGB to a callback and can copy the stream into an
// MP4 file while the pictures keep coming.

#include "vantor_export.h"

// A picture of width x height pixels, 3 bytes each (R, G, B), rows of exactly
// width * 3 bytes, first row first. The buffer is only lent for the call. The
// callback runs on the grabber's own thread; init and destroy wait for a call
// in progress, so it must not wait for the thread that calls them.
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

struct VantorRecordState
{
    bool recording = false;
    char path[512] = {};           // the current, or else the last, recording
    long long bytesWritten = 0;    // handed to the file so far
    double secondsWritten = 0.0;   // stream time in the file so far
    int queuedPackets = 0;         // waiting for the writer thread now
    VantorRecordEnd ended = VantorRecordEnd::None;
    char reason[256] = {};         // ended: the reason in words
};

// Told of changes without polling. Both functions are called on the
// grabber's receive thread (the thread that runs the frame callback, never
// at the same time as it), once per change of state: not per retry, and not
// for bytes or seconds written (ask recordState for those). A recording's
// start and stop by the program are reported too, shortly after the call.
// They must return quickly (the pictures wait meanwhile) and must not call
// init, destroy, setListener, recordStart or recordStop of this grabber,
// which wait for that thread; hand the news to another thread instead.
class VANTOR_EXPORT VantorListener
{
public:
    virtual ~VantorListener();
    virtual void streamStateChanged(const VantorStreamState& state) = 0;
    virtual void recordStateChanged(const VantorRecordState& state) = 0;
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
    // Stops the stream (no callback runs afterwards) and forgets the location;
    // waits for every recording's file to be closed. Always true.
    bool destroy();
    // Copies the stream into the MP4 file `path` from the next key frame on;
    // an earlier recording is finalised first. The file is fragmented MP4
    // (a fragment per key frame) written by a thread of its own: cut short
    // by a crash it plays up to its last complete fragment, and a slow disk
    // never holds up the pictures (the recording ends with DiskTooSlow when
    // the writer falls too far behind).
    bool recordStart(const char* path);
    // Finalises the current recording; the live stream keeps running. Waits
    // at most a second for the writer thread to write what it holds and
    // close the file; on a slower disk the writer finishes the file in the
    // background (destroy and the next init wait for it).
    bool recordStop();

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
    FrameCallback frameCallback; // null: frames are decoded but not delivered
    int networkCaching;          // receive buffer in milliseconds
    char recordPath[512];        // current recording; empty when not recording

    // The grabber's own: its states and listener, shared with the running
    // stream and kept across streams.
    struct Shared;

private:
    Shared* shared;

    Vantor(const Vantor&) = delete;
    Vantor& operator=(const Vantor&) = delete;
};

#endif // VANTOR_H
