#ifndef STREAMCONTEXT_H
#define STREAMCONTEXT_H

#include "Vantor.h"

#include <memory>
#include <string>

// One running stream: the receive thread that connects, demuxes, decodes into
// the frame ring and delivers pictures, plus the recording of its packets.
struct StreamContext
{
public:
    StreamContext(const std::string& url, void* user, FrameCallback callback, int networkCaching);
    // Stops the receive thread (interrupting any blocking network call),
    // finalises a recording and only then frees the frame ring.
    ~StreamContext();

    // Starts the receive thread; true when it runs.
    bool start();
    // Stops the receive thread and waits for it; no callback runs afterwards.
    void stop();

    // Opens `path` for recording; the stream's packets go into it from the
    // next key frame on. An earlier recording is finalised once the new file
    // is open; if it cannot be opened the earlier one goes on. False when the
    // file cannot be created.
    bool startRecording(const std::string& path);
    // Finalises the recording, if any.
    void stopRecording();

private:
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // STREAMCONTEXT_H
