/*
 * Keeps the grabber's stream and track states behind one mutex, raising a news flag for each
 * change worth telling, and tellListener passes those changes to the listener in one batch. Each
 * track counts generations: reserve hands out numbers, startTrack makes one current, and every
 * later event carries its generation so reports from an older file are dropped. Writers that do
 * not finish in time are parked in closing under a mutex of their own, reaped whenever that list
 * is touched, and handed to a detached thread when the grabber goes away.
 */
#include "VantorShared.h"

#include "RecordWriter.h"
#include "VideoLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

VantorListener::~VantorListener() = default;

// The default does nothing, so listeners need not override it.
void VantorListener::clipStateChanged(const VantorRecordState&) {}

Vantor::Shared::~Shared()
{
    letClosingFinish();
}

void Vantor::Shared::copyText(char* target, size_t size, const std::string& text)
{
    // Truncates to size - 1 bytes and always terminates, so size must be at least 1; example: size
    // 4 and text "abcdef" give "abc".
    const size_t length = std::min(size - 1, text.size());
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void Vantor::Shared::setStream(const VantorStreamState& state)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // A repeated Playing with the same width, height and rate sets no news; while not Playing only
    // the kind counts.
    const bool changed = state.state != streamState.state
                         || (state.state == VantorStream::Playing
                             && (state.width != streamState.width
                                 || state.height != streamState.height
                                 || state.framesPerSecond != streamState.framesPerSecond));
    // Stored even when nothing counted as changed, so fields outside the comparison stay current
    // without being told.
    streamState = state;
    if (changed)
        streamNews = true;
}

VantorStreamState Vantor::Shared::stream() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return streamState;
}

int Vantor::Shared::reserve(Track track)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Pre-increment: the first number handed out is 1, never the initial generation 0.
    return ++slot(track).reserved;
}

void Vantor::Shared::startTrack(Track track, int generation, const std::string& path,
                                long long anchorSteadyNs, double anchorFileSeconds)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TrackState& t = slot(track);
    // From here events of any other generation are ignored; figures, end and reason start afresh
    // for the new file.
    t.generation = generation;
    VantorRecordState& s = t.state;
    s.recording = true;
    copyText(s.path, sizeof s.path, path);
    s.bytesWritten = 0;
    s.secondsWritten = 0.0;
    s.queuedPackets = 0;
    s.ended = VantorRecordEnd::None;
    s.reason[0] = '\0';
    s.anchorSteadyNs = anchorSteadyNs;
    s.anchorFileSeconds = anchorFileSeconds;
    t.news = true;
}

void Vantor::Shared::openedTrack(Track track, int generation, const std::string& path)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TrackState& t = slot(track);
    if (t.generation != generation)
        return;
    copyText(t.state.path, sizeof t.state.path, path);
    t.news = true;
}

void Vantor::Shared::endTrack(Track track, int generation, VantorRecordEnd ended,
                              const std::string& reason)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TrackState& t = slot(track);
    // A stale generation returns without touching the state, as in every update below.
    if (t.generation != generation)
        return;
    VantorRecordState& s = t.state;
    char text[sizeof s.reason];
    copyText(text, sizeof text, reason);
    // The comparison uses the reason truncated as it would be stored, so an ending repeated with
    // the same kind and reason is told only once.
    if (!s.recording && s.ended == ended && std::strcmp(s.reason, text) == 0)
        return; // told already
    s.recording = false;
    s.queuedPackets = 0;
    s.ended = ended;
    std::memcpy(s.reason, text, sizeof text);
    t.news = true;
}

void Vantor::Shared::setFigures(Track track, int generation, long long bytes, double seconds,
                                int queued)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TrackState& t = slot(track);
    if (t.generation != generation)
        return;
    t.state.bytesWritten = bytes;
    t.state.secondsWritten = seconds;
    // The queued count is held at 0 once the file has ended, so a late figure cannot show packets
    // waiting in a closed file.
    t.state.queuedPackets = t.state.recording ? queued : 0;
}

void Vantor::Shared::setAnchor(Track track, int generation, long long steadyNs, double fileSeconds)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TrackState& t = slot(track);
    if (t.generation != generation)
        return;
    // An unchanged anchor raises no news.
    if (t.state.anchorSteadyNs == steadyNs && t.state.anchorFileSeconds == fileSeconds)
        return;
    t.state.anchorSteadyNs = steadyNs;
    t.state.anchorFileSeconds = fileSeconds;
    t.news = true;
}

VantorRecordState Vantor::Shared::state(Track track) const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return slot(track).state;
}

void Vantor::Shared::setListener(VantorListener* next)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    listener = next;
}

bool Vantor::Shared::hasNews() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return streamNews || recordTrack.news || clipTrack.news;
}

void Vantor::Shared::tellListener()
{
    // listenerMutex is taken first and held through the calls; stateMutex is held only while
    // copying, so the listener may read states while being told.
    std::lock_guard<std::mutex> hold(listenerMutex);
    VantorStreamState streamNow;
    VantorRecordState recordNow;
    VantorRecordState clipNow;
    bool tellStream = false;
    bool tellRecord = false;
    bool tellClip = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        tellStream = streamNews;
        tellRecord = recordTrack.news;
        tellClip = clipTrack.news;
        // Flags are cleared even when no listener is set, so news raised before one is set is
        // dropped rather than told later.
        streamNews = recordTrack.news = clipTrack.news = false;
        streamNow = streamState;
        recordNow = recordTrack.state;
        clipNow = clipTrack.state;
    }
    if (!listener)
        return;
    if (tellStream)
        listener->streamStateChanged(streamNow);
    if (tellRecord)
        listener->recordStateChanged(recordNow);
    if (tellClip)
        listener->clipStateChanged(clipNow);
}

void Vantor::Shared::setPreEvent(double seconds, long long maxBytes)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    preSeconds = seconds;
    preBytes = maxBytes;
}

double Vantor::Shared::preEventSeconds() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return preSeconds;
}

long long Vantor::Shared::preEventBytes() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return preBytes;
}

void Vantor::Shared::retire(std::vector<std::unique_ptr<RecordWriter>> writers, int waitMs)
{
    // Every writer is asked to stop before any is waited on, so their waits overlap.
    for (auto& writer : writers)
        writer->stop();
    // One deadline for all: with waitMs 2000 and the first writer taking 1500 ms, the second gets
    // 500 ms and later ones 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::lock_guard<std::mutex> lock(closingMutex);
    for (auto& writer : writers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // A used-up budget is clamped to 0, so finishWithin then only checks.
        if (writer->finishWithin(int(std::max<long long>(0, left.count()))))
            continue;
        qCDebug(lcVideo) << "recording: the disk is slow;" << writer->queuedPackets()
                         << "packets are written out in the background into"
                         << QString::fromStdString(writer->path());
        closing.push_back(std::move(writer));
    }
    // Reaping here also drops parked writers from earlier calls that have finished meanwhile.
    reapClosed();
}

void Vantor::Shared::reapClosed()
{
    // Runs with closingMutex held; erase destroys each finished writer.
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const std::unique_ptr<RecordWriter>& writer) {
                                     return writer->finishWithin(0);
                                 }),
                  closing.end());
}

bool Vantor::Shared::waitClosed(const std::string& path, int waitMs)
{
    std::lock_guard<std::mutex> lock(closingMutex);
    reapClosed();
    // Only the first parked writer with that path is waited for; with none, the answer is true.
    for (auto it = closing.begin(); it != closing.end(); ++it) {
        if ((*it)->path() != path)
            continue;
        // Still busy after waitMs: it stays parked and false is returned.
        if (!(*it)->finishWithin(waitMs))
            return false;
        closing.erase(it);
        return true;
    }
    return true;
}

void Vantor::Shared::letClosingFinish()
{
    std::vector<std::unique_ptr<RecordWriter>> rest;
    {
        std::lock_guard<std::mutex> lock(closingMutex);
        reapClosed();
        // The list is swapped out under the lock, so the thread below works without closingMutex.
        rest.swap(closing);
    }
    if (rest.empty())
        return;
    qCDebug(lcVideo) << rest.size() << "recording(s) still being written out; finishing them in the background";
    // Nobody waits for these: a process that ends first leaves each file as
    // it is on disk, playable up to its last complete fragment.
    auto* left = new std::vector<std::unique_ptr<RecordWriter>>(std::move(rest));
    try {
        std::thread([left] {
            for (auto& writer : *left)
                writer->finish();
            delete left;
        }).detach();
    } catch (const std::system_error&) {
        for (auto& writer : *left)
            writer.release(); // left to their own threads
        delete left;
    }
}
