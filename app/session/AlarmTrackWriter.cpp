#include "AlarmTrackWriter.h"

#include "SorvikTCP.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcTrack, "sorvik.clips.track")

namespace {

// Frames kept beyond the ring's seconds while a track waits for a slow disk:
// ten minutes of a camera at 30 frames a second five times over; beyond that
// the oldest are dropped (a flooding camera must not grow memory for ever).
constexpr size_t MaxEntries = 100000;
constexpr qint64 NsPerSecond = 1000000000;

} // namespace

AlarmTrackWriter::AlarmTrackWriter(ErrorHandler onError) : m_onError(std::move(onError))
{
    setRingSeconds(1.0);
    m_thread = std::thread([this] { run(); });
}

AlarmTrackWriter::~AlarmTrackWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AlarmTrackWriter::setRingSeconds(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ringNs = qint64(std::max(1.0, seconds) * double(NsPerSecond));
    trimLocked();
}

void AlarmTrackWriter::addStatus(const sDataRx &data, qint64 arrivedNs, qint64 clockMs)
{
    Entry entry;
    entry.arrivedNs = arrivedNs;
    entry.clockMs = clockMs;
    // The graph's order: centre; frame min, max, average; the areas' min and
    // max; the colour bar's limits (tenths of a degree on the wire).
    size_t i = 0;
    entry.tenths[i++] = data.centerTemp;
    entry.tenths[i++] = data.frameMinTemp;
    entry.tenths[i++] = data.frameMaxTemp;
    entry.tenths[i++] = data.frameAvgTemp;
    for (const auto &area : data.area) {
        entry.tenths[i++] = area.minTemp;
        entry.tenths[i++] = area.maxTemp;
    }
    entry.tenths[i++] = data.colorbarMinTemp;
    entry.tenths[i++] = data.colorbarMaxTemp;
    entry.alarms = quint16(data.alarmBits & 0x3FF);

    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ring.push_back(entry);
        trimLocked();
        wake = !m_tracks.empty() && m_tracks.front().originKnown;
    }
    if (wake)
        m_wake.notify_one();
}

void AlarmTrackWriter::trimLocked()
{
    if (m_ring.empty())
        return;
    const qint64 oldest = m_ring.back().arrivedNs - m_ringNs;
    // Lines of an open track not yet written stay (up to MaxEntries).
    qint64 keepFrom = std::numeric_limits<qint64>::max();
    for (const Track &track : m_tracks)
        keepFrom = std::min(keepFrom, track.originKnown ? std::max(track.originNs, track.writtenNs + 1)
                                                        : std::numeric_limits<qint64>::min());
    while (!m_ring.empty() && m_ring.front().arrivedNs < oldest && m_ring.front().arrivedNs < keepFrom)
        m_ring.pop_front();
    while (m_ring.size() > MaxEntries)
        m_ring.pop_front();
}

void AlarmTrackWriter::start(const QString &path, const AlarmTrackFile::Header &header)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A track not stopped ends with the frames that have arrived.
        if (!m_tracks.empty() && m_tracks.back().endNs < 0)
            m_tracks.back().endNs = m_ring.empty() ? 0 : m_ring.back().arrivedNs + 1;
        Track track;
        track.path = path;
        track.header = header;
        m_tracks.push_back(std::move(track));
    }
    m_wake.notify_one();
}

void AlarmTrackWriter::setAnchor(qint64 packetNs, double packetSeconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tracks.empty() || m_tracks.back().endNs >= 0)
            return;
        Track &track = m_tracks.back();
        if (!track.anchors.empty() && track.anchors.back().first == packetNs && track.anchors.back().second == packetSeconds)
            return;   // told again
        if (!track.anchors.empty() && packetNs < track.anchors.back().first)
            return;   // anchors only move on
        if (!track.originKnown) {
            track.originKnown = true;
            track.originNs = packetNs;
        }
        track.anchors.emplace_back(packetNs, packetSeconds);
    }
    m_wake.notify_one();
}

void AlarmTrackWriter::stop(qint64 endNs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tracks.empty() || m_tracks.back().endNs >= 0)
            return;
        m_tracks.back().endNs = endNs;
    }
    m_wake.notify_one();
}

void AlarmTrackWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && !workLocked(); });
}

bool AlarmTrackWriter::writing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_tracks.empty();
}

QString AlarmTrackWriter::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tracks.empty() ? QString() : m_tracks.back().path;
}

int AlarmTrackWriter::ringSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_ring.size());
}

bool AlarmTrackWriter::workLocked() const
{
    if (m_tracks.empty())
        return false;
    const Track &track = m_tracks.front();
    if (!track.opened || track.endNs >= 0 || m_quit)
        return true;
    // Lines that arrived since the last batch.
    return track.originKnown && !m_ring.empty() && m_ring.back().arrivedNs > track.writtenNs
           && m_ring.back().arrivedNs >= track.originNs;
}

void AlarmTrackWriter::run()
{
    QFile file;
    bool failed = false;   // this track's error has been reported; nothing more is written

    auto report = [&](const QString &path, const QString &error) {
        if (failed)
            return;
        failed = true;
        qCWarning(lcTrack) << "track not written:" << path << error;
        if (m_onError)
            m_onError(path, error);
    };

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || workLocked(); });
        if (m_tracks.empty()) {
            if (m_quit)
                break;
            continue;
        }

        if (!m_tracks.front().opened) {
            m_tracks.front().opened = true;
            m_busy = true;
            const QString path = m_tracks.front().path;
            const QByteArray header = AlarmTrackFile::headerText(m_tracks.front().header);
            lock.unlock();
            failed = false;
            file.setFileName(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                report(path, file.errorString());
            else if (file.write(header) != header.size() || !file.flush())
                report(path, file.errorString());
            else
                qCDebug(lcTrack) << "track" << path;
            lock.lock();
            m_busy = false;
        }

        // The lines of the oldest track that arrived since its last batch, up to its stop.
        Track &track = m_tracks.front();
        QByteArray lines;
        if (track.originKnown) {
            auto it = m_ring.end();
            const qint64 from = std::max(track.originNs, track.writtenNs + 1);
            while (it != m_ring.begin() && std::prev(it)->arrivedNs >= from)
                --it;
            size_t anchor = 0;
            for (; it != m_ring.end(); ++it) {
                if (track.endNs >= 0 && it->arrivedNs >= track.endNs)
                    break;
                while (anchor + 1 < track.anchors.size() && track.anchors[anchor + 1].first <= it->arrivedNs)
                    ++anchor;
                AlarmTrackFile::Sample s;
                s.seconds = track.anchors[anchor].second
                            + double(it->arrivedNs - track.anchors[anchor].first) / double(NsPerSecond);
                s.clockMs = it->clockMs;
                for (size_t v = 0; v < s.values.size(); ++v)
                    s.values[v] = float(it->tenths[v]) / 10.0f;
                s.alarms = it->alarms;
                lines += AlarmTrackFile::sampleLine(s);
                track.writtenNs = it->arrivedNs;
            }
        }
        const bool finishing = track.endNs >= 0 || m_quit;
        const bool originKnown = track.originKnown;
        const QString path = track.path;
        m_busy = true;
        lock.unlock();

        if (!lines.isEmpty() && file.isOpen() && !failed) {
            if (file.write(lines) != lines.size() || !file.flush())
                report(path, file.errorString());
        }
        const bool wasOpen = file.isOpen();
        if (finishing && wasOpen)
            file.close();
        if (finishing && wasOpen && !originKnown) {
            // The clip never got a picture (its file is gone as well):
            // a track of nothing is no evidence.
            QFile::remove(path);
            qCDebug(lcTrack) << "track without a clip removed:" << path;
        }

        lock.lock();
        // Only the writer takes tracks off the front: this is still the one written.
        if (finishing)
            m_tracks.pop_front();
        trimLocked();
        m_busy = false;
        m_idle.notify_all();
        if (m_quit && m_tracks.empty())
            break;
    }
    if (file.isOpen())
        file.close();
}
