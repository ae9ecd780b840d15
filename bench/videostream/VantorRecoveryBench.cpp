// Figures of the grabber's stream and recording states against the camera
// simulator on loopback:
//   - time from a camera restart to the picture returning (median of N), both
//     from the moment the camera went down and from the moment it answered
//     again;
//   - a recording's first-frame delay after recordStart (the wait for the
//     next key frame), median of N;
//   - the writer's queue depth and the frame callback's timing while
//     recording into a slow "disk": a pipe read at a fixed rate below the
//     stream's bit rate.
//
//   vantor-recovery-bench [--camsim PATH] [--restarts N] [--records N]
//                         [--slow-kbyte-per-s K] [--slow-seconds S]

#include "BenchSupport.h"
#include "Vantor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts every picture and, while keepTimes is set, also stamps each callback so the gaps between
// pictures can be measured.
struct Sink
{
    // Guards times, which the grabber's callback appends to while the main thread clears and reads
    // it.
    std::mutex mutex;
    std::atomic<int> frames{0};
    std::vector<Clock::time_point> times; // when recording `times`

    // Read without the lock in the callback; setting and clearing it brackets a timing window.
    std::atomic<bool> keepTimes{false};

    static void onFrame(void* user, void*, int, int)
    {
        auto* sink = static_cast<Sink*>(user);
        if (sink->keepTimes) {
            std::lock_guard<std::mutex> lock(sink->mutex);
            sink->times.push_back(Clock::now());
        }
        ++sink->frames;
    }
};

// The simulator on a fixed port, so it can be restarted where the grabber
// looks for it.
class Camera
{
public:
    // A fixed port lets a restarted simulator come back at the address the grabber keeps using.
    Camera(QString program, int port) : m_program(std::move(program)), m_port(port) {}
    ~Camera() { kill(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("--rtsp-port"), QString::number(m_port),
                                    QStringLiteral("--control-port"), QStringLiteral("0")});
        // The ready line's location is only used as a readiness signal; location() rebuilds the
        // address from the port.
        return !BenchSupport::waitUntilReady(m_process, 30000).isEmpty();
    }
    // Does nothing once the process has stopped, so the destructor may follow an explicit kill.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QByteArray location() const
    {
        return "rtsp://127.0.0.1:" + QByteArray::number(m_port) + "/cam0_0";
    }

private:
    QString m_program;
    int m_port;
    QProcess m_process;
};

// Polls every 0.5 ms and returns true as soon as the condition holds, or false once more than
// timeoutMs has passed since the call.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::usleep(500);
    }
    return true;
}

} // namespace

using BenchSupport::argument;
using BenchSupport::percentile;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString camsim = argument(args, QStringLiteral("--camsim"), BenchSupport::defaultCamsim());
    const int restarts = argument(args, QStringLiteral("--restarts"), QStringLiteral("5")).toInt();
    const int records = argument(args, QStringLiteral("--records"), QStringLiteral("5")).toInt();
    const int slowRate = argument(args, QStringLiteral("--slow-kbyte-per-s"), QStringLiteral("100")).toInt();
    const int slowSeconds = argument(args, QStringLiteral("--slow-seconds"), QStringLiteral("15")).toInt();
    if (camsim.isEmpty()) {
        std::fprintf(stderr, "no camera simulator: pass --camsim PATH\n");
        return 2;
    }
    // A listener on port 0 obtains a free port from the system; leaving the block closes it so the
    // simulator can bind that port.
    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        port = probe.serverPort();
    }
    Camera camera(camsim, port);
    if (!camera.start()) {
        std::fprintf(stderr, "the camera simulator did not become ready\n");
        return 2;
    }
    const QByteArray location = camera.location();
    std::printf("source: %s\n", location.constData());

    Sink sink;
    Vantor grabber;
    grabber.init(location.constData(), &sink, &Sink::onFrame, 0, nullptr);
    // At least 30 pictures within 20 s show the stream is running before anything is measured.
    if (!waitFor([&] { return sink.frames >= 30; }, 20000)) {
        std::fprintf(stderr, "no pictures\n");
        return 1;
    }

    // Camera restarts.
    std::vector<double> fromDown, fromUp;
    for (int i = 0; i < restarts; ++i) {
        // Two seconds of steady stream between restarts.
        QThread::msleep(2000);
        // down is stamped before the kill and up after the simulator reports ready again, so
        // fromDown includes the simulator's own start-up.
        const auto down = Clock::now();
        camera.kill();
        if (!camera.start()) {
            std::fprintf(stderr, "the simulator did not come back\n");
            // Later restarts are abandoned; the printed count shows how many succeeded.
            break;
        }
        const auto up = Clock::now();
        const int before = sink.frames;
        if (!waitFor([&] { return sink.frames > before + 0; }, 60000)) {
            std::fprintf(stderr, "no picture after restart %d\n", i + 1);
            continue;
        }
        // Pictures already decoded before the kill could still be counted;
        // the first one after "up" is what counts.
        const auto back = Clock::now();
        fromDown.push_back(std::chrono::duration<double, std::milli>(back - down).count());
        fromUp.push_back(std::chrono::duration<double, std::milli>(back - up).count());
    }
    if (!fromUp.empty())
        std::printf("camera restart to picture: median %.0f ms from down, %.0f ms from answering "
                    "again (max %.0f / %.0f ms, %zu restarts)\n",
                    percentile(fromDown, 0.5), percentile(fromUp, 0.5), percentile(fromDown, 1.0),
                    percentile(fromUp, 1.0), fromUp.size());
    // The result is not checked; this only gives the grabber up to 30 s to be playing again before
    // the recording tests.
    waitFor([&] { return grabber.streamState().state == VantorStream::Playing; }, 30000);

    // Record Start to the first picture in the file.
    QTemporaryDir dir;
    std::vector<double> firstFrame;
    for (int i = 0; i < records; ++i) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("r%1.mp4").arg(i)));
        // The first-frame delay runs from this stamp to the first written bytes, so it includes
        // the time recordStart itself takes.
        const auto start = Clock::now();
        grabber.recordStart(path.constData());
        const auto opened = Clock::now();
        if (waitFor([&] { return grabber.recordState().bytesWritten > 0; }, 30000))
            firstFrame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const double openMs = std::chrono::duration<double, std::milli>(opened - start).count();
        // Each recording lasts about 500 ms after its first bytes, and 300 ms pass before the next
        // starts.
        QThread::msleep(500);
        const auto stop = Clock::now();
        grabber.recordStop();
        const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
        std::printf("  recordStart returned after %.1f ms, recordStop after %.1f ms\n", openMs, stopMs);
        QThread::msleep(300);
    }
    if (!firstFrame.empty())
        std::printf("Record Start to first picture in the file: median %.0f ms, max %.0f ms (%zu)\n",
                    percentile(firstFrame, 0.5), percentile(firstFrame, 1.0), firstFrame.size());

    // A slow disk: a pipe read at slowRate kB/s.
    auto intervals = [&](const std::vector<Clock::time_point>& times) {
        // n time stamps give n - 1 gaps in milliseconds; fewer than two give none, and percentile
        // then reports 0.
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
        return gaps;
    };
    {
        // A 5 s baseline of callback gaps without recording, to compare against the slow-disk run.
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.times.clear();
    }
    sink.keepTimes = true;
    QThread::msleep(5000);
    sink.keepTimes = false;
    std::vector<double> idleGaps;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        idleGaps = intervals(sink.times);
        sink.times.clear();
    }

    // A FIFO stands in for the disk, so the writer can go no faster than the reader thread drains
    // it.
    const QByteArray pipePath = QFile::encodeName(dir.filePath(QStringLiteral("slow")));
    ::mkfifo(pipePath.constData(), 0600);
    // Opened without blocking so the open returns before any writer exists; the thread clears the
    // flag so later reads wait for data.
    const int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK);
    std::atomic<bool> readerDone{false};
    std::atomic<long long> readBytes{0};
    std::thread slowReader([&] {
        const int flags = ::fcntl(reader, F_GETFL);
        ::fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
        // One tenth of a second's allowance per read: at 100 kB/s, 100 * 1024 / 10 + 1 = 10241
        // bytes every 100 ms.
        std::vector<char> buffer(size_t(slowRate) * 1024 / 10 + 1);
        for (;;) {
            const auto tick = Clock::now();
            const ssize_t n = ::read(reader, buffer.data(), buffer.size());
            // A read of 0 means no writer holds the pipe open; errors other than EINTR and EAGAIN
            // also end the reader.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
            if (n > 0)
                readBytes += n;
            // Pacing from the start of each tick keeps at most one buffer per 100 ms, however long
            // the read took.
            std::this_thread::sleep_until(tick + std::chrono::milliseconds(100));
        }
        readerDone = true;
    });
    sink.keepTimes = true;
    // The grabber writes the recording into the FIFO.
    grabber.recordStart(pipePath.constData());
    int peakQueue = 0;
    QElapsedTimer recording;
    recording.start();
    double endedAfter = -1;
    std::vector<std::pair<double, int>> depth;
    // Samples the writer every 100 ms, keeping the peak queue and a time-stamped depth series.
    while (recording.elapsed() < slowSeconds * 1000) {
        const VantorRecordState state = grabber.recordState();
        peakQueue = std::max(peakQueue, state.queuedPackets);
        depth.emplace_back(recording.elapsed() / 1000.0, state.queuedPackets);
        // A recording stopped by the grabber itself, with an end reason, ends the run early and
        // its reason is printed.
        if (!state.recording && state.ended != VantorRecordEnd::None) {
            endedAfter = recording.elapsed() / 1000.0;
            std::printf("  recording ended by itself after %.1f s: %s\n", endedAfter, state.reason);
            break;
        }
        QThread::msleep(100);
    }
    sink.keepTimes = false;
    const auto stop = Clock::now();
    // How long recordStop takes is printed as the time to write out the queue at the reader's
    // pace.
    grabber.recordStop();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
    // The reader ends when the writer's side closes and a read returns 0.
    slowReader.join();
    ::close(reader);
    std::vector<double> slowGaps;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        slowGaps = intervals(sink.times);
    }
    std::printf("slow disk (%d kB/s read): writer queue peak %d packets; depth", slowRate, peakQueue);
    // Every tenth sample, about once a second at 100 ms polling, printed as "seconds:packets".
    for (size_t i = 0; i < depth.size(); i += 10)
        std::printf(" %.0fs:%d", depth[i].first, depth[i].second);
    std::printf("\n  recordStop returned after %.0f ms (the queue written out at the disk's pace)\n",
                stopMs);
    // Nearest rank: with 150 gaps the 99th percentile is the sorted value at index size_t(0.99 *
    // 149 + 0.5) = 148.
    std::printf("frame callback interval without recording: median %.1f ms, 99th %.1f ms, max %.1f ms "
                "(%zu)\n",
                percentile(idleGaps, 0.5), percentile(idleGaps, 0.99), percentile(idleGaps, 1.0),
                idleGaps.size());
    std::printf("frame callback interval recording to the slow disk: median %.1f ms, 99th %.1f ms, "
                "max %.1f ms (%zu)\n",
                percentile(slowGaps, 0.5), percentile(slowGaps, 0.99), percentile(slowGaps, 1.0),
                slowGaps.size());
    grabber.destroy();
    return 0;
}
