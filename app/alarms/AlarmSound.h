#pragma once

#include <QString>

#include <functional>
#include <memory>

// The alarm's sound: the desktop sound theme's alarm event, played on a
// thread of its own, so that a sound system that is slow to answer (or not
// there) never holds up the window. The platform's sound layer lives behind
// this class (libcanberra on Linux).
//
// A sound that cannot be played (no sound device, no sound server, no such
// event in the theme) is reported once through the failure callback, on the
// sound thread; a later success re-arms the report.
//
// Nor does a sound system that hangs hold up the quit: the destructor waits
// for the sound thread at most QUIT_WAIT_MS, then leaves it behind (it
// touches nothing of its owner's after that, and the failure callback is
// no longer called).
class AlarmSound
{
public:
    // The freedesktop sound theme's event names, the first the theme has wins.
    static constexpr const char *EVENT = "alarm-clock-elapsed";
    static constexpr const char *FALLBACK_EVENT = "dialog-warning";
    // The longest the destructor waits for the sound thread.
    static constexpr int QUIT_WAIT_MS = 1000;

    using FailureCallback = std::function<void(const QString &reason)>;

    explicit AlarmSound(FailureCallback onFailure = FailureCallback());
    ~AlarmSound();

    AlarmSound(const AlarmSound &) = delete;
    AlarmSound &operator=(const AlarmSound &) = delete;

    // Plays the alarm once (a play still waiting is not queued twice).
    void play();
    // Stops the sound: a play still waiting is dropped and a sound already
    // playing is cut short (silenced or acknowledged: the operator heard).
    void stop();
    // Plays asked for so far, plays the sound thread has finished asking
    // the sound system for (successful or not), and sounds the sound system
    // says were cut short by stop(): for tests and figures.
    int attempts() const;
    int finished() const;
    int cancelled() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};
