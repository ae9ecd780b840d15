/*
 * Public face of the grabber: it keeps the location, callback, user pointer, caching and current
 * recording path in fixed char arrays, owns one StreamContext per init, and forwards record, clip,
 * pre-event and decoding calls to it. State that must outlive a stream (states, listener,
 * pre-event setting, decode flag, writers still closing) lives in the Shared object, created once
 * in the constructor and handed to each context. init deletes any earlier context before starting
 * a new one; destroy clears every field but Shared.
 */
#include "Vantor.h"

#include "StreamContext.h"
#include "VantorShared.h"
#include "VideoLog.h"

#include <cstring>
#include <string>

Vantor::Vantor()
    : context(nullptr)
    , url{}
    , user(nullptr)
    , frameCallback(nullptr)
    , networkCaching(0)
    , recordPath{}
    , shared(std::make_shared<Shared>())
{
}

Vantor::~Vantor()
{
    destroy();
    // Writers still behind a slow disk finish on their own; nobody waits.
    shared->letClosingFinish();
}

void Vantor::setListener(VantorListener* listener)
{
    shared->setListener(listener);
}

VantorStreamState Vantor::streamState() const
{
    return shared->stream();
}

VantorRecordState Vantor::recordState() const
{
    return shared->state(Shared::Track::Record);
}

VantorRecordState Vantor::clipState() const
{
    return shared->state(Shared::Track::Clip);
}

bool Vantor::init(const char* location, void* userPointer, FrameCallback callback,
                  int caching, const char* path)
{
    // Both texts may be this object's own fields; copy them before teardown.
    const std::string wantedUrl = location ? location : "";
    // A null or empty path both mean the stream starts without a recording.
    const bool record = path && path[0];
    const std::string wantedPath = record ? path : "";

    delete context;
    context = nullptr;
    // recordPath is cleared at once, so a failed init leaves no recording path behind.
    recordPath[0] = '\0';

    // The text must leave room for its terminator: a location of exactly sizeof url characters is
    // refused.
    if (!location || wantedUrl.size() >= sizeof url) {
        qCDebug(lcVideo) << "init: stream location missing or longer than"
                         << sizeof url - 1 << "characters";
        return false;
    }
    std::memcpy(url, wantedUrl.c_str(), wantedUrl.size() + 1);
    user = userPointer;
    frameCallback = callback;
    networkCaching = caching;

    context = new StreamContext(url, user, frameCallback, networkCaching, shared);
    // A failed start returns false with the context still allocated; destroy or the next init
    // deletes it.
    if (!context->start())
        return false;
    if (record) {
        // Same checks as recordStart; the stream runs on without the file.
        if (wantedPath.size() >= sizeof recordPath || !context->startRecording(wantedPath))
            return false;
        // recordPath is written only after startRecording succeeded.
        std::memcpy(recordPath, wantedPath.c_str(), wantedPath.size() + 1);
    }
    return true;
}

bool Vantor::destroy()
{
    delete context;
    context = nullptr;
    shared->setStream(VantorStreamState());
    url[0] = '\0';
    user = nullptr;
    frameCallback = nullptr;
    recordPath[0] = '\0';
    return true;
}

bool Vantor::recordStart(const char* path)
{
    // The fields init sets serve as the sign that init ran; a null context is refused separately
    // below.
    if (!url[0] || !user || !frameCallback || !path || !path[0])
        return false;
    const size_t length = std::strlen(path);
    if (length >= sizeof recordPath) {
        qCDebug(lcVideo) << "recordStart: path longer than" << sizeof recordPath - 1
                         << "characters";
        return false;
    }
    if (!context)
        return false;
    // With no pictures arriving the call fails before the current recording is touched.
    if (!context->picturesFlowing()) {
        qCDebug(lcVideo) << "recordStart refused: no picture is arriving";
        return false;
    }
    const std::string wanted(path, length);
    // Reopening the file being written would truncate it under the muxer:
    // finish it first, then start it afresh.
    if (wanted == recordPath) {
        context->stopRecording();
        recordPath[0] = '\0';
    }
    // If this fails after the same-path stop, recordPath stays empty; for a different path it
    // keeps naming the earlier file.
    if (!context->startRecording(wanted))
        return false;
    std::memcpy(recordPath, wanted.c_str(), wanted.size() + 1);
    return true;
}

bool Vantor::recordStop()
{
    // False when this object holds no recording path, even while a context exists.
    if (!url[0] || !user || !frameCallback || !recordPath[0])
        return false;
    if (context)
        context->stopRecording();
    recordPath[0] = '\0';
    return true;
}

void Vantor::setPreEventBuffer(double seconds, long long maxBytes)
{
    // Kept in Shared so the setting survives across streams; the running context is also told
    // directly.
    shared->setPreEvent(seconds, maxBytes);
    if (context)
        context->setPreEventBuffer(seconds, maxBytes);
    // Either value at zero or below is logged as off.
    qCDebug(lcVideo) << "pre-event ring:"
                     << (seconds > 0 && maxBytes > 0 ? QString::number(seconds) + " s, at most "
                                                           + QString::number(maxBytes) + " bytes"
                                                     : QStringLiteral("off"));
}

VantorPreEvent Vantor::preEventBuffer() const
{
    // Without a context the default VantorPreEvent comes back.
    return context ? context->preEventBuffer() : VantorPreEvent();
}

bool Vantor::clipStart(const char* path)
{
    // Unlike recordStart, clip calls need only a context; the path length is checked against
    // recordPath's size.
    if (!context || !path || !path[0])
        return false;
    if (std::strlen(path) >= sizeof recordPath) {
        qCDebug(lcVideo) << "clipStart: path longer than" << sizeof recordPath - 1 << "characters";
        return false;
    }
    if (!context->picturesFlowing()) {
        qCDebug(lcVideo) << "clipStart refused: no picture is arriving";
        return false;
    }
    const std::string wanted(path);
    // Reopening the clip being written would truncate it under its writer.
    const VantorRecordState now = clipState();
    // The clip's state comes from Shared; only a clip still recording under the same path is
    // stopped first.
    if (now.recording && wanted == now.path)
        context->stopClip();
    // The path is not kept here; the clip's path lives in Shared's track state.
    return context->startClip(wanted);
}

bool Vantor::clipStartChosen(std::function<std::string(std::string& error)> choosePath)
{
    if (!context || !choosePath)
        return false;
    if (!context->picturesFlowing()) {
        qCDebug(lcVideo) << "clipStart refused: no picture is arriving";
        return false;
    }
    // The chooser goes to startClip, which reports failure through it via its error argument.
    return context->startClip(std::move(choosePath));
}

bool Vantor::clipStop()
{
    // False without a context or when stopClip returns false.
    return context && context->stopClip();
}

void Vantor::setDecoding(bool decode)
{
    // An unchanged value returns early, so only real switches are logged.
    if (shared->decoding() == decode)
        return;
    shared->setDecoding(decode);
    qCDebug(lcVideo) << (decode ? "decoding on" : "decoding off");
}

bool Vantor::decoding() const
{
    return shared->decoding();
}

bool Vantor::decodeNewestPicture(std::vector<unsigned char>& rgb, int& width, int& height) const
{
    // Without a context nothing is filled in and false is returned.
    return context && context->decodeNewestPicture(rgb, width, height);
}

long long Vantor::picturesDecoded() const
{
    return context ? context->picturesDecoded() : 0;
}
