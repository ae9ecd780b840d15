// SorvikTCP against a real TCP peer on loopback: connection set-up and
// failures, commands, status frames, block transfers and teardown. The
// link's trace lines are read through LinkTrace, never QTest::ignoreMessage
// (see LinkTrace.h).

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "LinkTrace.h"
#include "LoopbackPeer.h"
#include "SorvikTCP.h"

Q_DECLARE_METATYPE(LoopbackPeer::Reply)

namespace {

constexpr int kWaitMs = 20000;
constexpr uint16_t kFirmware = 0xA000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Collects the records the link delivers, from its receive thread.
struct FrameSink
{
    std::mutex mutex;
    QList<QByteArray> frames;
    bool onOtherThread = true;
    std::thread::id mainThread = std::this_thread::get_id();
    SorvikTCP *destroyInCallback = nullptr;

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    static void onFrame(void *pUser, const sDataRx &data)
    {
        auto *sink = static_cast<FrameSink *>(pUser);
        {
            std::lock_guard<std::mutex> lock(sink->mutex);
            sink->frames << QByteArray(reinterpret_cast<const char *>(&data), sizeof data);
            if (std::this_thread::get_id() == sink->mainThread)
                sink->onOtherThread = false;
        }
        if (sink->destroyInCallback)
            sink->destroyInCallback->destroy();
    }
};

QByteArray statusFrame(uint8_t seed)
{
    QByteArray frame(100, 0);
    frame[0] = char(0xFA);
    frame[1] = char(0xFB);
    for (int i = 2; i < 100; ++i)
        frame[i] = char(uint8_t(seed + i * 3) & 0x7F); // never 0xFF: not an acknowledgement start
    return frame;
}

QByteArray payloadOf(int size)
{
    QByteArray payload(size, 0);
    for (int i = 0; i < size; ++i)
        payload[i] = char(uint8_t(i * 13 + i / 512));
    return payload;
}

// The 513 bytes the camera must receive for one block of the payload.
QByteArray expectedBlock(const QByteArray &payload, int offset)
{
    QByteArray block = payload.mid(offset, 512);
    block.append(QByteArray(512 - block.size(), char(0xFF)));
    uint8_t sum = 0;
    for (char c : block)
        sum = uint8_t(sum + uint8_t(c));
    block.append(char(sum));
    return block;
}

int openDescriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// A loopback port with nothing listening on it.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

LoopbackPeer::Reply reply(std::initializer_list<LoopbackPeer::Piece> pieces)
{
    return LoopbackPeer::Reply(pieces);
}

} // namespace

class TestSorvikTCP : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void queriesWithoutLink_data();
    void queriesWithoutLink();
    void badAddress_data();
    void badAddress();
    void connectTimeoutBounded();

    void sendCmdBytes();
    void statusFramesInChunks_data();
    void statusFramesInChunks();

    void transfer_data();
    void transfer();
    void transferLengthRefused_data();
    void transferLengthRefused();
    void noCallbackDuringTransfer();
    void commandsNeverInsideTransfer();
    void keepAliveOnSocket();
    void secondSendDataRefused();
    void initDuringTransfer();

    void peerClosesConnection();
    void destructorTearsDown();
    void destroyFromCallback();

    void tracesAndTeardownsAtOnce();

private:
    std::unique_ptr<LinkTrace> trace;
};

void TestSorvikTCP::initTestCase()
{
    trace = std::make_unique<LinkTrace>();
}

void TestSorvikTCP::init()
{
    trace->clear();
}

void TestSorvikTCP::cleanupTestCase()
{
    trace.reset();
}

void TestSorvikTCP::queriesWithoutLink_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("before init") << "none";
    QTest::newRow("after refused init") << "refused";
    QTest::newRow("after destroy") << "destroy";
    QTest::newRow("after destroy twice") << "destroy twice";
}

void TestSorvikTCP::queriesWithoutLink()
{
    QFETCH(QString, before);
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;

    if (before == "refused") {
        QVERIFY(!link.init("127.0.0.1", closedPort(), &sink, &FrameSink::onFrame));
        QVERIFY(trace->contains(QString("Can not connect to server -1 %1").arg(ECONNREFUSED)));
    } else if (before.startsWith("destroy")) {
        QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
        QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 1, kWaitMs);
        QVERIFY(link.destroy());
        if (before == "destroy twice")
            QVERIFY(link.destroy());
        QTRY_VERIFY_WITH_TIMEOUT(peer.isConnectionClosed(0), kWaitMs);
    }

    QVERIFY(!link.isConnected());
    QCOMPARE(link.isSending(), 0);
    QCOMPARE(link.sentSize(), 0);
    QVERIFY(!link.sendCmd(0x2304, 1));
    const QByteArray payload = payloadOf(100);
    QVERIFY(!link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    QCOMPARE(link.isSending(), 0);
    QVERIFY(link.destroy());
}

void TestSorvikTCP::badAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("null");
    QTest::newRow("part above 255") << QByteArray("256.0.0.1") << false;
    QTest::newRow("three parts") << QByteArray("127.0.0") << false;
    QTest::newRow("host name") << QByteArray("localhost") << false;
    QTest::newRow("trailing blank") << QByteArray("127.0.0.1 ") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("longer than 511") << QByteArray(600, '1') << false;
    QTest::newRow("null") << QByteArray() << true;
}

void TestSorvikTCP::badAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, null);
    FrameSink sink;
    SorvikTCP link;
    const int descriptors = openDescriptors();
    QVERIFY(!link.init(null ? nullptr : address.constData(), 32000, &sink, &FrameSink::onFrame));
    QVERIFY(trace->contains(QString("Can not convert address 0")));
    QCOMPARE(openDescriptors(), descriptors); // no socket left open
    QCOMPARE(link.isSending(), 0);
    QCOMPARE(link.sentSize(), 0);
    QVERIFY(!link.sendCmd(0x2304, 1));
}

void TestSorvikTCP::connectTimeoutBounded()
{
    // A listener whose accept queue is full drops further connection
    // requests, so a connect to it gets no answer at all, like an
    // unreachable camera.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    QList<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers << s;
    }
    QTest::qWait(200);

    qputenv("SORVIK_LINK_CONNECT_TIMEOUT_MS", "400");
    FrameSink sink;
    SorvikTCP link;
    QElapsedTimer timer;
    timer.start();
    const bool connected = link.init("127.0.0.1", ntohs(address.sin_port), &sink, &FrameSink::onFrame);
    const qint64 elapsed = timer.elapsed();
    qunsetenv("SORVIK_LINK_CONNECT_TIMEOUT_MS");
    for (int s : fillers)
        ::close(s);
    ::close(listener);

    QVERIFY(!connected);
    QVERIFY(trace->contains(QString("Can not connect to server -1 %1").arg(ETIMEDOUT)));
    // Bounded by the setting, not by the kernel's two minutes.
    QVERIFY2(elapsed < 60000, qPrintable(QString("connect took %1 ms").arg(elapsed)));
    QVERIFY(!link.sendCmd(0x2304, 1));
}

void TestSorvikTCP::sendCmdBytes()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QVERIFY(link.sendCmd(0x2304, 1));
    QVERIFY(link.sendCmd(0xFFFF, 0xFFFF));
    QVERIFY(link.sendCmd(0x2310, uint16_t(int16_t(-40))));
    const QByteArray expected = hex("FF00230400012800" "FF00FFFFFFFFFC00" "FF002310FFD80A00");
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), expected.size(), kWaitMs);
    QCOMPARE(peer.received().toHex(' '), expected.toHex(' '));
}

void TestSorvikTCP::statusFramesInChunks_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("1 byte") << 1;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("100 bytes") << 100;
}

void TestSorvikTCP::statusFramesInChunks()
{
    QFETCH(int, chunk);
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 1, kWaitMs);

    // Noise, then three frames; a stray FA before the last one.
    const QByteArray stream = hex("00FB") + statusFrame(1) + statusFrame(2) + hex("FA00") + statusFrame(3);
    peer.send(stream, chunk, chunk == 100 ? 20 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 3, kWaitMs);
    QTest::qWait(100);
    std::lock_guard<std::mutex> lock(sink.mutex);
    QCOMPARE(sink.frames.size(), 3);
    QCOMPARE(sink.frames[0], statusFrame(1));
    QCOMPARE(sink.frames[1], statusFrame(2));
    QCOMPARE(sink.frames[2], statusFrame(3));
    QVERIFY(sink.onOtherThread);
}

void TestSorvikTCP::transfer_data()
{
    using Piece = LoopbackPeer::Piece;
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QList<LoopbackPeer::Reply>>("replies");
    QTest::addColumn<QList<int>>("headers"); // block numbers the camera sees, in order
    QTest::addColumn<int>("sent");

    const QByteArray ok = LoopbackPeer::ack(kFirmware, 1);
    const QByteArray error = LoopbackPeer::ack(kFirmware, 2);
    const QByteArray other = LoopbackPeer::ack(0xB000, 1);
    const LoopbackPeer::Reply okReply = reply({Piece{ok, 0}});
    const LoopbackPeer::Reply mismatch = reply({Piece{other, 0}});

    QTest::newRow("1000 bytes in two blocks") << 1000 << QList<LoopbackPeer::Reply>() << QList<int>{0, 1} << 1000;
    QTest::newRow("zero length: one block of fill") << 0 << QList<LoopbackPeer::Reply>() << QList<int>{0} << 0;
    QTest::newRow("exactly two blocks") << 1024 << QList<LoopbackPeer::Reply>() << QList<int>{0, 1} << 1024;
    QTest::newRow("five mismatches end it")
        << 1500 << QList<LoopbackPeer::Reply>{okReply, mismatch, mismatch, mismatch, mismatch, mismatch}
        << QList<int>{0, 1, 1, 1, 1, 1} << 512;
    QTest::newRow("four mismatches, then delivered")
        << 1500 << QList<LoopbackPeer::Reply>{mismatch, mismatch, mismatch, mismatch}
        << QList<int>{0, 0, 0, 0, 0, 1, 2} << 1500;
    QTest::newRow("ack error") << 1000 << QList<LoopbackPeer::Reply>{reply({Piece{error, 0}})} << QList<int>{0} << 0;
    QTest::newRow("ack error, then ok in the second read")
        << 1000 << QList<LoopbackPeer::Reply>{reply({Piece{error, 0}, Piece{ok, 500}})} << QList<int>{0, 1} << 1000;
    QTest::newRow("ack split across two reads")
        << 1000 << QList<LoopbackPeer::Reply>{reply({Piece{ok.left(3), 0}, Piece{ok.mid(3), 500}})}
        << QList<int>{0, 1} << 1000;
    QTest::newRow("missing ack") << 1000 << QList<LoopbackPeer::Reply>{LoopbackPeer::Reply()} << QList<int>{0} << 0;
    QTest::newRow("missing ack for the second block")
        << 1500 << QList<LoopbackPeer::Reply>{okReply, LoopbackPeer::Reply()} << QList<int>{0, 1} << 512;
}

void TestSorvikTCP::transfer()
{
    QFETCH(int, payloadSize);
    QFETCH(QList<LoopbackPeer::Reply>, replies);
    QFETCH(QList<int>, headers);
    QFETCH(int, sent);

    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    peer.setBlockReplies(replies);
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));

    QByteArray payload = payloadOf(payloadSize);
    QVERIFY(link.sendData(kFirmware, 7, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    // The link works on its own copy.
    payload.fill('x');
    payload = payloadOf(payloadSize);
    QCOMPARE(link.isSending(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(link.isSending(), 0, kWaitMs);
    QCOMPARE(link.sentSize(), sent);

    const QList<LoopbackPeer::Message> messages = peer.messages();
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages[0].packet.toHex(' '), hex("FF00230400002700").toHex(' ')); // Data Tx Mode 0
    QList<int> seen;
    for (int i = 1; i < messages.size(); ++i) {
        const LoopbackPeer::Message &m = messages[i];
        QCOMPARE(m.command, int(kFirmware));
        QCOMPARE(m.block.size(), 513);
        QCOMPARE(m.block.toHex(), expectedBlock(payload, m.param * 512).toHex());
        seen << m.param;
    }
    QCOMPARE(seen, headers);
    QCOMPARE(peer.received().size(), 8 + headers.size() * (8 + 513)); // nothing else went out
}

// Commands sent from other threads while a transfer runs are refused, and
// the camera sees the Data Tx Mode packet followed by whole header+block
// pairs only: nothing lands between a header and its block.
void TestSorvikTCP::commandsNeverInsideTransfer()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));

    const int blocks = 40;
    const QByteArray payload = payloadOf(blocks * 512);
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&] {
            while (!stop.load()) {
                (link.sendCmd(0x2301, 0x1234) ? accepted : refused).fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // Let commands flow first, then start the transfer under them.
    QTRY_VERIFY_WITH_TIMEOUT(accepted.load() > 5, kWaitMs);
    QVERIFY(link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    const int acceptedBefore = accepted.load();
    QTRY_COMPARE_WITH_TIMEOUT(link.isSending(), 0, kWaitMs);
    stop = true;
    for (std::thread &t : senders)
        t.join();
    QCOMPARE(link.sentSize(), payload.size());
    QVERIFY(refused.load() > 0);

    // In the camera's stream: commands, Data Tx Mode 0, exactly the blocks
    // in order, then commands again.
    const QList<LoopbackPeer::Message> messages = peer.messages();
    int i = 0;
    while (i < messages.size() && messages[i].command == 0x2301)
        ++i;
    QVERIFY2(i >= acceptedBefore - 2, "commands before the transfer went missing");
    QVERIFY(i < messages.size());
    QCOMPARE(messages[i].packet.toHex(' '), hex("FF00230400002700").toHex(' '));
    for (int block = 0; block < blocks; ++block) {
        const LoopbackPeer::Message &m = messages.value(i + 1 + block);
        QCOMPARE(m.command, int(kFirmware));
        QCOMPARE(m.param, block);
        QCOMPARE(m.block.toHex(), expectedBlock(payload, block * 512).toHex());
    }
    for (int k = i + 1 + blocks; k < messages.size(); ++k)
        QCOMPARE(messages[k].command, 0x2301);
}

// The link's socket finds a vanished camera within seconds: keep-alive on,
// with short idle and probe times, and a bound on unacknowledged data.
void TestSorvikTCP::keepAliveOnSocket()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    // The link's socket is the process's only one connected to the peer's port.
    int found = 0;
    DIR *dir = opendir("/proc/self/fd");
    QVERIFY(dir);
    while (dirent *entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        sockaddr_in peerAddress{};
        socklen_t length = sizeof peerAddress;
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr *>(&peerAddress), &length) != 0
            || peerAddress.sin_family != AF_INET || ntohs(peerAddress.sin_port) != peer.port())
            continue;
        int on = 0, idle = 0, interval = 0, probes = 0;
        unsigned int userTimeout = 0;
        socklen_t size = sizeof on;
        getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size);
        size = sizeof idle;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size);
        size = sizeof interval;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size);
        size = sizeof probes;
        getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &size);
        size = sizeof userTimeout;
        getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, &size);
        QCOMPARE(on, 1);
        QVERIFY(idle > 0 && idle + interval * probes <= 10);
        QVERIFY(userTimeout > 0 && userTimeout <= 10000);
        ++found;
    }
    closedir(dir);
    QCOMPARE(found, 1);
}

void TestSorvikTCP::transferLengthRefused_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("null");
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("65,536 blocks and one byte") << 65536 * 512 + 1 << false;
    QTest::newRow("no data") << 10 << true;
}

void TestSorvikTCP::transferLengthRefused()
{
    QFETCH(int, length);
    QFETCH(bool, null);
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    const QByteArray payload = null ? QByteArray() : QByteArray(std::max(length, 0), 'a');
    QVERIFY(!link.sendData(kFirmware, 0, null ? nullptr : reinterpret_cast<const unsigned char *>(payload.constData()), length));
    QVERIFY(trace->contains(QString("sendData length refused %1").arg(length)));
    QCOMPARE(link.isSending(), 0);
    QVERIFY(link.sendCmd(0x1234, 0)); // a marker: nothing went out before it
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), 8, kWaitMs);
    QCOMPARE(peer.messages().at(0).command, 0x1234);
}

void TestSorvikTCP::noCallbackDuringTransfer()
{
    using Piece = LoopbackPeer::Piece;
    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    // Each block is answered by a status frame, then the acknowledgement in
    // the link's second read: the frame is consumed while the ack is awaited.
    const QByteArray ok = LoopbackPeer::ack(kFirmware, 1);
    peer.setBlockReplies({reply({Piece{statusFrame(5), 0}, Piece{ok, 500}}),
                          reply({Piece{statusFrame(6), 0}, Piece{ok, 500}})});
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    const QByteArray payload = payloadOf(1000);
    QVERIFY(link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    QTRY_COMPARE_WITH_TIMEOUT(link.isSending(), 0, kWaitMs);
    QCOMPARE(link.sentSize(), 1000);
    QCOMPARE(sink.count(), 0);

    // Frames flow again once the transfer is over.
    peer.send(statusFrame(7));
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 1, kWaitMs);
    std::lock_guard<std::mutex> lock(sink.mutex);
    QCOMPARE(sink.frames[0], statusFrame(7));
}

void TestSorvikTCP::secondSendDataRefused()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    const QByteArray payload = payloadOf(1000);
    const auto *data = reinterpret_cast<const unsigned char *>(payload.constData());
    // The caller does not wait out the settle time; the first block does.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.sendData(kFirmware, 0, data, payload.size()));
    const qint64 returnedAfter = clock.elapsed();
    QVERIFY2(returnedAfter < 400, qPrintable(QString("sendData blocked its caller for %1 ms").arg(returnedAfter)));
    QCOMPARE(link.isSending(), 1);
    QVERIFY(!link.sendData(kFirmware, 0, data, payload.size()));
    QVERIFY(!link.sendData(0xB000, 0, data, 10));
    QTRY_VERIFY_WITH_TIMEOUT(peer.blockCount() >= 1, kWaitMs);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString("first block %1 ms after Data Tx Mode").arg(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(link.isSending(), 0, kWaitMs);
    QCOMPARE(link.sentSize(), 1000);

    int dataTxMode = 0;
    for (const LoopbackPeer::Message &m : peer.messages())
        dataTxMode += m.command == 0x2304 ? 1 : 0;
    QCOMPARE(dataTxMode, 1);
    QCOMPARE(peer.blockCount(), 2);
}

void TestSorvikTCP::initDuringTransfer()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    peer.setAutoAck(false); // the transfer waits for acknowledgements that never come
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    const QByteArray payload = payloadOf(5000);
    QVERIFY(link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    QTRY_COMPARE_WITH_TIMEOUT(peer.blockCount(0), 1, kWaitMs);

    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QCOMPARE(link.isSending(), 0);
    QCOMPARE(link.sentSize(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(peer.isConnectionClosed(0), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 2, kWaitMs);
    QTest::qWait(1500);
    QCOMPARE(peer.received(1), QByteArray()); // the old transfer did not carry on
    QCOMPARE(peer.blockCount(0), 1);

    // The new link works.
    QVERIFY(link.sendCmd(0x2304, 1));
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(1), hex("FF00230400012800"), kWaitMs);
}

void TestSorvikTCP::peerClosesConnection()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    peer.setTransferCommand(kFirmware);
    FrameSink sink;
    SorvikTCP link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 1, kWaitMs);
    peer.send(statusFrame(1));
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 1, kWaitMs);
    QVERIFY(link.isConnected());

    peer.closeConnection();
    QTest::qWait(300);
    // A loop spinning on reads that return at once would burn a core here.
    const double before = processCpuSeconds();
    QTest::qWait(3000);
    const double used = processCpuSeconds() - before;
    QVERIFY2(used < 0.5, qPrintable(QString("%1 s of CPU in 3 s after the peer closed").arg(used)));

    // The dead link says so: no command or transfer is reported as started.
    QVERIFY(!link.isConnected());
    QVERIFY(!link.sendCmd(0x2304, 1));
    const QByteArray payload = payloadOf(600);
    QVERIFY(!link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));
    QCOMPARE(link.isSending(), 0);
    QCOMPARE(link.sentSize(), 0);
    QVERIFY(link.destroy());
    QCOMPARE(link.isSending(), 0);
}

void TestSorvikTCP::destructorTearsDown()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    {
        SorvikTCP link;
        QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
        QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 1, kWaitMs);
        peer.send(statusFrame(1));
        QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 1, kWaitMs);
    }
    // The thread has ended with the object: no more callbacks into the sink.
    QTRY_VERIFY_WITH_TIMEOUT(peer.isConnectionClosed(0), kWaitMs);
    peer.send(statusFrame(2));
    QTest::qWait(300);
    QCOMPARE(sink.count(), 1);
}

void TestSorvikTCP::destroyFromCallback()
{
    LoopbackPeer peer;
    QVERIFY(peer.start());
    FrameSink sink;
    SorvikTCP link;
    sink.destroyInCallback = &link;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 1, kWaitMs);
    // Two frames in one read: the second must not reach the callback.
    peer.send(statusFrame(1) + statusFrame(2));
    QTRY_VERIFY_WITH_TIMEOUT(peer.isConnectionClosed(0), kWaitMs);
    QCOMPARE(sink.count(), 1);
    QCOMPARE(link.isSending(), 0);
    QVERIFY(!link.sendCmd(0x2304, 1));
    const QByteArray payload = payloadOf(100);
    QVERIFY(!link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()));

    // The owner's next init replaces the stopped link.
    sink.destroyInCallback = nullptr;
    QVERIFY(link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame));
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 2, kWaitMs);
    peer.send(statusFrame(3));
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 2, kWaitMs);
    QVERIFY(link.destroy());
}

// Everything that writes trace lines from several threads at once, in one
// process, with every byte traced: two links whose transfers end for want
// of an acknowledgement (one torn down while it waits for it, one given up
// after its reads), while the test thread connects link after link to a
// camera that keeps writing status frames, has a transfer refused, checks
// the refusal's line and tears the link down under the camera's writes.
// Run under AddressSanitizer (SORVIK_ASAN) it finds a heap corruption in
// any of these paths; in a plain build a corruption crashes it sooner or
// later.
void TestSorvikTCP::tracesAndTeardownsAtOnce()
{
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.link.bytes.debug=true"));
    struct RulesBack
    {
        ~RulesBack() { QLoggingCategory::setFilterRules(QString()); }
    } rulesBack;

    // The transfers without acknowledgement, each on its own camera.
    std::atomic<int> transfersEnded{0};
    std::mutex problemsMutex;
    QStringList problems;
    auto problem = [&](const QString &text) {
        std::lock_guard<std::mutex> lock(problemsMutex);
        problems << text;
    };
    auto missingAck = [&](bool tearDownWhileWaiting) {
        LoopbackPeer peer;
        if (!peer.start())
            return problem("peer did not start");
        peer.setTransferCommand(kFirmware);
        peer.setAutoAck(false);
        FrameSink sink;
        SorvikTCP link;
        if (!link.init("127.0.0.1", peer.port(), &sink, &FrameSink::onFrame))
            return problem("no link to the silent camera");
        const QByteArray payload = payloadOf(1500);
        if (!link.sendData(kFirmware, 0, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size()))
            return problem("transfer refused");
        QElapsedTimer clock;
        clock.start();
        if (tearDownWhileWaiting) {
            while (peer.blockCount() < 1 && clock.elapsed() < kWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (peer.blockCount() < 1)
                return problem("no block reached the camera");
            link.destroy();
        } else {
            while (link.isSending() && clock.elapsed() < kWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (link.isSending() || link.sentSize() != 0)
                return problem(QString("transfer without acknowledgement: sending %1, %2 bytes acknowledged")
                                   .arg(link.isSending())
                                   .arg(link.sentSize()));
        }
        transfersEnded.fetch_add(1);
    };
    std::thread tornDown(missingAck, true);
    std::thread givenUp(missingAck, false);

    // The camera the test thread's links connect to: it writes status
    // frames to its newest connection without pause.
    LoopbackPeer camera;
    QVERIFY(camera.start());
    std::atomic<bool> stopWriting{false};
    std::thread writer([&] {
        uint8_t seed = 0;
        while (!stopWriting.load()) {
            camera.send(statusFrame(seed++), 33);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // Each link leaves a descriptor at the camera until the end: the cycles
    // are bounded well below the process's limit.
    constexpr int kMaxCycles = 600;
    int cycles = 0;
    int framesSeen = 0;
    const QByteArray payload = payloadOf(100);
    const auto *data = reinterpret_cast<const unsigned char *>(payload.constData());
    while (cycles < kMaxCycles && (cycles < 50 || transfersEnded.load() < 2)) {
        FrameSink sink;
        SorvikTCP link;
        QVERIFY(link.init("127.0.0.1", camera.port(), &sink, &FrameSink::onFrame));
        // Frames on their way through the receive thread, then a refusal
        // whose line the test thread writes meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        QVERIFY(!link.sendData(kFirmware, 0, data, -1 - cycles));
        QVERIFY(link.destroy());
        framesSeen += sink.count();
        ++cycles;
    }
    stopWriting = true;
    writer.join();
    tornDown.join();
    givenUp.join();

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    // Every refusal said once, in its own words.
    QHash<QString, int> said;
    for (const QString &line : trace->lines())
        ++said[line];
    for (int cycle = 0; cycle < cycles; ++cycle)
        QCOMPARE(said.value(QString("sendData length refused %1").arg(-1 - cycle)), 1);
    QCOMPARE(transfersEnded.load(), 2);
    QVERIFY(trace->contains(QString("sendData parse failed false")));
    QVERIFY2(framesSeen > 0, "no status frame reached a callback");
    qInfo("%d links connected, refused and torn down while the camera wrote; %d frames delivered", cycles, framesSeen);
}

QTEST_GUILESS_MAIN(TestSorvikTCP)
#include "tst_SorvikTCP.moc"
