#include "SorvikTCPPrivate.h"

#include <algorithm>
#include <chrono>

#include <QtGlobal>

#include "LinkLog.h"
#include "LinkWire.h"

namespace {
// The state whose receive loop runs on this thread, if any.
thread_local const void *tlsReceiving = nullptr;
}

SorvikTCP::Private::Private()
{
    const int error = LinkSocket::startup();
    if (error != 0)
        qCDebug(lcLink) << "Can not start Winsock" << error;
    socketLayerStarted = error == 0;
}

SorvikTCP::Private::~Private()
{
    socket.close();
    if (socketLayerStarted)
        LinkSocket::cleanup();
}

int SorvikTCP::Private::connectTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SORVIK_LINK_CONNECT_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kConnectTimeoutMs;
}

bool SorvikTCP::Private::sendPacket(uint16_t uCommand, uint16_t uParam)
{
    const LinkWire::Packet packet = LinkWire::commandPacket(uCommand, uParam);
    return socket.send(packet.data(), int(packet.size())) == int(packet.size());
}

void SorvikTCP::Private::receiveLoop()
{
    tlsReceiving = this;
    qCDebug(lcLink) << "funcThread";
    uint8_t buffer[LinkWire::kReadSize];
    int receiveTimeoutMs = kReceiveTimeoutMs;
    while (running.load(std::memory_order_acquire)) {
        int wantTimeoutMs = kReceiveTimeoutMs;
        if (pending.load(std::memory_order_acquire)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= transferNotBefore) {
                if (receiveTimeoutMs != kReceiveTimeoutMs) {
                    // The acknowledgement reads rely on the full time-out.
                    socket.setReceiveTimeout(kReceiveTimeoutMs);
                    receiveTimeoutMs = kReceiveTimeoutMs;
                }
                runTransfer();
                // Releases the payload back to the caller's thread.
                pending.store(false, std::memory_order_release);
                continue;
            }
            // Wake up when the settle time is over, not a whole receive
            // time-out later (the camera sends nothing meanwhile).
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(transferNotBefore - now).count() + 1;
            wantTimeoutMs = int(std::min<long long>(std::max<long long>(left, 1), kReceiveTimeoutMs));
        }
        if (wantTimeoutMs != receiveTimeoutMs) {
            socket.setReceiveTimeout(wantTimeoutMs);
            receiveTimeoutMs = wantTimeoutMs;
        }
        const int got = socket.receive(buffer, int(sizeof buffer));
        if (got > 0) {
            qCDebug(lcLinkBytes) << "parse" << got;
            for (int i = 0; i < got; ++i) {
                if (frameParser.feed(buffer[i]) && callback) {
                    callback(user, frameParser.frame());
                    // The callback may have torn the link down.
                    if (!running.load(std::memory_order_acquire))
                        break;
                }
            }
        } else if (got != LinkSocket::kTimedOut) {
            peerGone.store(true, std::memory_order_release);
            if (pending.load(std::memory_order_acquire)) {
                // A transfer waiting for its start ends with nothing sent.
                qCDebug(lcLink) << "sendData" << "sendCmd failed" << 0;
                pending.store(false, std::memory_order_release);
            }
            idleAfterClose();
        }
    }
    qCDebug(lcLink) << "funcThread" << "exit";
    tlsReceiving = nullptr;
}

bool SorvikTCP::Private::onReceiveThread() const
{
    return tlsReceiving == this;
}

void SorvikTCP::Private::idleAfterClose()
{
    // A closed or broken connection answers every read at once; wait out the
    // receive time-out instead, so the loop does not spin until teardown.
    if (!peerClosedTraced && running.load(std::memory_order_acquire)) {
        qCDebug(lcLink) << "funcThread" << "connection closed";
        peerClosedTraced = true;
    }
    std::unique_lock<std::mutex> lock(idleMutex);
    idleWake.wait_for(lock, std::chrono::milliseconds(kReceiveTimeoutMs),
                      [this] { return !running.load(std::memory_order_acquire); });
}

bool SorvikTCP::Private::awaitAck()
{
    uint8_t buffer[LinkWire::kReadSize];
    for (int read = 0; read < LinkWire::kAckReads; ++read) {
        const int got = socket.receive(buffer, int(sizeof buffer));
        qCDebug(lcLinkBytes) << "parseAck" << got;
        if (ackParser.feed(buffer, std::max(got, 0)))
            return true;
    }
    return false;
}

void SorvikTCP::Private::runTransfer()
{
    using namespace LinkWire;
    const uint16_t command = transferCommand;
    int offset = 0;
    int mismatches = 0;
    for (;;) {
        const uint16_t blockNumber = uint16_t(offset / kBlockPayloadSize);
        const int count = std::min(kBlockPayloadSize, total - offset);

        const Packet header = commandPacket(command, blockNumber);
        const Block block = dataBlock(payload.data() + offset, count);
        if (lcLinkBytes().isDebugEnabled()) {
            for (int i = 0; i < kBlockSize; ++i)
                qCDebug(lcLinkBytes) << "sendData" << i << int(block[size_t(i)]);
        }
        {
            // Header and block go out as one unit.
            std::lock_guard<std::mutex> lock(sendMutex);
            if (!running.load(std::memory_order_acquire)
                || socket.send(header.data(), int(header.size())) != int(header.size())) {
                qCDebug(lcLink) << "sendData" << "sendCmd failed" << offset;
                return;
            }
            if (!running.load(std::memory_order_acquire)
                || socket.send(block.data(), int(block.size())) != int(block.size())) {
                qCDebug(lcLink) << "sendData" << "sendData failed" << offset;
                return;
            }
        }

        const auto started = std::chrono::steady_clock::now();
        const bool acknowledged = awaitAck();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        qCDebug(lcLinkBytes) << "sendData" << "sendData~Ack : " << qint64(waited.count());
        if (!acknowledged) {
            qCDebug(lcLink) << "sendData" << "parse failed" << false;
            return;
        }

        if (ackParser.command() == command) {
            offset += count;
            sentOffset.store(offset, std::memory_order_release);
            mismatches = 0;
            if (offset >= total) {
                qCDebug(lcLink) << "sendData" << "send done" << offset;
                return;
            }
        } else if (++mismatches >= kMaxAckMismatches) {
            qCDebug(lcLink) << "sendData" << "retryData over" << mismatches;
            return;
        }
        // A mismatch sends the same block again.
    }
}

void SorvikTCP::Private::stop()
{
    running.store(false, std::memory_order_release);
    {
        // Taking the lock orders the store before a waiter's predicate check,
        // so the notification cannot fall between check and wait.
        std::lock_guard<std::mutex> lock(idleMutex);
    }
    idleWake.notify_all();
    // Ends a blocked read or send at once. The descriptor itself stays open
    // until the thread has ended, so it cannot be reused under the thread.
    socket.shutdownBoth();
}

void SorvikTCP::Private::teardown()
{
    stop();
    if (thread.joinable())
        thread.join();
    socket.close();

    transferCommand = 0;
    transferArgument = 0;
    payload.clear();
    payload.shrink_to_fit();
    total = 0;
    sentOffset.store(0, std::memory_order_relaxed);
    pending.store(false, std::memory_order_relaxed);
}
