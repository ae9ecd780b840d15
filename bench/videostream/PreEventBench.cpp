// The pre-event ring's cost, side by side on the same stream: two processes
// receive and decode the simulator's stream for the same seconds, one with
// the ring off and one with it on, and each measures its own CPU time and
// memory. The one with the ring then starts an alarm clip from it and says
// how long clipStart took and how much of the ring went into the file.
//
//   vantor-preevent-bench [--camsim PATH] [--seconds N] [--pre S] [--bitrate KBIT]
//   (--worker ... is the bench's own child, not for the command line)

#include "BenchSupport.h"
#include "Vantor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>

namespace {

// Raised by the grabber's callback and read by the measuring thread while it sleeps, hence atomic.
std::atomic<int> frames{0};

void countFrame(void*, void*, int, int)
{
    ++frames;
}

// User plus system CPU time of the whole process, all threads, in seconds; only differences across
// the measured window are used.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

// Resident memory now, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   12345 kB" becomes "12345" after the six-character prefix is cut,
    // trimmed and split at spaces; -1 when the file or the line is missing.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// One side: receives for `seconds` after the ring (if any) has filled, and
// prints one line of figures.
int worker(const QString& url, double pre, int seconds, const QString& clipPath)
{
    // countFrame ignores its user pointer, so this static only supplies an address; frames are
    // counted in the file-scope atomic instead.
    static int user = 0;
    Vantor grabber;
    // The second argument is 64 MiB (64 << 20 bytes); a pre of 0, as the ring-off side is started
    // with, is passed through unchanged.
    grabber.setPreEventBuffer(pre, 64LL << 20);
    if (!grabber.init(url.toUtf8().constData(), &user, &countFrame, 0, nullptr))
        return 1;
    // Until the ring holds its seconds (or, without it, as long).
    QElapsedTimer warm;
    warm.start();
    // With --pre 10 this waits until the ring reports 10 s; without a ring it waits fill * 1000 +
    // 1000 = 11000 ms, so both sides skip a comparable start-up, and neither waits past 60 s.
    const double fill = pre > 0 ? pre : 10.0;
    while (warm.elapsed() < 60000
           && (pre > 0 ? grabber.preEventBuffer().seconds < fill : warm.elapsed() < fill * 1000 + 1000))
        QThread::msleep(50);
    // Frame count and CPU are taken after the warm-up so that connection and ring filling stay out
    // of the figures.
    const int framesBefore = frames.load();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(unsigned(seconds) * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = clock.elapsed() / 1000.0;
    const int delivered = frames.load() - framesBefore;
    const long rss = residentKiB();
    // Taken before clipStart, so the ring figures describe the ring as it stood at the end of the
    // window.
    const VantorPreEvent ring = grabber.preEventBuffer();

    // -1 means no clip was started or clipStart failed; Figures uses the same default.
    double clipStartMs = -1;
    double clipSeconds = 0;
    // Only the ring-on side is given --clip, so only it starts a clip.
    if (pre > 0 && !clipPath.isEmpty()) {
        QElapsedTimer start;
        start.start();
        if (grabber.clipStart(clipPath.toUtf8().constData()))
            clipStartMs = start.nsecsElapsed() / 1e6;
        // The clip runs for 500 ms of live stream before it is stopped and its written seconds are
        // read.
        QThread::msleep(500);
        grabber.clipStop();
        clipSeconds = grabber.clipState().secondsWritten;
    }
    // One line starting with "figures " and space-separated key=value pairs; parse depends on that
    // prefix and on values containing no spaces.
    std::printf("figures cpu=%.4f wall=%.3f frames=%d rss=%ld ring_s=%.3f ring_bytes=%lld ring_packets=%d "
                "clip_ms=%.3f clip_s=%.3f\n",
                cpu, wall, delivered, rss, ring.seconds, ring.bytes, ring.packets, clipStartMs, clipSeconds);
    std::fflush(stdout);
    grabber.destroy();
    return 0;
}

struct Figures
{
    // The defaults equal what a side reports when it has nothing, and ok stays false until a
    // figures line is seen.
    double cpu = 0, wall = 0, ringSeconds = 0, clipMs = -1, clipSeconds = 0;
    long long ringBytes = 0;
    long rss = 0;
    int frames = 0, ringPackets = 0;
    bool ok = false;
};

Figures parse(const QByteArray& output)
{
    Figures f;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.startsWith("figures "))
            continue;
        // Keys it does not know are skipped, so fields can be added to the worker's line without
        // breaking older parsing.
        for (const QByteArray& pair : line.mid(8).split(' ')) {
            const int equals = pair.indexOf('=');
            const QByteArray key = pair.left(equals);
            const QByteArray value = pair.mid(equals + 1);
            if (key == "cpu") f.cpu = value.toDouble();
            else if (key == "wall") f.wall = value.toDouble();
            else if (key == "frames") f.frames = value.toInt();
            else if (key == "rss") f.rss = value.toLong();
            else if (key == "ring_s") f.ringSeconds = value.toDouble();
            else if (key == "ring_bytes") f.ringBytes = value.toLongLong();
            else if (key == "ring_packets") f.ringPackets = value.toInt();
            else if (key == "clip_ms") f.clipMs = value.toDouble();
            else if (key == "clip_s") f.clipSeconds = value.toDouble();
        }
        // If several figures lines appear, the later one overwrites the fields of the earlier.
        f.ok = true;
    }
    return f;
}

} // namespace

using BenchSupport::argument;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Read before the worker check because the children receive --seconds and --pre too.
    const int seconds = argument(args, QStringLiteral("--seconds"), QStringLiteral("20")).toInt();
    const double pre = argument(args, QStringLiteral("--pre"), QStringLiteral("10")).toDouble();
    // The same program, started with --worker, acts as one side of the comparison.
    if (args.contains(QStringLiteral("--worker")))
        return worker(argument(args, QStringLiteral("--url"), QString()), pre, seconds,
                      argument(args, QStringLiteral("--clip"), QString()));

    const QString camsim = argument(args, QStringLiteral("--camsim"), BenchSupport::defaultCamsim());
    const QString bitrate = argument(args, QStringLiteral("--bitrate"), QStringLiteral("2000"));
    if (camsim.isEmpty()) {
        std::fprintf(stderr, "no camera simulator: pass --camsim PATH\n");
        return 2;
    }
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ports of 0 let the simulator choose free ones; its location is then taken from the ready
    // line.
    simulator.start(camsim, {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--rtsp-port"), QStringLiteral("0"),
                             QStringLiteral("--control-port"), QStringLiteral("0"),
                             QStringLiteral("--status-rate"), QStringLiteral("0"),
                             QStringLiteral("--bitrate"), bitrate});
    const QString url = BenchSupport::waitUntilReady(simulator, 20000);
    if (url.isEmpty()) {
        std::fprintf(stderr, "the simulator did not come up\n");
        return 1;
    }
    // Holds the alarm clip and is removed when main returns.
    QTemporaryDir dir;
    // Both sides at once, on the same stream (the simulator shares it).
    QProcess off;
    QProcess on;
    const QStringList common = {QStringLiteral("--worker"), QStringLiteral("--url"), url,
                                QStringLiteral("--seconds"), QString::number(seconds)};
    off.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    on.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both children are started back to back so they receive the same seconds of the shared
    // stream; they differ only in --pre and --clip.
    off.start(app.applicationFilePath(), common + QStringList{QStringLiteral("--pre"), QStringLiteral("0")});
    on.start(app.applicationFilePath(), common + QStringList{QStringLiteral("--pre"), QString::number(pre),
                                                             QStringLiteral("--clip"),
                                                             dir.filePath(QStringLiteral("ALARM_bench.mp4"))});
    // Room for up to 60 s of ring filling plus start-up and shutdown; with 20 s measured each wait
    // allows 110000 ms, and the two waits run one after the other.
    const int waitMs = (seconds + 90) * 1000;
    off.waitForFinished(waitMs);
    on.waitForFinished(waitMs);
    simulator.terminate();
    simulator.waitForFinished(5000);
    // A child that ran out of time may have printed nothing, which leaves ok false and ends the
    // run below.
    const Figures a = parse(off.readAllStandardOutput());
    const Figures b = parse(on.readAllStandardOutput());
    if (!a.ok || !b.ok) {
        std::fprintf(stderr, "a side gave no figures\n");
        return 1;
    }
    // Bytes to kbit/s over the ring's span: 2,500,000 bytes over 10 s give 2,500,000 * 8 / 10 /
    // 1000 = 2000 kbit/s.
    const double rateKbit = b.ringSeconds > 0 ? b.ringBytes * 8.0 / b.ringSeconds / 1000.0 : 0;
    std::printf("stream: simulator at --bitrate %s, %d s measured after the ring filled\n",
                qPrintable(bitrate), seconds);
    std::printf("%-34s %12s %12s\n", "", "ring off", "ring on");
    // CPU seconds over wall seconds: 0.9 s in 20 s is 4.5 % of one core.
    std::printf("%-34s %12.2f %12.2f\n", "CPU, % of one core", 100.0 * a.cpu / a.wall, 100.0 * b.cpu / b.wall);
    std::printf("%-34s %12.1f %12.1f\n", "pictures per second", a.frames / a.wall, b.frames / b.wall);
    std::printf("%-34s %12.1f %12.1f\n", "resident memory, MiB", a.rss / 1024.0, b.rss / 1024.0);
    std::printf("%-34s %12s %12.2f\n", "ring: seconds held", "-", b.ringSeconds);
    std::printf("%-34s %12s %12.2f\n", "ring: MiB held", "-", b.ringBytes / 1048576.0);
    std::printf("%-34s %12s %12d\n", "ring: packets held", "-", b.ringPackets);
    std::printf("%-34s %12s %12.0f\n", "stream rate from the ring, kbit/s", "-", rateKbit);
    // Skipped when the rate is 0, which would divide by zero; at 4000 kbit/s, 500000 B/s * 10 *
    // 0.5 = 2,500,000 bytes, about 2.38 MiB.
    if (rateKbit > 0)
        std::printf("%-34s %12s %12.2f\n", "ring at 2 Mbit/s for 10 s, MiB", "-",
                    b.ringBytes / b.ringSeconds * 10.0 * (2000.0 / rateKbit) / 1048576.0);
    // Shows -1 when the clip did not start.
    std::printf("%-34s %12s %12.2f\n", "clipStart, ms", "-", b.clipMs);
    std::printf("%-34s %12s %12.2f\n", "clip: seconds in the file", "-", b.clipSeconds);
    return 0;
}
