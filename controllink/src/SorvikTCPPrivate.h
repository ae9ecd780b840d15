#ifndef SORVIKTCPPRIVATE_H
#define SORVIKTCPPRIVATE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AckParser.h"
#include "LinkSocket.h"
#include "SorvikTCP.h"
#include "StatusFrameParser.h"

// One connection's state: created by init, freed by destroy (or the next
// init). The caller's thread and the receive thread share only the
// atomics; everything else is either set before the thread starts, owned by
// the thread, or handed over through `pending`.
struct SorvikTCP::Private
{
    // Receive time-out: bounds every read, so the loop sees `running` and a
    // pending transfer within about a second.
    static constexpr int kReceiveTimeoutMs = 1000;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr size_t kMaxAddressLength = 511;
    // Pause after the Data Tx Mode packet before a transfer may start.
    static constexpr int kTransferSettleMs = 500;
    // A camera that vanished without closing the connection is given up
    // after about 3 s idle + 3 probes 1 s apart, or 8 s of unacknowledged data.
    static constexpr int kKeepAliveIdleS = 3;
    static constexpr int kKeepAliveIntervalS = 1;
    static constexpr int kKeepAliveProbes = 3;
    static constexpr int kUserTimeoutMs = 8000;

    Private();
    ~Private();

    // The connect bound: SORVIK_LINK_CONNECT_TIMEOUT_MS, else 5 s.
    static int connectTimeoutMs();

    // One command packet; the caller holds sendMutex.
    bool sendPacket(uint16_t uCommand, uint16_t uParam);
    void receiveLoop();
    void runTransfer();
    bool awaitAck();
    void idleAfterClose();
    // True on this state's receive thread (inside the data callback).
    bool onReceiveThread() const;
    // Tells the receive thread to end and cuts its socket off, without
    // waiting: a blocked read or send returns at once.
    void stop();
    // stop(), then waits for the receive thread to end, closes the socket
    // and drops the transfer. Never on the receive thread.
    void teardown();

    std::string address;
    int port = 0;

    std::atomic<bool> running{false};
    // Set by the receive thread when a read finds the connection closed or
    // broken; the link then refuses commands and transfers.
    std::atomic<bool> peerGone{false};
    std::atomic<bool> pending{false};
    std::atomic<int> sentOffset{0};

    // Held for every packet put on the wire, and by a transfer for each
    // block header together with its block, so a command from another
    // thread can never land between the two.
    std::mutex sendMutex;

    std::thread thread;
    LinkSocket socket;
    bool socketLayerStarted = false;

    DataCallback callback = nullptr;
    void *user = nullptr;

    // Receive thread only.
    StatusFrameParser frameParser;
    AckParser ackParser;
    bool peerClosedTraced = false;

    // Written by the caller only while nothing is pending; read by the
    // receive thread only while a transfer is pending.
    uint16_t transferCommand = 0;
    uint16_t transferArgument = 0;
    std::vector<uint8_t> payload;
    int total = 0;
    // The first block waits until the camera has had the settle time to
    // leave status streaming; the caller does not wait for it.
    std::chrono::steady_clock::time_point transferNotBefore;

    // Lets teardown cut short the pause after the camera closed the connection.
    std::mutex idleMutex;
    std::condition_variable idleWake;
};

#endif // SORVIKTCPPRIVATE_H
