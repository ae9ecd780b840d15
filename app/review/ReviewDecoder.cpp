/*
 * Runs one worker thread that owns a ClipReader and waits on m_wake for quit, a path to open or a
 * picture index, all set under m_mutex. open and request only store their value and wake the
 * thread, so a newer request overwrites an older one not yet taken; results leave through loaded
 * and decoded from the worker thread.
 */
#include "ReviewDecoder.h"

#include "AlarmClipFiles.h"
#include "ClipReader.h"

#include <QFileInfo>

ReviewDecoder::ReviewDecoder(QObject *parent) : QObject(parent)
{
    // Registered so Clip can travel in queued signals.
    qRegisterMetaType<ReviewDecoder::Clip>("ReviewDecoder::Clip");
    m_thread = std::thread([this] { run(); });
}

ReviewDecoder::~ReviewDecoder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ReviewDecoder::open(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openPath = path;
        // Drops any picture asked for before the open, so no index meant for the previous clip is
        // decoded from the new one.
        m_wanted = -1;
    }
    m_wake.notify_one();
}

void ReviewDecoder::request(int index)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = index;
    }
    m_wake.notify_one();
}

void ReviewDecoder::run()
{
    ClipReader reader;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_openPath.isEmpty() || m_wanted >= 0; });
        if (m_quit)
            return;

        // An open is handled before a pending picture, so a request made just after open decodes
        // from the new clip.
        if (!m_openPath.isEmpty()) {
            Clip clip;
            clip.path = m_openPath;
            m_openPath.clear();
            // The lock is released while the file is read or a picture decoded, so open and
            // request never block on the mutex during that work.
            lock.unlock();
            clip.ok = reader.open(clip.path);
            if (clip.ok) {
                clip.size = reader.size();
                clip.frameSeconds = reader.frameSeconds();
                const QString trackPath = AlarmClipFiles::trackPathFor(clip.path);
                if (QFileInfo::exists(trackPath)) {
                    clip.track = AlarmTrackFile::read(trackPath, &clip.trackError);
                }
            } else {
                clip.error = reader.errorString();
            }
            emit loaded(clip);
            lock.lock();
            continue;
        }

        const int index = m_wanted;
        m_wanted = -1;
        lock.unlock();
        const QImage image = reader.frame(index);
        emit decoded(index, image);
        lock.lock();
    }
}
