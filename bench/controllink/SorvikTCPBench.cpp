// Prints figures of the control link on this machine; no pass or fail.
//
//   sorviktcp-bench [transfer KiB, default 2048]

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "LoopbackPeer.h"
#include "SorvikTCP.h"
#include "StatusFrameParser.h"

namespace {

// CPU time of the whole process, all threads, so the loopback peer and the link's receive thread
// are counted as well.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QByteArray statusFrame(int seed)
{
    // 100-byte frame with the 0xFA 0xFB header; payload bytes are masked to 0..127, so none of
    // them can equal a header byte.
    QByteArray frame(100, 0);
    frame[0] = char(0xFA);
    frame[1] = char(0xFB);
    for (int i = 2; i < 100; ++i)
        frame[i] = char((seed + i) & 0x7F);
    return frame;
}

// Incremented from the link's callback and read by the bench thread, hence atomic; only the count
// matters, so relaxed order is enough.
std::atomic<int> g_frames{0};

void countFrame(void *, const sDataRx &)
{
    g_frames.fetch_add(1, std::memory_order_relaxed);
}

// Polls every millisecond; every caller ignores the false of a time-out, so figures are printed
// anyway.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void parseFigures()
{
    const int frames = 200000;
    QByteArray stream;
    for (int i = 0; i < 64; ++i)
        stream += statusFrame(i);
    StatusFrameParser parser;
    int delivered = 0;
    QElapsedTimer timer;
    timer.start();
    // 200000 / 64 = 3125 rounds of 64 frames, 6400 bytes each.
    for (int round = 0; round < frames / 64; ++round) {
        for (char c : stream)
            delivered += parser.feed(uint8_t(c)) ? 1 : 0;
    }
    const double s = double(timer.nsecsElapsed()) / 1e9;
    // ns per byte is taken over delivered x 100 bytes, so it reflects only frames the parser
    // accepted.
    std::printf("status frame parsing (byte trace off): %.1f ns/byte, %.0f frames/s (%d frames)\n",
                s * 1e9 / (double(delivered) * 100), delivered / s, delivered);
}

void streamFigures()
{
    LoopbackPeer peer;
    if (!peer.start())
        return;
    SorvikTCP link;
    g_frames = 0;
    if (!link.init("127.0.0.1", peer.port(), nullptr, &countFrame)) {
        std::printf("loopback stream: init failed\n");
        return;
    }
    // Waiting for the connection first keeps connection set-up out of the timed stream.
    waitFor([&] { return peer.connectionCount() == 1; }, 5000);
    const int frames = 50000;
    QByteArray burst;
    for (int i = 0; i < 100; ++i)
        burst += statusFrame(i);
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // 500 bursts of 100 frames (10000 bytes each) make the 50000 frames.
    for (int i = 0; i < frames / 100; ++i)
        peer.send(burst);
    waitFor([&] { return g_frames.load() >= frames; }, 60000);
    const double s = double(timer.nsecsElapsed()) / 1e9;
    // CPU seconds x 1e6 / frames gives ms per 1000 frames: 0.5 s of CPU for 50000 frames prints
    // 10.0.
    std::printf("loopback status stream: %d frames in %.3f s = %.0f frames/s, %.1f ms CPU per 1000 frames"
                " (sender included)\n",
                g_frames.load(), s, g_frames.load() / s, (cpuSeconds() - cpu0) * 1e6 / frames);

    QElapsedTimer teardown;
    teardown.start();
    link.destroy();
    std::printf("destroy while the receive thread waits in a read: %.2f ms (receive time-out 1000 ms)\n",
                double(teardown.nsecsElapsed()) / 1e6);
}

void transferFigures(int kib)
{
    LoopbackPeer peer;
    if (!peer.start())
        return;
    // The peer is told which command is the transfer; sendData below uses the same 0xA000.
    peer.setTransferCommand(0xA000);
    SorvikTCP link;
    if (!link.init("127.0.0.1", peer.port(), nullptr, &countFrame))
        return;
    QByteArray payload(kib * 1024, 0);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);

    QElapsedTimer call;
    call.start();
    const bool accepted = link.sendData(0xA000, 0, reinterpret_cast<const unsigned char *>(payload.constData()),
                                        payload.size());
    // The sendData call is timed on its own, apart from the transfer it starts.
    const double callMs = double(call.nsecsElapsed()) / 1e6;
    if (!accepted) {
        std::printf("transfer: refused\n");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return peer.blockCount() >= 1; }, 10000);
    const double startMs = double(timer.nsecsElapsed()) / 1e6;
    const double cpu0 = cpuSeconds();
    QElapsedTimer run;
    run.start();
    waitFor([&] { return link.isSending() == 0; }, 600000);
    const double s = double(run.nsecsElapsed()) / 1e9;
    // 512-byte blocks, rounded up: 2048 KiB gives 4096 blocks.
    const int blocks = (payload.size() + 511) / 512;
    std::printf("transfer of %d KiB (%d blocks, immediate acks): sendData call %.0f ms, first block after %.0f ms,"
                " then %.3f s = %.0f blocks/s, %.0f KiB/s, %.1f ms CPU per 1000 blocks (peer included), sent %d\n",
                kib, blocks, callMs, startMs, s, blocks / s, kib / s, (cpuSeconds() - cpu0) * 1e6 / blocks,
                link.sentSize());
}

void idleFigures()
{
    LoopbackPeer peer;
    if (!peer.start())
        return;
    SorvikTCP link;
    if (!link.init("127.0.0.1", peer.port(), nullptr, &countFrame))
        return;
    waitFor([&] { return peer.connectionCount() == 1; }, 5000);
    // The peer drops the link; after 200 ms for the link to notice, two seconds of process CPU
    // show what the link spends while disconnected.
    peer.closeConnection();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("after the camera closed the connection: %.2f ms CPU in 2 s\n", (cpuSeconds() - cpu0) * 1e3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric size makes atoi return 0, which is raised to 1 KiB.
    const int kib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2048;
    parseFigures();
    streamFigures();
    transferFigures(kib);
    idleFigures();
    return 0;
}
