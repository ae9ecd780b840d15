#include "VantorShared.h"

#include <algorithm>
#include <cstring>

VantorListener::~VantorListener() = default;

void Vantor::Shared::copyText(char* target, size_t size, const std::string& text)
{
    const size_t length = std::min(size - 1, text.size());
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void Vantor::Shared::setStream(const VantorStreamState& state)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    const bool changed = state.state != streamState.state
                         || (state.state == VantorStream::Playing
                             && (state.width != streamState.width
                                 || state.height != streamState.height
                                 || state.framesPerSecond != streamState.framesPerSecond));
    streamState = state;
    if (changed)
        streamNews = true;
}

void Vantor::Shared::setRecord(bool recording, const std::string& path, VantorRecordEnd ended,
                               const std::string& reason)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    recordState.recording = recording;
    if (!path.empty() || recording)
        copyText(recordState.path, sizeof recordState.path, path);
    if (recording) {
        recordState.bytesWritten = 0;
        recordState.secondsWritten = 0.0;
    }
    recordState.queuedPackets = 0;
    recordState.ended = ended;
    copyText(recordState.reason, sizeof recordState.reason, reason);
    recordNews = true;
}

void Vantor::Shared::setRecordFigures(long long bytes, double seconds, int queued)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    recordState.bytesWritten = bytes;
    recordState.secondsWritten = seconds;
    recordState.queuedPackets = queued;
}

VantorStreamState Vantor::Shared::stream() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return streamState;
}

VantorRecordState Vantor::Shared::record() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return recordState;
}

void Vantor::Shared::setListener(VantorListener* next)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    listener = next;
}

bool Vantor::Shared::hasNews() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return streamNews || recordNews;
}

void Vantor::Shared::tellListener()
{
    std::lock_guard<std::mutex> hold(listenerMutex);
    VantorStreamState streamNow;
    VantorRecordState recordNow;
    bool tellStream = false;
    bool tellRecord = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        tellStream = streamNews;
        tellRecord = recordNews;
        streamNews = recordNews = false;
        streamNow = streamState;
        recordNow = recordState;
    }
    if (!listener)
        return;
    if (tellStream)
        listener->streamStateChanged(streamNow);
    if (tellRecord)
        listener->recordStateChanged(recordNow);
}
