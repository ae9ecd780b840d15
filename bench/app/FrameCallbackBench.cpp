// The main window's frame path, measured two ways.
//
// 1. Whole frame callback per frame: SorvikDlg::funcFrame (bilinear resize
//    into the display buffer, hand-over to the main display's image control
//    under its buffer lock, size check) on synthetic 640 x 480 and 640 x 512
//    frames, called from a thread of its own as the grabber does, while the
//    control's worker turns the frames into pixmaps.
//
// 2. With --live URL (the camera simulator started with --stamp-time): a
//    Vantor grabber receives the stream and hands every frame to the
//    window's frame callback. For each frame the wall-clock stamp the
//    simulator drew into it is read twice: at the grabber's callback (the
//    latency up to our code) and when the main display's image control has
//    swapped in the new pixmap (signalProcessDone; the latency the operator
//    sees, minus painting). The difference is the window's own share.
//
//   bench_framecallback [--frames N] [--live rtsp://A/cam0_0 [--seconds S]]
//
// Needs a display (xvfb-run): the window is a real one.

#include "FrameSize.h"
#include "SorvikDlg.h"
#include "TarnImageControl.h"
#include "TarnImageDisplay.h"
#include "Vantor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::lround(p * double(v.size() - 1))));
    return v[i];
}

void fillPicture(std::vector<unsigned char> &p, int w, int h)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = 60.0f + 100.0f * x / w + 40.0f * std::sin(0.03f * (x + y) + c) + noise(rng);
                p[(size_t(y) * w + x) * 3 + c] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
            }
}

// Reads the simulator's time stamp: 56 blocks of `block` pixels (16 in the
// stream, 32 in the display buffer at twice the size), most significant bit
// first, 48 bits of milliseconds since 1970 and a check byte (sum of the six
// time bytes).
bool readStamp(const unsigned char *rgb, int width, int height, int block, uint64_t &ms)
{
    constexpr int bits = 56;
    const int perRow = width / block;
    if (perRow <= 0 || (bits + perRow - 1) / perRow * block > height)
        return false;
    uint64_t word = 0;
    for (int k = 0; k < bits; ++k) {
        const int x = (k % perRow) * block + block / 2;
        const int y = (k / perRow) * block + block / 2;
        const unsigned char *p = rgb + (size_t(y) * width + x) * 3;
        word = (word << 1) | (((p[0] + p[1] + p[2]) / 3 >= 128) ? 1u : 0u);
    }
    const uint64_t time = word >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += unsigned(time >> (8 * i)) & 0xFF;
    if ((sum & 0xFF) != (word & 0xFF))
        return false;
    ms = time;
    return true;
}

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void benchCallback(SorvikDlg &window, int frameW, int frameH, int frames)
{
    realWidth = frameW;
    realHeight = frameH;
    std::vector<unsigned char> frame(size_t(frameW) * frameH * 3);
    fillPicture(frame, frameW, frameH);
    std::vector<double> us;
    us.reserve(size_t(frames));
    std::atomic<bool> done{false};
    std::thread video([&] {
        for (int i = 0; i < frames + 10; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            SorvikDlg::funcFrame(&window, frame.data(), frameW, frameH);
            const auto t1 = std::chrono::steady_clock::now();
            if (i >= 10)   // the first calls build the resizer's tables
                us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    video.join();
    std::printf("frame callback %dx%d -> %dx%d: median %.0f us, 95th %.0f us, best %.0f us (%d frames)\n",
                frameW, frameH, 2 * frameW, 2 * frameH, percentile(us, 0.5), percentile(us, 0.95),
                percentile(us, 0.0), frames);
}

struct LiveProbe
{
    SorvikDlg *window = nullptr;
    std::mutex lock;
    std::vector<double> atCallback;     // ms from stamp to the grabber's callback
    std::vector<double> atPixmap;       // ms from stamp to the new pixmap
    std::vector<double> share;          // pixmap - callback, same frame
    std::vector<std::pair<uint64_t, double>> pendingCallback;   // stamp, callback time
    uint64_t lastPixmapStamp = 0;
    std::atomic<int> frames{0};
    std::atomic<int> unreadable{0};
};

void liveCallback(void *user, void *frame, int width, int height)
{
    auto *probe = static_cast<LiveProbe *>(user);
    const double t = nowMs();
    uint64_t stamp = 0;
    if (readStamp(static_cast<const unsigned char *>(frame), width, height, 16, stamp)) {
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->atCallback.push_back(t - double(stamp));
        probe->pendingCallback.emplace_back(stamp, t);
        if (probe->pendingCallback.size() > 64)
            probe->pendingCallback.erase(probe->pendingCallback.begin());
    } else {
        ++probe->unreadable;
    }
    ++probe->frames;
    SorvikDlg::funcFrame(probe->window, frame, width, height);
}

int benchLive(SorvikDlg &window, const QString &url, int seconds)
{
    realWidth = 640;
    realHeight = 480;
    LiveProbe probe;
    probe.window = &window;
    TarnImageControl &image = window.mainDisplay()->image();
    // On the control's worker thread, right after the pixmap swap.
    QObject::connect(&image, &TarnImageControl::signalProcessDone, &image, [&] {
        const double t = nowMs();
        uint64_t stamp = 0;
        image.mutexLock();
        const bool ok = readStamp(static_cast<const unsigned char *>(image.getImgBuf()), image.getImgWidth(),
                                  image.getImgHeight(), 16, stamp);
        image.mutexUnlock();
        if (!ok)
            return;
        std::lock_guard<std::mutex> guard(probe.lock);
        if (stamp == probe.lastPixmapStamp)
            return;
        probe.lastPixmapStamp = stamp;
        probe.atPixmap.push_back(t - double(stamp));
        for (const auto &[s, cb] : probe.pendingCallback)
            if (s == stamp)
                probe.share.push_back(t - cb);
    }, Qt::DirectConnection);

    Vantor grabber;
    if (!grabber.init(url.toUtf8().constData(), &probe, &liveCallback, 0, nullptr)) {
        std::fprintf(stderr, "cannot start the stream %s\n", qPrintable(url));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    // Two seconds to settle (connection, first key frame), then measure.
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        probe.atCallback.clear();
        probe.atPixmap.clear();
        probe.share.clear();
    }
    const int startFrames = probe.frames;
    clock.restart();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    grabber.destroy();
    QObject::disconnect(&image, &TarnImageControl::signalProcessDone, &image, nullptr);

    std::lock_guard<std::mutex> guard(probe.lock);
    const int frames = probe.frames - startFrames;
    std::printf("live %s for %d s: %d frames (%.1f/s), %d without a readable stamp\n", qPrintable(url), seconds,
                frames, frames / double(seconds), probe.unreadable.load());
    std::printf("  stamp -> grabber callback:  median %6.1f ms, 95th %6.1f ms (%zu frames)\n",
                percentile(probe.atCallback, 0.5), percentile(probe.atCallback, 0.95), probe.atCallback.size());
    std::printf("  stamp -> new display pixmap: median %6.1f ms, 95th %6.1f ms (%zu frames)\n",
                percentile(probe.atPixmap, 0.5), percentile(probe.atPixmap, 0.95), probe.atPixmap.size());
    std::printf("  callback -> pixmap (window + image control): median %5.1f ms, 95th %5.1f ms (%zu frames)\n",
                percentile(probe.share, 0.5), percentile(probe.share, 0.95), probe.share.size());
    return probe.atPixmap.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int frames = 300;
    int seconds = 20;
    QString live;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--frames" && i + 1 < args.size())
            frames = std::max(1, args[++i].toInt());
        else if (args[i] == "--live" && i + 1 < args.size())
            live = args[++i];
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: %s [--frames N] [--live rtsp://A/cam0_0 [--seconds S]]\n", argv[0]);
            return 2;
        }
    }

    // The window keeps Sorvik.ini in the working directory: use a scratch one.
    const QString dir = QDir::temp().filePath(QStringLiteral("bench_framecallback"));
    QDir().mkpath(dir);
    QDir::setCurrent(dir);

    realWidth = 640;
    realHeight = 512;   // the display buffer then holds both sizes
    SorvikDlg window;
    window.show();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    benchCallback(window, 640, 480, frames);
    benchCallback(window, 640, 512, frames);
    if (!live.isEmpty())
        return benchLive(window, live, seconds);
    return 0;
}
