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
        wake = m_open && m_originKnown;
    }
    if (wake)
        m_wake.notify_one();
}

void AlarmTrackWriter::trimLocked()
{
    if (m_ring.empty())
        return;
    const qint64 oldest = m_ring.back().arrivedNs - m_ringNs;
    // Lines of the open track not yet written stay (up to MaxEntries).
    const qint64 keepFrom = (m_open && !m_originKnown) ? std::numeric_limits<qint64>::min()
                            : (m_open && m_originKnown) ? std::max(m_originNs, m_writtenNs + 1)
                                                        : std::numeric_limits<qint64>::max();
    while (!m_ring.empty() && m_ring.front().arrivedNs < oldest && m_ring.front().arrivedNs < keepFrom)
        m_ring.pop_front();
    while (m_ring.size() > MaxEntries)
        m_ring.pop_front();
}

void AlarmTrackWriter::start(const QString &path, const AlarmTrackFile::Header &header)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_pendingStart = true;
        m_path = path;
        m_header = header;
        m_originKnown = false;
        m_anchors.clear();
        m_endNs = -1;
        m_writtenNs = -1;
    }
    m_wake.notify_one();
}

void AlarmTrackWriter::setAnchor(qint64 packetNs, double packetSeconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return;
        if (!m_anchors.empty() && m_anchors.back().first == packetNs && m_anchors.back().second == packetSeconds)
            return;   // told again
        if (!m_anchors.empty() && packetNs < m_anchors.back().first)
            return;   // anchors only move on
        if (!m_originKnown) {
            m_originKnown = true;
            m_originNs = packetNs;
        }
        m_anchors.emplace_back(packetNs, packetSeconds);
    }
    m_wake.notify_one();
}

void AlarmTrackWriter::stop(qint64 endNs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return;
        m_endNs = endNs;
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
    return m_open;
}

QString AlarmTrackWriter::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

int AlarmTrackWriter::ringSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_ring.size());
}

bool AlarmTrackWriter::workLocked() const
{
    if (m_pendingStart || (m_open && m_endNs >= 0))
        return true;
    // Lines that arrived since the last batch.
    return m_open && m_originKnown && !m_ring.empty() && m_ring.back().arrivedNs > m_writtenNs
           && m_ring.back().arrivedNs >= m_originNs;
}

void AlarmTrackWriter::run()
{
    QFile file;
    bool failed = false;   // this track's error has been reported; nothing more is written
    QString failedPath;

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

        if (m_pendingStart) {
            m_pendingStart = false;
            m_busy = true;
            const QString path = m_path;
            const QByteArray header = AlarmTrackFile::headerText(m_header);
            lock.unlock();
            if (file.isOpen())
                file.close();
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
            if (m_pendingStart)
                continue;   // replaced before it got a line
        }

        // The lines that arrived since the last batch, up to the stop.
        QByteArray lines;
        if (m_open && m_originKnown) {
            auto it = m_ring.end();
            const qint64 from = std::max(m_originNs, m_writtenNs + 1);
            while (it != m_ring.begin() && std::prev(it)->arrivedNs >= from)
                --it;
            size_t anchor = 0;
            for (; it != m_ring.end(); ++it) {
                if (m_endNs >= 0 && it->arrivedNs >= m_endNs)
                    break;
                while (anchor + 1 < m_anchors.size() && m_anchors[anchor + 1].first <= it->arrivedNs)
                    ++anchor;
                AlarmTrackFile::Sample s;
                s.seconds = m_anchors[anchor].second
                            + double(it->arrivedNs - m_anchors[anchor].first) / double(NsPerSecond);
                s.clockMs = it->clockMs;
                for (size_t v = 0; v < s.values.size(); ++v)
                    s.values[v] = float(it->tenths[v]) / 10.0f;
                s.alarms = it->alarms;
                lines += AlarmTrackFile::sampleLine(s);
                m_writtenNs = it->arrivedNs;
            }
        }
        const bool finishing = m_open && (m_endNs >= 0 || m_quit);
        const bool originKnown = m_originKnown;
        const QString path = m_path;
        if (finishing) {
            m_open = false;
            m_endNs = -1;
            m_originKnown = false;
            m_anchors.clear();
        }
        m_busy = true;
        lock.unlock();

        if (!lines.isEmpty() && file.isOpen() && !failed) {
            if (file.write(lines) != lines.size() || !file.flush())
                report(path, file.errorString());
        }
        if (finishing && file.isOpen()) {
            file.close();
            if (!originKnown) {
                // The clip never got a picture (its file is gone as well):
                // a track of nothing is no evidence.
                QFile::remove(path);
                qCDebug(lcTrack) << "track without a clip removed:" << path;
            }
        }

        lock.lock();
        m_busy = false;
        m_idle.notify_all();
        if (m_quit && !m_open && !m_pendingStart)
            break;
    }
    if (file.isOpen())
        file.close();
}
