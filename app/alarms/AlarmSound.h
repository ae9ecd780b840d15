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
class AlarmSound
{
public:
    // The freedesktop sound theme's event names, the first the theme has wins.
    static constexpr const char *EVENT = "alarm-clock-elapsed";
    static constexpr const char *FALLBACK_EVENT = "dialog-warning";

    using FailureCallback = std::function<void(const QString &reason)>;

    explicit AlarmSound(FailureCallback onFailure = FailureCallback());
    ~AlarmSound();

    AlarmSound(const AlarmSound &) = delete;
    AlarmSound &operator=(const AlarmSound &) = delete;

    // Plays the alarm once (a play still waiting is not queued twice).
    void play();
    // Plays asked for so far, and plays the sound thread has finished
    // (successful or not): for tests and figures.
    int attempts() const;
    int finished() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
