#ifndef STREAMCONTEXT_H
#define STREAMCONTEXT_H

#include "Vantor.h"
#include "VantorShared.h"

#include <memory>
#include <string>

// One running stream: the receive thread that connects, demuxes, decodes into
// the frame ring and delivers pictures, plus the recording of its packets.
struct StreamContext
{
public:
    // `shared` receives the states and must outlive the context.
    StreamContext(const std::string& url, void* user, FrameCallback callback, int networkCaching,
                  Vantor::Shared& shared);
    // Stops the receive thread (interrupting any blocking network call),
    // finalises a recording and only then frees the frame ring.
    ~StreamContext();

    // Starts the receive thread; true when it runs.
    bool start();
    // Stops the receive thread and waits for it; no callback runs afterwards.
    void stop();

    // Opens `path` for recording; the stream's packets go into it from the
    // next key frame on, through a writer thread. An earlier recording is
    // finalised once the new file is open; if it cannot be opened the earlier
    // one goes on. False when the file cannot be created.
    bool startRecording(const std::string& path);
    // Finalises the recording, if any: the writer writes what it holds and
    // closes the file.
    void stopRecording();

private:
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // STREAMCONTEXT_H
