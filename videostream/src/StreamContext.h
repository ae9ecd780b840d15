#ifndef STREAMCONTEXT_H
#define STREAMCONTEXT_H

#include "Vantor.h"
#include "VantorShared.h"

#include <memory>
#include <string>
#include <vector>

// One running stream: the receive thread that connects, demuxes, decodes into
// the frame ring and delivers pictures, plus the recording of its packets.
struct StreamContext
{
public:
    // `shared` receives the states; writers of this context may outlive it.
    StreamContext(const std::string& url, void* user, FrameCallback callback, int networkCaching,
                  const std::shared_ptr<Vantor::Shared>& shared);
    // Stops the receive thread (interrupting any blocking network call),
    // finalises the recording and the clip (waiting at most a second for
    // their files; a slower disk finishes in the background) and only then
    // frees the frame ring.
    ~StreamContext();

    // Starts the receive thread; true when it runs.
    bool start();
    // Stops the receive thread and waits for it; no callback runs afterwards.
    void stop();

    // True while pictures arrive: one was delivered since this connection
    // to the stream began, and it has not broken off.
    bool picturesFlowing() const;

    // Opens `path` for recording; the stream's packets go into it from the
    // next key frame on, through a writer thread. An earlier recording is
    // finalised once the new file is open; if it cannot be opened the earlier
    // one goes on. False when the file cannot be created.
    bool startRecording(const std::string& path);
    // Finalises the recording, if any: the writer writes what it holds and
    // closes the file.
    void stopRecording();

    // The pre-event ring's bounds (see Vantor::setPreEventBuffer).
    void setPreEventBuffer(double seconds, long long maxBytes);
    VantorPreEvent preEventBuffer() const;
    // Opens `path` for an alarm clip that starts with the ring's oldest key
    // frame (with the ring off: the next key frame) and goes on live. False
    // when the ring holds no key frame or the file cannot be created.
    bool startClip(const std::string& path);
    // The same, the writer's thread choosing the path and creating the file.
    bool startClip(RecordWriter::PathChooser choosePath);
    // Finalises the clip, if any (false: none, not even one that ended by itself).
    bool stopClip();

    // Pictures the receive thread's decoder has put out.
    long long picturesDecoded() const;
    // Decodes the newest picture held into packed RGB on the caller's
    // thread (see Vantor::decodeNewestPicture); the receive thread waits
    // only while the packets' references are copied.
    bool decodeNewestPicture(std::vector<unsigned char>& rgb, int& width, int& height) const;

private:
    StreamContext(const StreamContext&) = delete;
    StreamContext& operator=(const StreamContext&) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // STREAMCONTEXT_H
