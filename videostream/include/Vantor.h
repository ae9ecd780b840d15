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

struct StreamContext;

class VANTOR_EXPORT Vantor
{
public:
    Vantor();
    ~Vantor();

    // Tears down any running stream and starts receiving `url` on the
    // grabber's own thread; true once that thread runs. With a non-null
    // recordPath the stream is recorded into that file as well.
    bool init(const char* url, void* user, FrameCallback callback, int networkCaching,
              const char* recordPath);
    // Stops the stream (no callback runs afterwards) and forgets the location.
    // Always true.
    bool destroy();
    // Copies the stream into the MP4 file `path` from the next key frame on;
    // an earlier recording is finalised first.
    bool recordStart(const char* path);
    // Finalises the current recording; the live stream keeps running.
    bool recordStop();

    StreamContext* context;      // the running stream, or null
    char url[256];               // location of the last init; empty when idle
    void* user;                  // handed back to every frame callback
    FrameCallback frameCallback; // null: frames are decoded but not delivered
    int networkCaching;          // receive buffer in milliseconds
    char recordPath[512];        // current recording; empty when not recording

private:
    Vantor(const Vantor&) = delete;
    Vantor& operator=(const Vantor&) = delete;
};

#endif // VANTOR_H
