// AlarmSound on libcanberra: the freedesktop sound theme through whatever
// sound system the desktop has (PulseAudio, PipeWire's PulseAudio server,
// ALSA).
#include "AlarmSound.h"

#include <QLoggingCategory>

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcSound, "sorvik.alarms.sound")

namespace {
// The one sound of ours that may be playing: a new play replaces it, a
// stop cancels it.
constexpr uint32_t PLAY_ID = 1;
} // namespace

// Shared by the owner and the sound thread: a sound thread left behind at
// quit keeps it alive until it ends.
struct AlarmSound::Private
{
    FailureCallback onFailure;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    bool pending = false;
    bool cancelPending = false;
    bool stopping = false;
    bool threadEnded = false;
    int attempts = 0;
    int finished = 0;
    int cancelled = 0;

    // Sound thread only.
    ca_context *context = nullptr;
    bool failed = false;

    void run();
    void playOnce();
    void cancel();
    void report(const QString &reason);
    static void playEnded(ca_context *context, uint32_t id, int error, void *userdata);
};

AlarmSound::AlarmSound(FailureCallback onFailure) : d(std::make_shared<Private>())
{
    d->onFailure = std::move(onFailure);
    std::shared_ptr<Private> shared = d;
    std::thread([shared] { shared->run(); }).detach();
}

AlarmSound::~AlarmSound()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->stopping = true;
    d->onFailure = FailureCallback();
    d->wake.notify_all();
    // A sound system that does not answer (a stopped sound server, a device
    // that blocks) must not hold the quit: the thread is left to end when
    // it can, on its own copy of the shared state.
    if (!d->ended.wait_for(lock, std::chrono::milliseconds(QUIT_WAIT_MS), [this] { return d->threadEnded; }))
        qCWarning(lcSound) << "the sound system did not answer within" << QUIT_WAIT_MS
                           << "ms at quit; its thread is left behind";
}

void AlarmSound::play()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pending = true;
        d->cancelPending = false;
        ++d->attempts;
    }
    d->wake.notify_all();
}

void AlarmSound::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pending = false;
        d->cancelPending = true;
    }
    d->wake.notify_all();
}

int AlarmSound::attempts() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->attempts;
}

int AlarmSound::finished() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->finished;
}

int AlarmSound::cancelled() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->cancelled;
}

void AlarmSound::Private::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return pending || cancelPending || stopping; });
        if (stopping)
            break;
        const bool playNow = pending;
        const bool cancelNow = cancelPending;
        pending = false;
        cancelPending = false;
        lock.unlock();
        if (cancelNow)
            cancel();
        if (playNow)
            playOnce();
        lock.lock();
        if (playNow)
            ++finished;
    }
    lock.unlock();
    if (context) {
        ca_context_cancel(context, PLAY_ID);
        ca_context_destroy(context);
        context = nullptr;
    }
    lock.lock();
    threadEnded = true;
    ended.notify_all();
}

void AlarmSound::Private::cancel()
{
    if (context)
        ca_context_cancel(context, PLAY_ID);
}

void AlarmSound::Private::playEnded(ca_context *, uint32_t, int error, void *userdata)
{
    // On one of the sound system's threads, while the context lives (the
    // sound thread destroys it before the shared state can go).
    auto *d = static_cast<Private *>(userdata);
    if (error != CA_ERROR_CANCELED)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    ++d->cancelled;
}

void AlarmSound::Private::report(const QString &reason)
{
    FailureCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
        callback = onFailure;
    }
    qCInfo(lcSound).noquote() << "alarm sound not played:" << reason;
    if (failed)
        return;
    failed = true;
    if (callback)
        callback(reason);
}

void AlarmSound::Private::playOnce()
{
    if (!context) {
        int rc = ca_context_create(&context);
        if (rc == CA_SUCCESS)
            rc = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Sorvik", CA_PROP_APPLICATION_ID,
                                         "org.sorvik.Sorvik", nullptr);
        if (rc == CA_SUCCESS)
            rc = ca_context_open(context);
        if (rc != CA_SUCCESS) {
            if (context)
                ca_context_destroy(context);
            context = nullptr;
            report(QString::fromUtf8(ca_strerror(rc)));
            return;
        }
    }
    // A sound still playing gives way to this one.
    ca_context_cancel(context, PLAY_ID);
    int rc = CA_ERROR_NOTFOUND;
    for (const char *event : {AlarmSound::EVENT, AlarmSound::FALLBACK_EVENT}) {
        ca_proplist *props = nullptr;
        rc = ca_proplist_create(&props);
        if (rc != CA_SUCCESS)
            break;
        ca_proplist_sets(props, CA_PROP_EVENT_ID, event);
        ca_proplist_sets(props, CA_PROP_EVENT_DESCRIPTION, "Area alarm");
        ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
        rc = ca_context_play_full(context, PLAY_ID, props, &Private::playEnded, this);
        ca_proplist_destroy(props);
        if (rc != CA_ERROR_NOTFOUND)
            break;
    }
    if (rc != CA_SUCCESS) {
        report(QString::fromUtf8(ca_strerror(rc)));
        if (rc != CA_ERROR_NOTFOUND) {
            // The sound system may come back (a restarted server): start afresh next time.
            ca_context_destroy(context);
            context = nullptr;
        }
        return;
    }
    failed = false;
    qCDebug(lcSound) << "alarm sound played";
}
