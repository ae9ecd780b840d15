// Measures the video grabber on loopback against the camera simulator:
//   - time from init to the first picture (median of several starts),
//   - pictures per second delivered,
//   - CPU of receiving and decoding (this process, all threads),
//   - latency from the simulator's time stamp (--stamp-time) to the callback.
//
//   vantor-bench [--camsim PATH] [--seconds N] [--starts N] [--width W --height H]
//   vantor-bench --url rtsp://...    (any source; no latency without stamps)

#include "BenchSupport.h"
#include "Vantor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The simulator's stamp: 56 blocks of 16 x 16 pixels from the top left, left
// to right and row by row, white = 1, most significant bit first; 48 bits of
// milliseconds since 1970 then 8 bits of the sum of those six bytes.
bool readStamp(const unsigned char* rgb, int width, int height, qint64* milliseconds)
{
    constexpr int Block = 16;
    constexpr int Bits = 56;
    const int perRow = width / Block;
    if (perRow <= 0 || (Bits + perRow - 1) / perRow * Block > height)
        return false;
    quint64 word = 0;
    for (int k = 0; k < Bits; ++k) {
        const int x = (k % perRow) * Block + Block / 2;
        const int y = (k / perRow) * Block + Block / 2;
        const unsigned char* p = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
        word = (word << 1) | ((p[0] + p[1] + p[2]) / 3 >= 128 ? 1u : 0u);
    }
    const quint64 ms = word >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += unsigned(ms >> (8 * i)) & 0xFF;
    if ((sum & 0xFF) != (word & 0xFF))
        return false;
    *milliseconds = qint64(ms);
    return true;
}

struct Sink
{
    std::mutex mutex;
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::vector<qint64> latencies;
    int unreadable = 0;
    bool measureLatency = false;

    static void onFrame(void* user, void* frame, int width, int height)
    {
        auto* sink = static_cast<Sink*>(user);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        sink->width = width;
        sink->height = height;
        if (sink->measureLatency) {
            qint64 stamp = 0;
            std::lock_guard<std::mutex> lock(sink->mutex);
            // A picture without a stamp can pass the check byte by chance.
            if (readStamp(static_cast<unsigned char*>(frame), width, height, &stamp)
                && now - stamp > -1000 && now - stamp < 60000)
                sink->latencies.push_back(now - stamp);
            else
                ++sink->unreadable;
        }
        ++sink->frames;
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

using BenchSupport::argument;
using BenchSupport::percentile;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString camsim = argument(args, QStringLiteral("--camsim"), BenchSupport::defaultCamsim());
    QString url = argument(args, QStringLiteral("--url"), QString());
    const int seconds = argument(args, QStringLiteral("--seconds"), QStringLiteral("10")).toInt();
    const int starts = argument(args, QStringLiteral("--starts"), QStringLiteral("5")).toInt();
    const QString width = argument(args, QStringLiteral("--width"), QStringLiteral("640"));
    const QString height = argument(args, QStringLiteral("--height"), QStringLiteral("480"));

    QProcess simulator;
    if (url.isEmpty()) {
        if (camsim.isEmpty()) {
            std::fprintf(stderr, "no camera simulator: pass --camsim PATH or --url LOCATION\n");
            return 2;
        }
        simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator.start(camsim, {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--rtsp-port"), QStringLiteral("0"),
                                 QStringLiteral("--control-port"), QStringLiteral("0"),
                                 QStringLiteral("--width"), width, QStringLiteral("--height"),
                                 height, QStringLiteral("--fps"), QStringLiteral("30"),
                                 QStringLiteral("--stamp-time")});
        url = BenchSupport::waitUntilReady(simulator, 30000);
        if (url.isEmpty()) {
            std::fprintf(stderr, "the camera simulator did not become ready\n");
            return 2;
        }
    }
    const QByteArray location = url.toUtf8();
    std::printf("source: %s\n", location.constData());

    // Time to the first picture, from a cold start each time.
    std::vector<qint64> firstFrame;
    for (int i = 0; i < starts; ++i) {
        Sink sink;
        Vantor grabber;
        QElapsedTimer clock;
        clock.start();
        grabber.init(location.constData(), &sink, &Sink::onFrame, 0, nullptr);
        while (sink.frames == 0 && clock.elapsed() < 15000)
            QThread::usleep(500);
        if (sink.frames > 0)
            firstFrame.push_back(clock.elapsed());
        grabber.destroy();
    }

    // Steady state: rate, CPU and latency.
    Sink sink;
    sink.measureLatency = true;
    Vantor grabber;
    grabber.init(location.constData(), &sink, &Sink::onFrame, 0, nullptr);
    QElapsedTimer clock;
    clock.start();
    while (sink.frames < 30 && clock.elapsed() < 15000)
        QThread::msleep(5);
    const int framesBefore = sink.frames;
    const double cpuBefore = cpuSeconds();
    clock.restart();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.latencies.clear();
        sink.unreadable = 0;
    }
    QThread::msleep(ulong(seconds) * 1000);
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const int frames = sink.frames - framesBefore;
    grabber.destroy();

    std::printf("picture size: %dx%d\n", int(sink.width), int(sink.height));
    std::printf("init to first picture: median %.0f ms, max %.0f ms (%zu of %d starts)\n",
                percentile(firstFrame, 0.5), percentile(firstFrame, 1.0), firstFrame.size(),
                starts);
    std::printf("pictures per second: %.2f (%d in %.1f s)\n", frames / wall, frames, wall);
    std::printf("CPU, receive + decode + RGB conversion: %.1f %% of one core (%.2f s in %.1f s)\n",
                100.0 * cpu / wall, cpu, wall);
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.latencies.empty()) {
        std::printf("latency: no time stamps in the pictures (%d unreadable)\n", sink.unreadable);
    } else {
        std::printf("latency stamp -> callback: median %.0f ms, 95th percentile %.0f ms "
                    "(%zu pictures, %d unreadable)\n",
                    percentile(sink.latencies, 0.5), percentile(sink.latencies, 0.95),
                    sink.latencies.size(), sink.unreadable);
    }
    if (simulator.state() != QProcess::NotRunning) {
        simulator.kill();
        simulator.waitForFinished(5000);
    }
    return 0;
}
