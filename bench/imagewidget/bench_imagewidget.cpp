// Figures of the image control: per-frame cost of store + processing pass +
// pixmap, frame-stored-to-pixmap-ready latency, and the idle CPU of one
// control (its worker sleeps until a store wakes it). Prints figures; not a test.
//
//   QT_QPA_PLATFORM=offscreen bench_imagewidget [frames]

#include "TarnImageControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Times the image control's frame handling and prints the figures. For each kind of frame, a
// Runner stores frames one at a time and measures three things: the store call on this thread, the
// control's pass on its worker (from signalProcessCustomPre to signalProcessDone), and the wait
// from the end of the store to the end of the pass. `stats` reduces each list of samples to a
// median, a p99 and a mean. `main` runs RGB frames before and after setOffsetGain, 16-bit frames
// with AGC, YV12 frames (the first one timed alone), a 1000-frame latency run, and finally the
// idle CPU of one control against the process's own baseline.
struct Stats
{
    double median = 0, p99 = 0, mean = 0;
};

// Takes the vector by value, so the sort leaves the caller's samples in their order. With 200
// samples the median is v[100] and the p99 is v[198]; a single sample gives v[0] for both.
Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / v.size();
    return s;
}

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Adds user and system CPU time for the whole process, in seconds, with both microsecond parts
    // summed before the division.
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Times one kind of frame: the store call on this thread, the pass on the
// worker (from the first hook to signalProcessDone), and the latency from the
// end of the store to the new pixmap.
class Runner
{
public:
    Runner()
    {
        clock.start();
        // Direct connections run the lambdas on the thread that emits, so both time points are
        // taken on the worker itself.
        QObject::connect(&control, &TarnImageControl::signalProcessCustomPre, &control,
                         [this](void*, void*, bool*) { passStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(&control, &TarnImageControl::signalProcessDone, &control,
                         [this] {
                             passEnd = clock.nsecsElapsed();
                             // Each finished pass releases one permit, which run() takes once per
                             // store, so a frame is never timed over its predecessor.
                             done.release();
                         },
                         Qt::DirectConnection);
    }

    template <typename Store>
    void run(const char* name, int frames, Store store)
    {
        std::vector<double> storeMs, passMs, latencyMs, cycleMs;
        const int warmup = 10;
        for (int i = 0; i < frames + warmup; ++i) {
            const qint64 t0 = clock.nsecsElapsed();
            store(i);
            const qint64 t1 = clock.nsecsElapsed();
            // Warm-up frames still wait for their pass, so their permits are taken before any
            // timed frame.
            if (!done.tryAcquire(1, 10000)) {
                std::printf("%s: no pass within 10 s\n", name);
                return;
            }
            if (i < warmup)
                continue;
            storeMs.push_back((t1 - t0) / 1e6);
            passMs.push_back((passEnd - passStart) / 1e6);
            // Latency starts at the store's return, while the cycle starts at its call.
            latencyMs.push_back((passEnd - t1) / 1e6);
            cycleMs.push_back((passEnd - t0) / 1e6);
        }
        const Stats s = stats(storeMs), p = stats(passMs), l = stats(latencyMs), c = stats(cycleMs);
        std::printf("%-34s store %6.2f ms  pass %6.2f ms (p99 %6.2f)  store+pass %6.2f ms  "
                    "stored->pixmap median %6.2f ms p99 %6.2f ms  (%d frames)\n",
                    name, s.mean, p.mean, p.p99, c.mean, l.median, l.p99, frames);
    }

    TarnImageControl control;
    QElapsedTimer clock;
    // These are atomic because the worker writes them and this thread reads them after the
    // semaphore.
    std::atomic<qint64> passStart{0}, passEnd{0};
    QSemaphore done;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    std::printf("TarnImageWidget benchmark, Qt %s, %d frames per case\n", qVersion(), frames);

    std::vector<unsigned char> rgb(1280 * 1024 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>((i * 7) & 0xFF);
    {
        Runner r;
        r.run("1280x1024 RGB, mapping skipped", frames, [&](int i) {
            // Changing one byte each frame makes every stored frame differ from the previous one.
            rgb[0] = static_cast<unsigned char>(i);
            r.control.setImgBuf(rgb.data(), 1280, 1024, 3, false);
        });
        r.control.setOffsetGain(10, 1.5f);
        // Takes one permit before the second run, so that run's waits match its own stores.
        r.done.acquire();
        r.run("1280x1024 RGB, mapping on", frames, [&](int i) {
            rgb[0] = static_cast<unsigned char>(i);
            r.control.setImgBuf(rgb.data(), 1280, 1024, 3, false);
        });
    }
    {
        std::vector<unsigned short> s16(640 * 512);
        for (size_t i = 0; i < s16.size(); ++i)
            s16[i] = static_cast<unsigned short>(3000 + (i * 13) % 4000);
        Runner r;
        r.control.enableAGC(true, 1, 0, 1.0f);
        r.run("640x512 16-bit (14 bits), AGC on", frames, [&](int i) {
            s16[0] = static_cast<unsigned short>(i);
            r.control.setImgBuf(s16.data(), 640, 512, 14);
        });
    }
    {
        const int w = 1280, h = 1024;
        std::vector<unsigned char> yv12(w * h * 3 / 2);
        for (size_t i = 0; i < yv12.size(); ++i)
            yv12[i] = static_cast<unsigned char>((i * 31) & 0xFF);
        Runner r;
        QElapsedTimer t;
        t.start();
        r.control.setImgBufYV12(yv12.data(), w, h);
        // The first frame is timed on its own, and its pass is awaited before the timed run.
        const double first = t.nsecsElapsed() / 1e6;
        r.done.acquire();
        std::printf("%-34s first frame incl. 64 MiB table %.1f ms\n", "1280x1024 YV12", first);
        r.run("1280x1024 YV12", frames, [&](int i) {
            yv12[0] = static_cast<unsigned char>(i);
            r.control.setImgBufYV12(yv12.data(), w, h);
        });
    }
    {
        Runner r;
        r.run("latency, 1280x1024 RGB", 1000, [&](int i) {
            rgb[0] = static_cast<unsigned char>(i);
            r.control.setImgBuf(rgb.data(), 1280, 1024, 3, false);
        });
    }
    {
        const double base0 = cpuSeconds();
        QThread::sleep(2);
        // CPU time the process uses per second while it only sleeps, the reference for the idle
        // figure.
        const double baseline = (cpuSeconds() - base0) / 2.0;
        TarnImageControl idle;
        QThread::msleep(200);
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QThread::sleep(10);
        const double wall = t.nsecsElapsed() / 1e9;
        const double used = cpuSeconds() - c0;
        // For example, 0.05 s of CPU over 10 s of wall time prints 0.50 %.
        std::printf("idle control, %.1f s: CPU %.3f s = %.2f %% of one core (process baseline %.3f %%)\n", wall, used,
                    100.0 * used / wall, 100.0 * baseline);
    }
    return 0;
}
