// AlarmSound on libcanberra: the freedesktop sound theme through whatever
// sound system the desktop has (PulseAudio, PipeWire's PulseAudio server,
// ALSA).
#include "AlarmSound.h"

#include <QLoggingCategory>

#include <canberra.h>

#include <condition_variable>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcSound, "sorvik.alarms.sound")

namespace {
// The one sound of ours that may be playing: a new play replaces it.
constexpr uint32_t PLAY_ID = 1;
} // namespace

struct AlarmSound::Private
{
    FailureCallback onFailure;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stopping = false;
    int attempts = 0;
    int finished = 0;
    std::thread thread;

    // Sound thread only.
    ca_context *context = nullptr;
    bool failed = false;

    void run();
    void playOnce();
    void report(const QString &reason);
};

AlarmSound::AlarmSound(FailureCallback onFailure) : d(std::make_unique<Private>())
{
    d->onFailure = std::move(onFailure);
    d->thread = std::thread([this] { d->run(); });
}

AlarmSound::~AlarmSound()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->thread.join();
}

void AlarmSound::play()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pending = true;
        ++d->attempts;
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

void AlarmSound::Private::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return pending || stopping; });
        if (stopping)
            break;
        pending = false;
        lock.unlock();
        playOnce();
        lock.lock();
        ++finished;
    }
    lock.unlock();
    if (context) {
        ca_context_cancel(context, PLAY_ID);
        ca_context_destroy(context);
        context = nullptr;
    }
}

void AlarmSound::Private::report(const QString &reason)
{
    qCInfo(lcSound).noquote() << "alarm sound not played:" << reason;
    if (failed)
        return;
    failed = true;
    if (onFailure)
        onFailure(reason);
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
        rc = ca_context_play(context, PLAY_ID, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION, "Area alarm",
                             CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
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
