#ifndef VANTORSHARED_H
#define VANTORSHARED_H

#include "Vantor.h"

#include <mutex>
#include <string>

// The grabber's states and its listener, outliving each stream. Any thread
// may change a state; only the receive thread tells the listener, so the
// listener always hears on one thread, in order.
struct Vantor::Shared
{
    // Replaces the stream state; a change of kind, size or rate is told.
    void setStream(const VantorStreamState& state);
    // Replaces the recording state's fields that tell what the recording is
    // (recording, path, ended, reason): told. The running figures change
    // without a notice (setRecordFigures).
    void setRecord(bool recording, const std::string& path, VantorRecordEnd ended,
                   const std::string& reason);
    void setRecordFigures(long long bytes, double seconds, int queued);

    VantorStreamState stream() const;
    VantorRecordState record() const;

    void setListener(VantorListener* listener);
    // Receive thread: tells the listener of every state changed since the
    // last call.
    void tellListener();
    bool hasNews() const;

    static void copyText(char* target, size_t size, const std::string& text);

private:
    mutable std::mutex stateMutex;
    VantorStreamState streamState;
    VantorRecordState recordState;
    bool streamNews = false;
    bool recordNews = false;

    // Held while the listener is called, so setListener waits for a call in
    // progress.
    std::mutex listenerMutex;
    VantorListener* listener = nullptr;
};

#endif // VANTORSHARED_H
