#include "Vantor.h"

#include "CameraSimulator.h"

#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Collects what the grabber hands to its frame callback.
class FrameSink
{
public:
    static void onFrame(void* user, void* frame, int width, int height)
    {
        static_cast<FrameSink*>(user)->add(static_cast<unsigned char*>(frame), width, height);
    }

    int count() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count;
    }
    // Calls without a picture (decoding off), and pictures after the first
    // of those.
    int nullCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_nulls;
    }
    int picturesAfterNull() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_picturesAfterNull;
    }
    int pictureCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count - m_nulls;
    }
    QSize lastSize() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_last;
    }
    int countOfSize(QSize size) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sizes.count(size);
    }
    int sizeChangesAfterFirst() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_changes;
    }
    std::vector<const void*> buffersOfSize(QSize size) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<const void*> result;
        for (const auto& entry : m_buffers)
            if (entry.second == size)
                result.push_back(entry.first);
        return result;
    }
    // True when two callbacks ever ran at the same time.
    bool overlapped() const { return m_overlapped; }
    std::thread::id thread() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_thread;
    }

private:
    void add(unsigned char* frame, int width, int height)
    {
        if (m_inside.exchange(true))
            m_overlapped = true;
        // Touch the first and the last byte of the picture: a buffer of the
        // wrong size shows up under the address sanitizer.
        if (frame) {
            volatile unsigned char first = frame[0];
            volatile unsigned char last = frame[size_t(width) * size_t(height) * 3 - 1];
            (void)first;
            (void)last;
        }
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            const QSize size(width, height);
            m_thread = std::this_thread::get_id();
            if (m_count > 0 && size != m_last)
                ++m_changes;
            m_last = size;
            m_sizes.append(size);
            if (!frame)
                ++m_nulls;
            else if (m_nulls > 0)
                ++m_picturesAfterNull;
            if (frame && m_buffers.size() < 400)
                m_buffers.emplace_back(frame, size);
            ++m_count;
        }
        m_inside = false;
    }

    mutable std::mutex m_mutex;
    int m_count = 0;
    int m_nulls = 0;
    int m_picturesAfterNull = 0;
    int m_changes = 0;
    QSize m_last;
    QList<QSize> m_sizes;
    std::vector<std::pair<const void*, QSize>> m_buffers;
    std::thread::id m_thread;
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_overlapped{false};
};

constexpr int StartTimeoutMs = 20000;

// Everything the grabber tells its listener, and on which threads.
class StateLog : public VantorListener
{
public:
    void streamStateChanged(const VantorStreamState& state) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_streams.push_back(state);
        m_threads.insert(std::this_thread::get_id());
    }
    void recordStateChanged(const VantorRecordState& state) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_records.push_back(state);
        m_threads.insert(std::this_thread::get_id());
    }
    void clipStateChanged(const VantorRecordState& state) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_clips.push_back(state);
        m_threads.insert(std::this_thread::get_id());
    }

    QList<int> kinds() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        QList<int> result;
        for (const auto& state : m_streams)
            result.append(int(state.state));
        return result;
    }
    bool saw(VantorStream kind, int times = 1) const
    {
        return kinds().count(int(kind)) >= times;
    }
    VantorStreamState lastStream() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_streams.empty() ? VantorStreamState() : m_streams.back();
    }
    std::vector<VantorRecordState> records() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_records;
    }
    std::vector<VantorRecordState> clips() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_clips;
    }
    std::set<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<VantorStreamState> m_streams;
    std::vector<VantorRecordState> m_records;
    std::vector<VantorRecordState> m_clips;
    std::set<std::thread::id> m_threads;
};

QString kindsText(const QList<int>& kinds)
{
    QStringList parts;
    for (int kind : kinds)
        parts << QString::number(kind);
    return parts.join(QLatin1Char(' '));
}

int countEvents(const QString& eventsFile, const QByteArray& type)
{
    QFile file(eventsFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("\"type\":\"" + type + "\""));
}

QString ffprobe() { return QStandardPaths::findExecutable(QStringLiteral("ffprobe")); }
QString ffmpeg() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

struct Probe
{
    QString codec;
    double duration = 0;
};

Probe probe(const QString& path)
{
    QProcess process;
    process.start(ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_name:format=duration"),
                              QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"),
                              path});
    process.waitForFinished(30000);
    Probe result;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("codec_name=")))
            result.codec = line.mid(11).trimmed();
        else if (line.startsWith(QLatin1String("duration=")))
            result.duration = line.mid(9).toDouble();
    }
    return result;
}

// Decodes the whole file; a file that is not finalised, or is damaged, fails.
bool playable(const QString& path, QString* why)
{
    QProcess process;
    process.start(ffmpeg(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                             path, QStringLiteral("-f"), QStringLiteral("null"),
                             QStringLiteral("-")});
    process.waitForFinished(60000);
    *why = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && why->isEmpty();
}

// A stop gives the writer a second, then lets it finish in the background:
// a file is looked at again for a while before it is called wrong.
#define VERIFY_RECORDING(path, minimumSeconds)                                                    \
    do {                                                                                          \
        QElapsedTimer waited;                                                                     \
        waited.start();                                                                           \
        Probe probed = probe(path);                                                               \
        QString why;                                                                              \
        bool plays = false;                                                                       \
        while (!(probed.codec == QStringLiteral("h264") && probed.duration >= (minimumSeconds)    \
                 && (plays = playable(path, &why)))                                               \
               && waited.elapsed() < 20000) {                                                     \
            QTest::qWait(200);                                                                    \
            probed = probe(path);                                                                 \
        }                                                                                         \
        QCOMPARE(probed.codec, QStringLiteral("h264"));                                           \
        QVERIFY2(probed.duration >= (minimumSeconds),                                             \
                 qPrintable(QStringLiteral("duration %1 s").arg(probed.duration)));               \
        QVERIFY2(plays, qPrintable(why));                                                         \
    } while (false)


// The simulator's time stamp (--stamp-time) in a packed RGB picture: the
// wall-clock milliseconds at which the camera rendered it; -1 when it does
// not check out. Blocks of 16 x 16 pixels, left to right, 56 bits, most
// significant first: 48 bits of milliseconds, then the sum of their six
// bytes.
qint64 readStamp(const uchar* rgb, int width, int height)
{
    constexpr int Block = 16;
    const int perRow = width / Block;
    if (perRow <= 0 || (56 + perRow - 1) / perRow * Block > height)
        return -1;
    quint64 word = 0;
    for (int k = 0; k < 56; ++k) {
        const int x = Block * (k % perRow) + Block / 2;
        const int y = Block * (k / perRow) + Block / 2;
        const uchar* pixel = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
        const int mean = (pixel[0] + pixel[1] + pixel[2]) / 3;
        word = (word << 1) | (mean >= 128 ? 1u : 0u);
    }
    const quint64 ms = word >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += unsigned((ms >> (8 * i)) & 0xFF);
    return (sum & 0xFF) == (word & 0xFF) ? qint64(ms) : -1;
}

// Keeps copies of the newest pictures the decoding path delivered, by the
// camera's time stamp in them: what a picture decoded elsewhere is compared
// with.
class PictureKeeper
{
public:
    static void onFrame(void* user, void* frame, int width, int height)
    {
        static_cast<PictureKeeper*>(user)->add(static_cast<const uchar*>(frame), width, height);
    }
    int count() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count;
    }
    // The picture stamped `stampMs` if it is among the newest kept; empty otherwise.
    QByteArray stamped(qint64 stampMs) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& kept : m_pictures)
            if (kept.first == stampMs)
                return kept.second;
        return QByteArray();
    }

private:
    static constexpr int Kept = 90; // three seconds at the camera's rate
    void add(const uchar* frame, int width, int height)
    {
        if (!frame)
            return;
        const qint64 stamp = readStamp(frame, width, height);
        QByteArray copy(reinterpret_cast<const char*>(frame), width * height * 3);
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_count;
        m_pictures.emplace_back(stamp, std::move(copy));
        if (m_pictures.size() > Kept)
            m_pictures.pop_front();
    }

    mutable std::mutex m_mutex;
    int m_count = 0;
    std::deque<std::pair<qint64, QByteArray>> m_pictures;
};

// How far two pictures of the same size differ: the mean of the bytes'
// absolute differences (0: identical; a channel swapped or a row shifted
// makes tens).
double meanDifference(const uchar* a, const uchar* b, size_t bytes)
{
    quint64 sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        sum += quint64(qAbs(int(a[i]) - int(b[i])));
    return bytes ? double(sum) / double(bytes) : 0.0;
}

// Each picture of a file as a player shows it: its presentation time in the
// file and the camera's time stamp in it.
struct StampedFrame
{
    double seconds = 0;
    qint64 stampMs = -1;
};

QList<StampedFrame> stampedFrames(const QString& path, int width = 640)
{
    constexpr int StampRows = 32;
    QList<StampedFrame> frames;
    QProcess times;
    times.start(ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                            QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    times.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(times.readAllStandardOutput()).split('\n')) {
        if (!line.trimmed().isEmpty())
            frames.append(StampedFrame{line.trimmed().toDouble(), -1});
    }
    QProcess pictures;
    // Every decoded picture once, none doubled or dropped for an output rate.
    pictures.start(ffmpeg(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                              QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                              QStringLiteral("-vf"), QStringLiteral("crop=%1:%2:0:0").arg(width).arg(StampRows),
                              QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                              QStringLiteral("rgb24"), QStringLiteral("-")});
    pictures.waitForFinished(60000);
    const QByteArray rgb = pictures.readAllStandardOutput();
    const int frameBytes = width * StampRows * 3;
    const int decoded = rgb.size() / frameBytes;
    if (decoded != frames.size())
        return {};
    for (int i = 0; i < decoded; ++i)
        frames[i].stampMs = readStamp(reinterpret_cast<const uchar*>(rgb.constData()) + size_t(i) * frameBytes,
                                      width, StampRows);
    return frames;
}

// The machine's monotonic clock (the clip anchors' clock) on the wall clock
// (the camera's stamps): what to add to a steady-clock time in milliseconds.
qint64 steadyToWallMs()
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    const qint64 steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    return wall - steady;
}

// Holds the recording's writer thread while it closes its file: the writer
// says so in its log ("recording finished", "cannot finalise", "ended before
// its first picture"), and the hold keeps that thread in the message handler
// until release(), so a test can act in that window without racing it.
class CloseHold
{
public:
    CloseHold()
    {
        s_current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("sorvik.video.debug=true"));
        m_previous = qInstallMessageHandler(&CloseHold::handle);
    }
    ~CloseHold()
    {
        release();
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }
    bool held() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_held;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        CloseHold* const hold = s_current;
        if (hold) {
            if (hold->m_previous)
                hold->m_previous(type, context, text);
            if (std::this_thread::get_id() != hold->m_main
                && (text.contains(QLatin1String("recording finished"))
                    || text.contains(QLatin1String("cannot finalise"))
                    || text.contains(QLatin1String("ended before its first picture"))))
                hold->holdHere();
        }
    }
    void holdHere()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_held)
            return; // once
        m_held = true;
        // Never for ever, should the test fail before it releases.
        m_wake.wait_for(guard, std::chrono::seconds(120), [this] { return m_released; });
    }

    static CloseHold* s_current;
    QtMessageHandler m_previous = nullptr;
    const std::thread::id m_main = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_held = false;
    bool m_released = false;
};

CloseHold* CloseHold::s_current = nullptr;

constexpr long long RingBytes = 64LL << 20;

// Waits (while the grabber runs on its own thread) for `ms` milliseconds.
void settle(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class VantorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void framesArriveWithTheStreamSize_data();
    void framesArriveWithTheStreamSize();
    void ringCyclesThroughEightBuffers();
    void preconditionsLeaveTheStreamAlone();
    void destroyIdleAndTwice();
    void recordingWhileLive();
    void recordStartTwiceGivesTwoFiles();
    void initWithRecordPath();
    void saveFolderWithSpecialCharacters();
    void teardownFinalisesRecording_data();
    void teardownFinalisesRecording();
    void initWhileRunningTearsDownTheFirst();
    void sizeChangeReallocatesTheRing();
    void unreachableServerDestroyReturnsPromptly_data();
    void unreachableServerDestroyReturnsPromptly();
    void credentials_data();
    void credentials();
    void streamStateTellsWhy_data();
    void streamStateTellsWhy();
    void retriesBackOff();
    void lostAndPlayingAgain();
    void recordStateIsTold();
    void writeErrorEndsTheRecording();
    void anEndByItselfWinsOverALaterStop_data();
    void anEndByItselfWinsOverALaterStop();
    void recordingSurvivesSigkill();
    void recordStartNeedsPictures();
    void clipStartsWithTheRingsOldestKeyFrame();
    void clipStartWithoutAKeyFrameInTheRing_data();
    void clipStartWithoutAKeyFrameInTheRing();
    void clipRunsBesideARecording();
    void clipEndsOnAFullDisk();
    void clipSurvivesSigkill();
    void slowDiskNeverHoldsUpTheCaller();
    void undecodedPicturesAreTold_data();
    void undecodedPicturesAreTold();
    void decodingSwitchedOnAgain();
    void recordingAndClipWithoutDecoding();
    void newestPictureIsTheDecodedOne_data();
    void newestPictureIsTheDecodedOne();
    void noNewestPictureWithoutAStream_data();
    void noNewestPictureWithoutAStream();

private:
    QByteArray location(int channel = 0) const { return m_camera.location(channel).toUtf8(); }
    QString recordingPath(const QString& name) const { return m_dir.filePath(name); }

    CameraSimulator m_camera;
    QTemporaryDir m_dir;
};

void VantorTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (CameraSimulator::program().isEmpty())
        QSKIP("sorvik-camsim is not part of this build (add tools/camsim to SORVIK_PARTS)");
    QVERIFY2(!ffprobe().isEmpty() && !ffmpeg().isEmpty(), "ffprobe and ffmpeg are needed");
    // Every picture carries the camera's clock: a clip's first picture
    // can be placed in time.
    QVERIFY2(m_camera.start({QStringLiteral("--stamp-time")}), qPrintable(m_camera.error()));
}

void VantorTest::framesArriveWithTheStreamSize_data()
{
    QTest::addColumn<int>("networkCaching");
    QTest::newRow("no caching") << 0;
    QTest::newRow("300 ms caching") << 300;
}

void VantorTest::framesArriveWithTheStreamSize()
{
    QFETCH(int, networkCaching);
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, networkCaching, nullptr));
    QVERIFY(grabber.context);
    QCOMPARE(QByteArray(grabber.url), location());
    QCOMPARE(grabber.networkCaching, networkCaching);
    QCOMPARE(grabber.recordPath[0], '\0');
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 15, StartTimeoutMs);
    QCOMPARE(sink.lastSize(), QSize(640, 480));
    QCOMPARE(sink.sizeChangesAfterFirst(), 0);
    // Decoding is on unless switched off: every call brings its picture.
    QVERIFY(grabber.decoding());
    QCOMPARE(sink.nullCount(), 0);
    QVERIFY(grabber.picturesDecoded() >= 15);
    QVERIFY(grabber.destroy());
    QVERIFY(!sink.overlapped());
}

void VantorTest::ringCyclesThroughEightBuffers()
{
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 24, StartTimeoutMs);
    grabber.destroy();
    const std::vector<const void*> buffers = sink.buffersOfSize(QSize(640, 480));
    QVERIFY(buffers.size() >= 24);
    const std::set<const void*> distinct(buffers.begin(), buffers.begin() + 8);
    QCOMPARE(int(distinct.size()), 8);
    for (size_t i = 8; i < buffers.size(); ++i)
        QCOMPARE(buffers[i], buffers[i - 8]);
}

void VantorTest::preconditionsLeaveTheStreamAlone()
{
    FrameSink sink;
    Vantor grabber;
    const QByteArray path = recordingPath(QStringLiteral("never.mp4")).toUtf8();
    QVERIFY(!grabber.recordStart(path.constData()));
    QVERIFY(!grabber.recordStop());
    QCOMPARE(grabber.recordPath[0], '\0');

    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    StreamContext* const running = grabber.context;

    QVERIFY(!grabber.recordStart(nullptr));
    QVERIFY(!grabber.recordStart(""));
    QVERIFY(!grabber.recordStop());
    const QByteArray tooLong = recordingPath(QString(600, QLatin1Char('x'))).toUtf8();
    QVERIFY(!grabber.recordStart(tooLong.constData()));
    const QByteArray noFolder = recordingPath(QStringLiteral("missing folder/x.mp4")).toUtf8();
    QVERIFY(!grabber.recordStart(noFolder.constData()));
    QCOMPARE(grabber.recordPath[0], '\0');
    QCOMPARE(grabber.context, running);

    // The stream was not restarted: pictures keep coming without a new start.
    const int before = sink.count();
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= before + 15, StartTimeoutMs);
    QCOMPARE(sink.sizeChangesAfterFirst(), 0);

    // A location that does not fit is refused, not cut short.
    const QByteArray longUrl = location() + QByteArray(300, 'a');
    QVERIFY(!grabber.init(longUrl.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QVERIFY(!grabber.context);
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(path)));
}

void VantorTest::destroyIdleAndTwice()
{
    Vantor idle;
    QVERIFY(idle.destroy());
    QVERIFY(!idle.context);
    QVERIFY(idle.destroy());

    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, StartTimeoutMs);
    QVERIFY(grabber.destroy());
    const int after = sink.count();
    QVERIFY(!grabber.context);
    QCOMPARE(grabber.url[0], '\0');
    QVERIFY(!grabber.user);
    QVERIFY(!grabber.frameCallback);
    QVERIFY(grabber.destroy());
    // No callback once destroy has returned.
    settle(500);
    QCOMPARE(sink.count(), after);
    QVERIFY(!grabber.recordStop());
}

void VantorTest::recordingWhileLive()
{
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    StreamContext* const running = grabber.context;

    const QString path = recordingPath(QStringLiteral("live.mp4"));
    QVERIFY(grabber.recordStart(path.toUtf8().constData()));
    QCOMPARE(QString::fromUtf8(grabber.recordPath), path);
    const int atStart = sink.count();
    // The file starts at the next key frame (one per second at the camera's
    // rate, later when a loaded machine slows the simulator down).
    settle(5000);
    QVERIFY2(sink.count() >= atStart + 30, "pictures stopped while recording");
    QVERIFY(grabber.recordStop());
    QCOMPARE(grabber.recordPath[0], '\0');
    QCOMPARE(grabber.context, running);
    QCOMPARE(sink.sizeChangesAfterFirst(), 0);
    // Finalised at once, while the stream goes on.
    VERIFY_RECORDING(path, 2.0);
    const int afterStop = sink.count();
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= afterStop + 10, StartTimeoutMs);
    QVERIFY(!grabber.recordStop());
}

void VantorTest::recordStartTwiceGivesTwoFiles()
{
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);

    const QString first = recordingPath(QStringLiteral("first.mp4"));
    const QString second = recordingPath(QStringLiteral("second.mp4"));
    QVERIFY(grabber.recordStart(first.toUtf8().constData()));
    settle(3000);
    QVERIFY(grabber.recordStart(second.toUtf8().constData()));
    QCOMPARE(QString::fromUtf8(grabber.recordPath), second);
    // The first file is complete as soon as the second has taken over.
    VERIFY_RECORDING(first, 0.1);
    settle(3000);
    QVERIFY(grabber.recordStop());
    VERIFY_RECORDING(second, 0.1);

    // The same name again replaces that file with a new, complete recording.
    QVERIFY(grabber.recordStart(second.toUtf8().constData()));
    QVERIFY(grabber.recordStart(grabber.recordPath));
    settle(3000);
    QVERIFY(grabber.recordStop());
    VERIFY_RECORDING(second, 0.1);
}

void VantorTest::initWithRecordPath()
{
    const QString path = recordingPath(QStringLiteral("from-init.mp4"));
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, path.toUtf8().constData()));
    QCOMPARE(QString::fromUtf8(grabber.recordPath), path);
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 60, StartTimeoutMs);
    // A new init without a path ends that recording; the stream runs on.
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QCOMPARE(grabber.recordPath[0], '\0');
    VERIFY_RECORDING(path, 0.1);
    grabber.destroy();
}

void VantorTest::saveFolderWithSpecialCharacters()
{
    const QString folder = recordingPath(QStringLiteral("clips, {dst=display} [1]"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QStringLiteral("SRVK_261213_190102_003.mp4");

    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    QVERIFY(grabber.recordStart((folder + QLatin1Char('/') + name).toUtf8().constData()));
    settle(3000);
    QVERIFY(grabber.recordStop());
    grabber.destroy();

    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList{name});
    VERIFY_RECORDING(folder + QLatin1Char('/') + name, 0.1);
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*dst*")}, QDir::Files), QStringList());
}

void VantorTest::teardownFinalisesRecording_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("destroy") << "destroy";
    QTest::newRow("new init") << "init";
    QTest::newRow("destructor") << "destructor";
}

void VantorTest::teardownFinalisesRecording()
{
    QFETCH(QString, how);
    const QString path = recordingPath(QStringLiteral("teardown-%1.mp4").arg(how));
    FrameSink sink;
    {
        Vantor grabber;
        QVERIFY(grabber.init(location(), &sink, &FrameSink::onFrame, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
        QVERIFY(grabber.recordStart(path.toUtf8().constData()));
        settle(3000);
        if (how == QLatin1String("destroy")) {
            QVERIFY(grabber.destroy());
            QCOMPARE(grabber.recordPath[0], '\0');
        } else if (how == QLatin1String("init")) {
            QVERIFY(grabber.init(location(1), &sink, &FrameSink::onFrame, 0, nullptr));
            QCOMPARE(grabber.recordPath[0], '\0');
            VERIFY_RECORDING(path, 0.1);
            QVERIFY(!grabber.recordStop());
        }
    }
    VERIFY_RECORDING(path, 0.1);
}

void VantorTest::initWhileRunningTearsDownTheFirst()
{
    FrameSink first;
    FrameSink second;
    Vantor grabber;
    QVERIFY(grabber.init(location(0), &first, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(first.count() >= 5, StartTimeoutMs);

    QVERIFY(grabber.init(location(1), &second, &FrameSink::onFrame, 0, nullptr));
    const int firstFinal = first.count();
    QCOMPARE(QByteArray(grabber.url), location(1));
    QVERIFY(grabber.user == &second);
    QTRY_VERIFY_WITH_TIMEOUT(second.count() >= 15, StartTimeoutMs);
    // The first stream delivered nothing once the second init had returned.
    QCOMPARE(first.count(), firstFinal);
    grabber.destroy();
}

void VantorTest::sizeChangeReallocatesTheRing()
{
    CameraSimulator camera;
    QVERIFY2(camera.start({QStringLiteral("--width"), QStringLiteral("640"),
                           QStringLiteral("--height"), QStringLiteral("480")}),
             qPrintable(camera.error()));
    const int port = camera.rtspPort();
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(camera.location(0).toUtf8().constData(), &sink, &FrameSink::onFrame, 0,
                         nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 10, StartTimeoutMs);
    QCOMPARE(sink.lastSize(), QSize(640, 480));
    const QString path = recordingPath(QStringLiteral("before-resize.mp4"));
    QVERIFY(grabber.recordStart(path.toUtf8().constData()));
    settle(2500);

    // The camera comes back at another size on the same port.
    camera.stop();
    bool restarted = false;
    for (int attempt = 0; attempt < 20 && !restarted; ++attempt) {
        restarted = camera.start({QStringLiteral("--width"), QStringLiteral("320"),
                                  QStringLiteral("--height"), QStringLiteral("240")},
                                 port);
        if (!restarted)
            settle(500);
    }
    QVERIFY2(restarted, qPrintable(camera.error()));
    QTRY_VERIFY_WITH_TIMEOUT(sink.countOfSize(QSize(320, 240)) >= 24, 30000);
    // An MP4 track cannot change its size: the recording ended at the change
    // and plays; the grabber itself carries on.
    VERIFY_RECORDING(path, 0.1);
    QVERIFY(grabber.recordStop());
    grabber.destroy();

    QCOMPARE(sink.lastSize(), QSize(320, 240));
    QCOMPARE(sink.sizeChangesAfterFirst(), 1);
    const std::vector<const void*> small = sink.buffersOfSize(QSize(320, 240));
    QVERIFY(small.size() >= 24);
    const std::set<const void*> distinct(small.begin(), small.begin() + 8);
    QCOMPARE(int(distinct.size()), 8);
    for (size_t i = 8; i < small.size(); ++i)
        QCOMPARE(small[i], small[i - 8]);
}

void VantorTest::unreachableServerDestroyReturnsPromptly_data()
{
    QTest::addColumn<bool>("answersConnections");
    QTest::newRow("server that never answers") << true;
    QTest::newRow("nothing listening") << false;
}

void VantorTest::unreachableServerDestroyReturnsPromptly()
{
    QFETCH(bool, answersConnections);
    // A server that takes the connection and then says nothing: the grabber
    // hangs in its first request until its two-second time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 port = silent.serverPort();
    if (!answersConnections)
        silent.close();
    const QByteArray url = "rtsp://127.0.0.1:" + QByteArray::number(port) + "/cam0_0";

    FrameSink sink;
    Vantor grabber;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QVERIFY2(clock.elapsed() < 1000, "init blocked the caller");
    settle(700);
    if (answersConnections)
        QVERIFY(silent.hasPendingConnections() || silent.waitForNewConnection(5000));
    clock.restart();
    QVERIFY(grabber.destroy());
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 1500, qPrintable(QStringLiteral("destroy took %1 ms").arg(took)));
    QCOMPARE(sink.count(), 0);
}

void VantorTest::credentials_data()
{
    QTest::addColumn<QByteArray>("userInfo");
    QTest::addColumn<bool>("frames");
    QTest::newRow("right") << QByteArray("operator:pa%20ss%3A%40%2F") << true;
    QTest::newRow("wrong password") << QByteArray("operator:guess") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void VantorTest::credentials()
{
    QFETCH(QByteArray, userInfo);
    QFETCH(bool, frames);
    CameraSimulator camera;
    QVERIFY2(camera.start({QStringLiteral("--user"), QStringLiteral("operator"),
                           QStringLiteral("--password"), QStringLiteral("pa ss:@/")}),
             qPrintable(camera.error()));
    QByteArray url = camera.location(0).toUtf8();
    if (!userInfo.isEmpty())
        url.replace("rtsp://", "rtsp://" + userInfo + "@");
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    if (frames) {
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    } else {
        settle(3000);
        QCOMPARE(sink.count(), 0);
    }
    QVERIFY(grabber.destroy());
}

Q_DECLARE_METATYPE(VantorStream)

void VantorTest::streamStateTellsWhy_data()
{
    QTest::addColumn<QStringList>("cameraArguments");
    QTest::addColumn<QByteArray>("userInfo");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("nothingListening");
    QTest::addColumn<VantorStream>("expected");
    const QStringList login = {QStringLiteral("--user"), QStringLiteral("operator"),
                               QStringLiteral("--password"), QStringLiteral("secret")};
    QTest::newRow("playing") << QStringList() << QByteArray() << 0 << false << VantorStream::Playing;
    QTest::newRow("wrong password") << login << QByteArray("operator:guess") << 0 << false
                                    << VantorStream::Unauthorized;
    QTest::newRow("no login") << login << QByteArray() << 0 << false << VantorStream::Unauthorized;
    QTest::newRow("channel not served")
        << QStringList{QStringLiteral("--streams"), QStringLiteral("1")} << QByteArray() << 2 << false
        << VantorStream::NotFound;
    QTest::newRow("nothing listening") << QStringList() << QByteArray() << 0 << true
                                       << VantorStream::Unreachable;
}

void VantorTest::streamStateTellsWhy()
{
    QFETCH(QStringList, cameraArguments);
    QFETCH(QByteArray, userInfo);
    QFETCH(int, channel);
    QFETCH(bool, nothingListening);
    QFETCH(VantorStream, expected);

    const QString events = m_dir.filePath(QStringLiteral("events-%1.jsonl").arg(QTest::currentDataTag()));
    CameraSimulator camera;
    QByteArray url;
    if (nothingListening) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = "rtsp://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/cam0_0";
    } else {
        QVERIFY2(camera.start(cameraArguments + QStringList{QStringLiteral("--events"), events}),
                 qPrintable(camera.error()));
        url = camera.location(channel).toUtf8();
        if (!userInfo.isEmpty())
            url.replace("rtsp://", "rtsp://" + userInfo + "@");
    }

    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    QCOMPARE(int(grabber.streamState().state), int(VantorStream::Idle));
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY2_WITH_TIMEOUT(told.saw(expected), qPrintable(kindsText(told.kinds())), StartTimeoutMs);
    QCOMPARE(told.kinds(), (QList<int>{int(VantorStream::Connecting), int(expected)}));
    const VantorStreamState state = grabber.streamState();
    QCOMPARE(int(state.state), int(expected));
    if (expected == VantorStream::Playing) {
        QCOMPARE(state.width, 640);
        QCOMPARE(state.height, 480);
        // The simulator sends at most 30 a second; a busy machine makes it
        // fewer, and the rate says what arrives.
        QVERIFY2(state.framesPerSecond > 0.5 && state.framesPerSecond < 31.0,
                 qPrintable(QString::number(state.framesPerSecond)));
        QCOMPARE(state.retryInMs, -1);
        QCOMPARE(told.lastStream().width, 640);
        // Told on the thread that runs the frame callback, and only there.
        QCOMPARE(told.threads().size(), size_t(1));
        QVERIFY(*told.threads().begin() == sink.thread());
    } else {
        QCOMPARE(sink.count(), 0);
        QVERIFY(std::strlen(state.reason) > 0);
        if (expected == VantorStream::Unauthorized) {
            // No retry: the camera sees one failed login, not one a second.
            QCOMPARE(state.retryInMs, -1);
            settle(4000);
            QCOMPARE(told.kinds().size(), 2);
            QCOMPARE(countEvents(events, "rtsp-login-failed"), userInfo.isEmpty() ? 0 : 1);
        } else {
            QCOMPARE(state.retryInMs, 1000);
        }
    }
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
    QCOMPARE(int(grabber.streamState().state), int(VantorStream::Idle));
}

void VantorTest::retriesBackOff()
{
    // A server that hangs up on every connection: each attempt fails at once,
    // so the attempts counted are the pauses between them.
    QTcpServer hangUp;
    QVERIFY(hangUp.listen(QHostAddress::LocalHost, 0));
    int attempts = 0;
    connect(&hangUp, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = hangUp.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    const QByteArray url = "rtsp://127.0.0.1:" + QByteArray::number(hangUp.serverPort()) + "/cam0_0";
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    // Attempts at 0, 1, 3 and 7 s; a fixed 1-second pause would make nine.
    settle(8500);
    const VantorStreamState state = grabber.streamState();
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
    QVERIFY2(attempts >= 3 && attempts <= 5, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
    QVERIFY2(state.retryInMs >= 4000, qPrintable(QString::number(state.retryInMs)));
    // Told once, not once per attempt.
    QCOMPARE(told.kinds().size(), 2);
    QCOMPARE(told.kinds().first(), int(VantorStream::Connecting));
}

void VantorTest::lostAndPlayingAgain()
{
    CameraSimulator camera;
    QVERIFY2(camera.start(), qPrintable(camera.error()));
    const int port = camera.rtspPort();
    const QByteArray url = camera.location(0).toUtf8();
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(told.saw(VantorStream::Playing), StartTimeoutMs);

    camera.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(told.saw(VantorStream::Lost), qPrintable(kindsText(told.kinds())), 15000);
    QCOMPARE(told.lastStream().retryInMs, 1000);
    settle(1500); // a failed attempt or two on the way: no news
    QVERIFY2(camera.start({}, port), qPrintable(camera.error()));
    const int before = sink.count();
    QTRY_VERIFY2_WITH_TIMEOUT(told.saw(VantorStream::Playing, 2), qPrintable(kindsText(told.kinds())),
                              StartTimeoutMs);
    QVERIFY(sink.count() > before);
    QCOMPARE(told.kinds(), (QList<int>{int(VantorStream::Connecting), int(VantorStream::Playing),
                                       int(VantorStream::Lost), int(VantorStream::Playing)}));
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
}

void VantorTest::recordStateIsTold()
{
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    const QString path = recordingPath(QStringLiteral("told.mp4"));
    QVERIFY(grabber.recordStart(path.toUtf8().constData()));
    QTRY_VERIFY_WITH_TIMEOUT(!told.records().empty(), 5000);
    QVERIFY(told.records().front().recording);
    QCOMPARE(QString::fromUtf8(told.records().front().path), path);
    QTRY_VERIFY_WITH_TIMEOUT(grabber.recordState().secondsWritten >= 1.5, 15000);
    const VantorRecordState running = grabber.recordState();
    QVERIFY(running.recording);
    QVERIFY(running.bytesWritten > 0);
    QVERIFY(running.queuedPackets >= 0 && running.queuedPackets < 30);
    // Once the first key frame is in the file, its arrival anchors the file's
    // time on the monotonic clock: told, while recording.
    QVERIFY(running.anchorSteadyNs > 0);
    QCOMPARE(running.anchorFileSeconds, 0.0);
    QVERIFY(running.anchorSteadyNs <= std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    QVERIFY(grabber.recordStop());
    // Start, anchor, stop: nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(int(told.records().size()), 3, 5000);
    QVERIFY(told.records()[1].recording);
    QCOMPARE(told.records()[1].anchorSteadyNs, running.anchorSteadyNs);
    const VantorRecordState stopped = told.records().back();
    QVERIFY(!stopped.recording);
    QCOMPARE(int(stopped.ended), int(VantorRecordEnd::None));
    QCOMPARE(QString::fromUtf8(stopped.path), path);
    QVERIFY(grabber.recordState().secondsWritten >= running.secondsWritten);
    QVERIFY(grabber.recordState().bytesWritten >= running.bytesWritten);
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
    VERIFY_RECORDING(path, 1.5);
}

void VantorTest::writeErrorEndsTheRecording()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    QVERIFY(grabber.recordStart("/dev/full"));
    QTRY_VERIFY_WITH_TIMEOUT(told.records().size() >= 2, 10000);
    const VantorRecordState ended = told.records().back();
    QVERIFY(!ended.recording);
    QCOMPARE(int(ended.ended), int(VantorRecordEnd::WriteFailed));
    QCOMPARE(QString::fromUtf8(ended.reason), QString::fromUtf8(std::strerror(ENOSPC)));
    QCOMPARE(int(grabber.recordState().ended), int(VantorRecordEnd::WriteFailed));
    // The pictures go on.
    const int before = sink.count();
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= before + 30, 10000);
    QVERIFY(grabber.recordStop());
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
}

void VantorTest::anEndByItselfWinsOverALaterStop_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("reason");
    QTest::newRow("write error") << QStringLiteral("full disk") << int(VantorRecordEnd::WriteFailed)
                                 << QString::fromUtf8(std::strerror(ENOSPC));
    QTest::newRow("picture size changed") << QStringLiteral("size change")
                                          << int(VantorRecordEnd::PictureSizeChanged)
                                          << QStringLiteral("picture size changed");
}

void VantorTest::anEndByItselfWinsOverALaterStop()
{
    // The file ended by itself and is being closed (held there) when the
    // stop comes: the end is what happened to the file, not a normal stop.
    QFETCH(QString, how);
    QFETCH(int, expected);
    QFETCH(QString, reason);
    const bool fullDisk = how == QLatin1String("full disk");
    if (fullDisk && !QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    CameraSimulator camera;
    QVERIFY2(camera.start({QStringLiteral("--width"), QStringLiteral("320"),
                           QStringLiteral("--height"), QStringLiteral("240")}),
             qPrintable(camera.error()));
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(camera.location(0).toUtf8().constData(), &sink, &FrameSink::onFrame, 0,
                         nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    CloseHold hold;
    const QString path = recordingPath(QStringLiteral("ends by itself.mp4"));
    QVERIFY(grabber.recordStart(fullDisk ? "/dev/full" : path.toUtf8().constData()));
    if (!fullDisk) {
        QTRY_VERIFY_WITH_TIMEOUT(grabber.recordState().secondsWritten >= 1.0, 15000);
        QVERIFY(!hold.held());
        const int port = camera.rtspPort();
        camera.stop();
        bool restarted = false;
        for (int attempt = 0; attempt < 20 && !restarted; ++attempt) {
            restarted = camera.start({QStringLiteral("--width"), QStringLiteral("160"),
                                      QStringLiteral("--height"), QStringLiteral("128")},
                                     port);
            if (!restarted)
                settle(500);
        }
        QVERIFY2(restarted, qPrintable(camera.error()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 30000);
    QVERIFY(grabber.recordStop());
    const VantorRecordState stopped = grabber.recordState();
    hold.release();
    QVERIFY(!stopped.recording);
    QCOMPARE(int(stopped.ended), expected);
    QCOMPARE(QString::fromUtf8(stopped.reason), reason);
    QVERIFY(grabber.destroy());
    if (!fullDisk)
        VERIFY_RECORDING(path, 0.5);
}

void VantorTest::recordingSurvivesSigkill()
{
#ifndef VANTOR_RECORD_PROCESS
    QSKIP("the recording helper was not built");
#else
    // A process that records until it is killed, with no chance to finish
    // its file.
    const QString path = recordingPath(QStringLiteral("killed.mp4"));
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    recorder.start(QStringLiteral(VANTOR_RECORD_PROCESS), {m_camera.location(0), path});
    QVERIFY2(recorder.waitForStarted(10000), qPrintable(recorder.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, StartTimeoutMs);
    settle(5000);
    QCOMPARE(recorder.state(), QProcess::Running);
    ::kill(pid_t(recorder.processId()), SIGKILL);
    QVERIFY(recorder.waitForFinished(10000));
    QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);
    VERIFY_RECORDING(path, 3.0);
#endif
}


void VantorTest::recordStartNeedsPictures()
{
    // A stream that brings no picture (here: a wrong login) has nothing to
    // record: no file, no recording claimed.
    CameraSimulator camera;
    QVERIFY2(camera.start({QStringLiteral("--user"), QStringLiteral("operator"),
                           QStringLiteral("--password"), QStringLiteral("secret")}),
             qPrintable(camera.error()));
    QByteArray url = camera.location(0).toUtf8();
    url.replace("rtsp://", "rtsp://operator:guess@");
    FrameSink sink;
    Vantor grabber;
    QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(int(grabber.streamState().state), int(VantorStream::Unauthorized),
                              StartTimeoutMs);
    const QString path = recordingPath(QStringLiteral("no picture.mp4"));
    QVERIFY(!grabber.recordStart(path.toUtf8().constData()));
    QVERIFY(!grabber.clipStart(path.toUtf8().constData()));
    QCOMPARE(grabber.recordPath[0], '\0');
    QVERIFY(!grabber.recordState().recording);
    QVERIFY(!grabber.clipState().recording);
    QVERIFY(!QFileInfo::exists(path));
    grabber.destroy();
}

void VantorTest::clipStartsWithTheRingsOldestKeyFrame()
{
    constexpr double Pre = 3.0;
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setPreEventBuffer(Pre, RingBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    // The ring holds the newest key frame at least Pre seconds old: one key
    // frame a second, so between Pre and Pre + 1 s (more when a loaded
    // machine slows the camera down).
    QTRY_VERIFY_WITH_TIMEOUT(grabber.preEventBuffer().seconds >= Pre, StartTimeoutMs + 10000);
    const VantorPreEvent ring = grabber.preEventBuffer();
    QVERIFY2(ring.seconds < Pre + 4.0, qPrintable(QString::number(ring.seconds)));
    QVERIFY(ring.bytes > 0 && ring.bytes <= RingBytes);
    QVERIFY(ring.packets > 0);

    const QString path = recordingPath(QStringLiteral("ALARM_clip.mp4"));
    const qint64 eventMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(grabber.clipStart(path.toUtf8().constData()));
    // Where the clip's time is on the monotonic clock is known at once.
    const VantorRecordState started = grabber.clipState();
    QVERIFY(started.recording);
    QCOMPARE(QString::fromUtf8(started.path), path);
    QVERIFY(started.anchorSteadyNs > 0);
    QCOMPARE(started.anchorFileSeconds, 0.0);
    QVERIFY(!grabber.recordState().recording);
    settle(2000);
    QVERIFY(grabber.clipStop());
    QVERIFY(!grabber.clipStop());
    const VantorRecordState stopped = grabber.clipState();
    QVERIFY(!stopped.recording);
    QCOMPARE(int(stopped.ended), int(VantorRecordEnd::None));
    QCOMPARE(stopped.anchorSteadyNs, started.anchorSteadyNs);
    QVERIFY(stopped.secondsWritten >= Pre);
    QTRY_VERIFY_WITH_TIMEOUT(told.clips().size() >= 2, 5000);
    QVERIFY(told.clips().front().recording);
    QVERIFY(!told.clips().back().recording);
    QVERIFY(told.records().empty());
    grabber.setListener(nullptr);
    const qint64 toWall = steadyToWallMs();
    grabber.destroy();

    VERIFY_RECORDING(path, Pre + 1.0);
    const QList<StampedFrame> frames = stampedFrames(path);
    // What the ring held, and the live part after it.
    QVERIFY2(frames.size() > ring.packets, qPrintable(QStringLiteral("%1 pictures, %2 in the ring")
                                                          .arg(frames.size())
                                                          .arg(ring.packets)));
    for (const StampedFrame& frame : frames)
        QVERIFY2(frame.stampMs > 0, "a picture without the camera's time stamp");
    // The clip begins before the event, at the ring's oldest key frame: no
    // later than Pre seconds before it plus one key-frame interval, and not
    // much more than a key-frame interval earlier.
    const qint64 first = frames.front().stampMs;
    QVERIFY2(first <= eventMs - qint64(Pre * 1000) + 1000,
             qPrintable(QStringLiteral("first picture %1 ms before the event").arg(eventMs - first)));
    QVERIFY2(first >= eventMs - qint64(Pre * 1000) - 4000,
             qPrintable(QStringLiteral("first picture %1 ms before the event").arg(eventMs - first)));
    // Ring and live stream join without a picture lost or doubled, and the
    // file's times follow the camera's clock to within a picture.
    for (int i = 1; i < frames.size(); ++i) {
        QVERIFY2(frames[i].stampMs > frames[i - 1].stampMs, qPrintable(QStringLiteral("picture %1").arg(i)));
        QVERIFY2(frames[i].stampMs - frames[i - 1].stampMs < 1000,
                 qPrintable(QStringLiteral("a gap of %1 ms at picture %2")
                                .arg(frames[i].stampMs - frames[i - 1].stampMs)
                                .arg(i)));
        const double drift = (frames[i].stampMs - first) - (frames[i].seconds - frames.front().seconds) * 1000.0;
        QVERIFY2(qAbs(drift) < 100.0, qPrintable(QStringLiteral("picture %1 is %2 ms off").arg(i).arg(drift)));
    }
    // The anchor puts the first picture's arrival on the camera's clock: it
    // came after it was rendered, within the stream's delay.
    const qint64 arrivedMs = started.anchorSteadyNs / 1000000 + toWall;
    QVERIFY2(arrivedMs >= first - 20 && arrivedMs - first < 2000,
             qPrintable(QStringLiteral("arrived %1 ms after it was rendered").arg(arrivedMs - first)));
}

void VantorTest::clipStartWithoutAKeyFrameInTheRing_data()
{
    // Either way the ring has nothing to begin a file with: the clip
    // starts live at the next key frame rather than not at all.
    QTest::addColumn<double>("preSeconds");
    QTest::addColumn<long long>("maxBytes");
    QTest::newRow("ring smaller than a group of pictures") << 3.0 << 1000LL;
    QTest::newRow("ring off") << 0.0 << RingBytes;
}

void VantorTest::clipStartWithoutAKeyFrameInTheRing()
{
    QFETCH(double, preSeconds);
    QFETCH(long long, maxBytes);
    const QString path = recordingPath(QStringLiteral("clip-%1.mp4").arg(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('-'))));
    Vantor grabber;
    QVERIFY(!grabber.clipStart(path.toUtf8().constData())); // no stream at all
    FrameSink sink;
    grabber.setPreEventBuffer(preSeconds, maxBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 45, StartTimeoutMs);
    QVERIFY(grabber.preEventBuffer().bytes <= maxBytes);
    QCOMPARE(grabber.preEventBuffer().bytes, 0LL);
    const qint64 eventMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(grabber.clipStart(path.toUtf8().constData()));
    QVERIFY(grabber.clipState().recording);
    settle(2500);
    QVERIFY(grabber.clipStop());
    grabber.destroy();
    VERIFY_RECORDING(path, 0.1);
    const QList<StampedFrame> frames = stampedFrames(path);
    QVERIFY2(!frames.isEmpty(), "the pictures and their times do not match up");
    // Nothing from before the event: the camera rendered its first picture
    // after it (give or take the stream's delay).
    QVERIFY2(frames.front().stampMs >= eventMs - 1000,
             qPrintable(QStringLiteral("first picture %1 ms before the event").arg(eventMs - frames.front().stampMs)));
}

void VantorTest::clipRunsBesideARecording()
{
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setPreEventBuffer(1.0, RingBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(grabber.preEventBuffer().seconds >= 1.0, StartTimeoutMs);
    const QString recording = recordingPath(QStringLiteral("beside-recording.mp4"));
    const QString clip = recordingPath(QStringLiteral("beside-clip.mp4"));
    QVERIFY(grabber.recordStart(recording.toUtf8().constData()));
    settle(1500);
    QVERIFY(grabber.clipStart(clip.toUtf8().constData()));
    QVERIFY(grabber.recordState().recording);
    settle(2000);
    QVERIFY(grabber.clipStop());
    // The recording goes on without the clip.
    QVERIFY(grabber.recordState().recording);
    VERIFY_RECORDING(clip, 2.0);
    const double atClipStop = grabber.recordState().secondsWritten;
    QTRY_VERIFY_WITH_TIMEOUT(grabber.recordState().secondsWritten >= atClipStop + 1.0, 10000);
    QVERIFY(grabber.recordStop());
    QTRY_VERIFY_WITH_TIMEOUT(!told.records().back().recording, 5000);
    grabber.setListener(nullptr);
    grabber.destroy();
    VERIFY_RECORDING(recording, 3.0);
    // Each told on its own: the recording's notices name only its file.
    for (const VantorRecordState& state : told.records())
        QCOMPARE(QString::fromUtf8(state.path), recording);
    for (const VantorRecordState& state : told.clips())
        QCOMPARE(QString::fromUtf8(state.path), clip);
    QVERIFY(!told.records().back().recording);
    QVERIFY(!told.clips().back().recording);
}

void VantorTest::clipEndsOnAFullDisk()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setPreEventBuffer(1.0, RingBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(grabber.preEventBuffer().seconds >= 1.0, StartTimeoutMs);
    const QString recording = recordingPath(QStringLiteral("beside-full-disk.mp4"));
    QVERIFY(grabber.recordStart(recording.toUtf8().constData()));
    QVERIFY(grabber.clipStart("/dev/full"));
    QTRY_VERIFY_WITH_TIMEOUT(!told.clips().empty() && !told.clips().back().recording, 10000);
    const VantorRecordState ended = told.clips().back();
    QCOMPARE(int(ended.ended), int(VantorRecordEnd::WriteFailed));
    QCOMPARE(QString::fromUtf8(ended.reason), QString::fromUtf8(std::strerror(ENOSPC)));
    // The pictures and the recording go on.
    const int before = sink.count();
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= before + 30, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(grabber.recordState().secondsWritten >= 1.0, 10000);
    QVERIFY(grabber.recordState().recording);
    QVERIFY(grabber.clipStop());
    QCOMPARE(int(grabber.clipState().ended), int(VantorRecordEnd::WriteFailed));
    QVERIFY(grabber.recordStop());
    grabber.setListener(nullptr);
    grabber.destroy();
    VERIFY_RECORDING(recording, 0.5);
}

void VantorTest::clipSurvivesSigkill()
{
#ifndef VANTOR_RECORD_PROCESS
    QSKIP("the recording helper was not built");
#else
    // A console killed during an alarm clip, with no chance to finish it.
    const QString path = recordingPath(QStringLiteral("ALARM_killed.mp4"));
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    recorder.start(QStringLiteral(VANTOR_RECORD_PROCESS),
                   {m_camera.location(0), path, QStringLiteral("--clip"), QStringLiteral("2")});
    QVERIFY2(recorder.waitForStarted(10000), qPrintable(recorder.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, StartTimeoutMs + 10000);
    settle(4000);
    QCOMPARE(recorder.state(), QProcess::Running);
    ::kill(pid_t(recorder.processId()), SIGKILL);
    QVERIFY(recorder.waitForFinished(10000));
    QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);
    // The two seconds before, and the live part up to its last fragment.
    VERIFY_RECORDING(path, 4.0);
#endif
}

void VantorTest::slowDiskNeverHoldsUpTheCaller()
{
    // A share that has stalled: a pipe whose reader takes nothing. The
    // writer blocks in write(); no call of the program may wait for it.
    const QString path = recordingPath(QStringLiteral("stalled share"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QByteArray received;
    auto drain = [&] {
        for (;;) {
            char buffer[65536];
            pollfd wait{reader, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0)
                return;
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0)
                return;
            received.append(buffer, int(n));
        }
    };

    FrameSink sink;
    auto grabber = std::make_unique<Vantor>();
    QVERIFY(grabber->init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 5, StartTimeoutMs);
    QVERIFY(grabber->recordStart(path.toUtf8().constData()));
    QTRY_VERIFY_WITH_TIMEOUT(grabber->recordState().queuedPackets >= 10, 30000);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(grabber->recordStop());
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QStringLiteral("recordStop took %1 ms").arg(clock.elapsed())));
    // The file is still being written out: it is not created anew under its writer.
    clock.restart();
    QVERIFY(!grabber->recordStart(path.toUtf8().constData()));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QStringLiteral("recordStart took %1 ms").arg(clock.elapsed())));

    // Teardown with the writer still stuck: on a thread of its own here, so
    // that a teardown that waits for the disk fails the test instead of
    // hanging it.
    std::atomic<bool> gone{false};
    std::thread teardown([&] {
        grabber.reset();
        gone = true;
    });
    clock.restart();
    while (!gone && clock.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool returned = gone.load();
    // Let the disk catch up: the writer finishes the file in the background
    // (and a teardown that waited for it returns).
    drain();
    teardown.join();
    ::close(reader);
    QVERIFY2(returned, "teardown waited for the stalled disk");
    QVERIFY(received.size() > 0);
    const QString copy = recordingPath(QStringLiteral("what the stalled share got.mp4"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(received);
    file.close();
    VERIFY_RECORDING(copy, 0.1);
}

void VantorTest::undecodedPicturesAreTold_data()
{
    QTest::addColumn<bool>("switchedWhilePlaying");
    QTest::newRow("off from init") << false;
    QTest::newRow("switched off while playing") << true;
}

void VantorTest::undecodedPicturesAreTold()
{
    // The station's grabber decodes nothing, but its owner still counts the
    // pictures: one call per picture, as many as a decoding grabber beside it
    // on the same stream gets.
    QFETCH(bool, switchedWhilePlaying);
    PictureKeeper beside;
    Vantor decodingGrabber;
    QVERIFY(decodingGrabber.init(location().constData(), &beside, &PictureKeeper::onFrame, 0, nullptr));

    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    if (!switchedWhilePlaying)
        grabber.setDecoding(false);
    QCOMPARE(grabber.decoding(), switchedWhilePlaying);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    long long decodedAtSwitch = 0;
    if (switchedWhilePlaying) {
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictureCount() >= 10, StartTimeoutMs);
        grabber.setDecoding(false);
        QVERIFY(!grabber.decoding());
        decodedAtSwitch = grabber.picturesDecoded();
        QVERIFY(decodedAtSwitch >= 10);
    }
    QTRY_VERIFY_WITH_TIMEOUT(sink.nullCount() >= 30, StartTimeoutMs);
    // Off at the next picture: at most the one being decoded at the switch.
    QVERIFY2(grabber.picturesDecoded() <= decodedAtSwitch + 1,
             qPrintable(QStringLiteral("%1 decoded, %2 at the switch")
                            .arg(grabber.picturesDecoded())
                            .arg(decodedAtSwitch)));
    QCOMPARE(sink.picturesAfterNull(), 0);
    QCOMPARE(sink.pictureCount() > 0, switchedWhilePlaying);
    QCOMPARE(sink.lastSize(), QSize(640, 480));
    QCOMPARE(sink.sizeChangesAfterFirst(), 0);
    // Playing, with the size the stream's parameter sets give, told once.
    QTRY_VERIFY_WITH_TIMEOUT(told.saw(VantorStream::Playing), StartTimeoutMs);
    const VantorStreamState playing = grabber.streamState();
    QCOMPARE(int(playing.state), int(VantorStream::Playing));
    QCOMPARE(playing.width, 640);
    QCOMPARE(playing.height, 480);
    QVERIFY2(playing.framesPerSecond > 0.5 && playing.framesPerSecond < 31.0,
             qPrintable(QString::number(playing.framesPerSecond)));
    QCOMPARE(told.kinds(), (QList<int>{int(VantorStream::Connecting), int(VantorStream::Playing)}));

    // Once per picture: over the same seconds as many calls as the decoding
    // grabber beside it (give or take the pictures one of them is behind).
    QTRY_VERIFY_WITH_TIMEOUT(beside.count() >= 5, StartTimeoutMs);
    const int calls = sink.count();
    const int besideCalls = beside.count();
    settle(4000);
    const int undecoded = sink.count() - calls;
    const int decoded = beside.count() - besideCalls;
    QVERIFY2(decoded > 0 && qAbs(undecoded - decoded) <= qMax(10, decoded / 4),
             qPrintable(QStringLiteral("%1 calls without decoding, %2 with").arg(undecoded).arg(decoded)));
    QCOMPARE(sink.picturesAfterNull(), 0);
    QVERIFY(grabber.picturesDecoded() <= decodedAtSwitch + 1);
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
    decodingGrabber.destroy();
    QVERIFY(!sink.overlapped());
    // The setting outlives the stream.
    QVERIFY(!grabber.decoding());
}

void VantorTest::decodingSwitchedOnAgain()
{
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setDecoding(false);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(sink.nullCount() >= 10, StartTimeoutMs);
    QCOMPARE(grabber.picturesDecoded(), 0LL);
    grabber.setDecoding(true);
    // Pictures again from the next key frame on (one a second at least).
    QTRY_VERIFY_WITH_TIMEOUT(sink.picturesAfterNull() >= 10, StartTimeoutMs);
    QVERIFY(grabber.picturesDecoded() >= 10);
    const int nulls = sink.nullCount();
    settle(500);
    QCOMPARE(sink.nullCount(), nulls);
    QCOMPARE(sink.lastSize(), QSize(640, 480));
    QCOMPARE(sink.sizeChangesAfterFirst(), 0);
    // The stream played on throughout: nothing new to tell.
    QCOMPARE(told.kinds(), (QList<int>{int(VantorStream::Connecting), int(VantorStream::Playing)}));
    grabber.setListener(nullptr);
    QVERIFY(grabber.destroy());
}

void VantorTest::recordingAndClipWithoutDecoding()
{
    constexpr double Pre = 2.0;
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setDecoding(false);
    grabber.setPreEventBuffer(Pre, RingBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(grabber.preEventBuffer().seconds >= Pre, StartTimeoutMs + 10000);
    const QString recording = recordingPath(QStringLiteral("undecoded-recording.mp4"));
    const QString clip = recordingPath(QStringLiteral("undecoded-ALARM.mp4"));
    QVERIFY(grabber.recordStart(recording.toUtf8().constData()));
    const qint64 eventMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(grabber.clipStart(clip.toUtf8().constData()));
    QTRY_VERIFY_WITH_TIMEOUT(grabber.recordState().secondsWritten >= 2.0, 15000);
    QVERIFY(grabber.clipStop());
    QVERIFY(grabber.recordStop());
    QTRY_VERIFY_WITH_TIMEOUT(!told.records().empty() && !told.records().back().recording, 5000);
    QCOMPARE(int(told.records().back().ended), int(VantorRecordEnd::None));
    QCOMPARE(int(grabber.clipState().ended), int(VantorRecordEnd::None));
    QCOMPARE(grabber.picturesDecoded(), 0LL);
    QCOMPARE(sink.pictureCount(), 0);
    grabber.setListener(nullptr);
    grabber.destroy();

    VERIFY_RECORDING(recording, 1.5);
    VERIFY_RECORDING(clip, Pre + 1.0);
    // The clip still begins with the ring's oldest key frame, before the event.
    const QList<StampedFrame> frames = stampedFrames(clip);
    QVERIFY2(!frames.isEmpty(), "the pictures and their times do not match up");
    const qint64 first = frames.front().stampMs;
    QVERIFY2(first > 0 && first <= eventMs - qint64(Pre * 1000) + 1000,
             qPrintable(QStringLiteral("first picture %1 ms before the event").arg(eventMs - first)));
}

void VantorTest::newestPictureIsTheDecodedOne_data()
{
    QTest::addColumn<bool>("decode");
    QTest::addColumn<double>("ringSeconds");
    QTest::addColumn<bool>("held");
    QTest::newRow("decoding off, ring off") << false << 0.0 << true;
    QTest::newRow("decoding off, ring on") << false << 2.0 << true;
    QTest::newRow("decoding on, ring on") << true << 2.0 << true;
    // Nothing keeps packets then: the frame callback has the pictures.
    QTest::newRow("decoding on, ring off") << true << 0.0 << false;
}

void VantorTest::newestPictureIsTheDecodedOne()
{
    QFETCH(bool, decode);
    QFETCH(double, ringSeconds);
    QFETCH(bool, held);
    // The decoding path's pictures of the same stream, to compare with.
    PictureKeeper beside;
    Vantor decodingGrabber;
    QVERIFY(decodingGrabber.init(location().constData(), &beside, &PictureKeeper::onFrame, 0, nullptr));

    FrameSink sink;
    Vantor grabber;
    grabber.setDecoding(decode);
    grabber.setPreEventBuffer(ringSeconds, RingBytes);
    QVERIFY(grabber.init(location().constData(), &sink, &FrameSink::onFrame, 0, nullptr));
    // More than a key-frame interval of pictures: a key frame is in.
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 45, StartTimeoutMs);

    std::vector<unsigned char> rgb{1, 2, 3};
    int width = -1;
    int height = -1;
    if (!held) {
        QVERIFY(!grabber.decodeNewestPicture(rgb, width, height));
        QCOMPARE(rgb, (std::vector<unsigned char>{1, 2, 3}));
        QCOMPARE(width, -1);
        QCOMPARE(height, -1);
        grabber.destroy();
        decodingGrabber.destroy();
        return;
    }
    QVERIFY(grabber.decodeNewestPicture(rgb, width, height));
    const qint64 takenMs = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(width, 640);
    QCOMPARE(height, 480);
    QCOMPARE(rgb.size(), size_t(640 * 480 * 3));
    // The newest picture: the camera rendered it moments ago.
    const qint64 stamp = readStamp(rgb.data(), width, height);
    QVERIFY2(stamp > 0, "no time stamp in the picture: not decoded, or another pixel layout");
    QVERIFY2(stamp <= takenMs + 50 && takenMs - stamp < 5000,
             qPrintable(QStringLiteral("rendered %1 ms before").arg(takenMs - stamp)));
    if (!decode)
        QCOMPARE(grabber.picturesDecoded(), 0LL);
    // The same picture the decoding path delivered, byte for byte but for
    // rounding.
    QTRY_VERIFY_WITH_TIMEOUT(!beside.stamped(stamp).isEmpty(), 10000);
    const QByteArray delivered = beside.stamped(stamp);
    QCOMPARE(size_t(delivered.size()), rgb.size());
    const double difference = meanDifference(rgb.data(),
                                             reinterpret_cast<const uchar*>(delivered.constData()),
                                             rgb.size());
    QVERIFY2(difference < 1.0, qPrintable(QStringLiteral("mean difference %1").arg(difference)));
    // A second call on a stream that has moved on: a picture as new or newer.
    std::vector<unsigned char> again;
    QVERIFY(grabber.decodeNewestPicture(again, width, height));
    QVERIFY(readStamp(again.data(), width, height) >= stamp);
    grabber.destroy();
    decodingGrabber.destroy();
}

void VantorTest::noNewestPictureWithoutAStream_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("never started") << QStringLiteral("idle");
    QTest::newRow("nothing listening") << QStringLiteral("unreachable");
    QTest::newRow("destroyed") << QStringLiteral("destroyed");
    QTest::newRow("camera lost") << QStringLiteral("lost");
}

void VantorTest::noNewestPictureWithoutAStream()
{
    QFETCH(QString, how);
    const bool streamed = how == QLatin1String("destroyed") || how == QLatin1String("lost");
    CameraSimulator camera;
    if (streamed)
        QVERIFY2(camera.start(), qPrintable(camera.error()));
    const int port = camera.rtspPort();
    FrameSink sink;
    StateLog told;
    Vantor grabber;
    grabber.setListener(&told);
    grabber.setDecoding(false);
    std::vector<unsigned char> rgb{7};
    int width = -1;
    int height = -1;
    if (how == QLatin1String("unreachable")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QByteArray url = "rtsp://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/cam0_0";
        closed.close();
        QVERIFY(grabber.init(url.constData(), &sink, &FrameSink::onFrame, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(told.saw(VantorStream::Unreachable), StartTimeoutMs);
    } else if (streamed) {
        QVERIFY(grabber.init(camera.location(0).toUtf8().constData(), &sink, &FrameSink::onFrame, 0,
                             nullptr));
        // Playing (told after a second of pictures), so that its return can be told apart.
        QTRY_VERIFY_WITH_TIMEOUT(told.saw(VantorStream::Playing), StartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(grabber.decodeNewestPicture(rgb, width, height), StartTimeoutMs);
        QCOMPARE(width, 640);
        rgb = {7};
        width = height = -1;
        if (how == QLatin1String("destroyed")) {
            QVERIFY(grabber.destroy());
        } else {
            camera.stop();
            QTRY_VERIFY_WITH_TIMEOUT(told.saw(VantorStream::Lost), 15000);
        }
    }
    // What was held belongs to a stream that is gone: no picture, nothing touched.
    QVERIFY(!grabber.decodeNewestPicture(rgb, width, height));
    QCOMPARE(rgb, std::vector<unsigned char>{7});
    QCOMPARE(width, -1);
    QCOMPARE(height, -1);
    if (how == QLatin1String("lost")) {
        // Back with the camera, from its first key frame on.
        QVERIFY2(camera.start({}, port), qPrintable(camera.error()));
        QTRY_VERIFY2_WITH_TIMEOUT(told.saw(VantorStream::Playing, 2), qPrintable(kindsText(told.kinds())),
                                  StartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(grabber.decodeNewestPicture(rgb, width, height), StartTimeoutMs);
        QCOMPARE(width, 640);
        QCOMPARE(height, 480);
    }
    grabber.setListener(nullptr);
    grabber.destroy();
}

QTEST_GUILESS_MAIN(VantorTest)
#include "VantorTest.moc"
