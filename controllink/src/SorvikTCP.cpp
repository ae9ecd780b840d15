#include "SorvikTCP.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "LinkLog.h"
#include "LinkWire.h"
#include "SorvikTCPPrivate.h"

SorvikTCP::SorvikTCP() : d(nullptr) {}

SorvikTCP::~SorvikTCP()
{
    // A receive thread must never outlive the state it runs on.
    destroy();
}

bool SorvikTCP::init(const char *pAddress, int iPort, void *pUser, DataCallback pCallback)
{
    if (d && d->onReceiveThread()) {
        // The receive thread cannot wait for itself to end; the owner's next
        // init or destroy replaces the link.
        qCDebug(lcLink) << "init" << "refused on the receive thread";
        d->stop();
        return false;
    }
    destroy();
    d = new Private;

    if (pAddress)
        d->address.assign(pAddress, strnlen(pAddress, Private::kMaxAddressLength));
    d->port = iPort;

    if (d->socket.open() != 0)
        return false;
    d->socket.setReceiveTimeout(Private::kReceiveTimeoutMs);
    d->socket.setNoDelay();
    if (const int error = d->socket.setKeepAlive(Private::kKeepAliveIdleS, Private::kKeepAliveIntervalS,
                                                 Private::kKeepAliveProbes, Private::kUserTimeoutMs))
        qCDebug(lcLink) << "keep-alive not set" << error;

    uint32_t address = 0;
    const int converted = LinkSocket::convertAddress(pAddress, &address);
    if (converted != 1) {
        qCDebug(lcLink) << "Can not convert address" << converted;
        d->socket.close();
        return false;
    }

    const int error = d->socket.connectTo(address, iPort, Private::connectTimeoutMs());
    if (error != 0) {
        qCDebug(lcLink) << "Can not connect to server" << -1 << error;
        d->socket.close();
        return false;
    }

    d->callback = pCallback;
    d->user = pUser;
    d->frameParser.reset();
    d->running.store(true, std::memory_order_release);
    try {
        d->thread = std::thread(&Private::receiveLoop, d);
    } catch (const std::system_error &e) {
        d->running.store(false, std::memory_order_release);
        qCDebug(lcLink) << "Can not create thread" << 0 << e.code().value();
        d->socket.close();
        return false;
    }
    return true;
}

bool SorvikTCP::destroy()
{
    if (!d)
        return true;
    if (d->onReceiveThread()) {
        // Called from the data callback: the thread cannot wait for itself.
        // The link stops now (no more callbacks, commands or transfers); the
        // state is freed, after the thread has ended, by the owner's next
        // init or destroy, or by the destructor.
        d->stop();
        return true;
    }
    d->teardown();
    delete d;
    d = nullptr;
    return true;
}

bool SorvikTCP::sendCmd(unsigned short uCommand, unsigned short uParam)
{
    if (!isConnected())
        return false;
    // While a transfer runs the camera reads block headers and blocks only:
    // a command among them would be stored as part of the image. Checked
    // under the send lock, so a transfer cannot start between check and send.
    std::lock_guard<std::mutex> lock(d->sendMutex);
    if (d->pending.load(std::memory_order_acquire)) {
        qCDebug(lcLink) << "sendCmd" << "refused during a transfer" << uCommand;
        return false;
    }
    return d->sendPacket(uCommand, uParam);
}

bool SorvikTCP::sendData(unsigned short uCommand, unsigned short uArgument,
                         const unsigned char *pData, int iLength)
{
    if (!isConnected())
        return false;
    // From the check of `pending` to its store, no command may go out.
    std::lock_guard<std::mutex> lock(d->sendMutex);
    if (d->pending.load(std::memory_order_acquire))
        return false;
    // Block numbers are 16 bits: a longer payload would wrap them and the
    // camera would store a corrupted image.
    if (iLength < 0 || iLength > LinkWire::kMaxPayloadSize || (iLength > 0 && !pData)) {
        qCDebug(lcLink) << "sendData" << "length refused" << iLength;
        return false;
    }

    d->sendPacket(LinkWire::kCmdDataTxMode, LinkWire::kDataTxModeTransfer);
    // The settle time runs on the receive thread, which goes on reading the
    // status frames still on their way meanwhile.
    d->transferNotBefore = std::chrono::steady_clock::now() + std::chrono::milliseconds(Private::kTransferSettleMs);

    d->transferCommand = uCommand;
    d->transferArgument = uArgument;
    d->payload.assign(pData, pData + iLength);
    d->total = iLength;
    d->sentOffset.store(0, std::memory_order_relaxed);
    // Publishes the fields above to the receive thread.
    d->pending.store(true, std::memory_order_release);
    if (!d->running.load(std::memory_order_acquire)) {
        // Stopped from the data callback meanwhile: the loop has ended or
        // will fail the transfer at once; do not leave it pending for ever.
        d->pending.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool SorvikTCP::isConnected() const
{
    return d && d->running.load(std::memory_order_acquire) && !d->peerGone.load(std::memory_order_acquire);
}

int SorvikTCP::isSending() const
{
    return d && d->pending.load(std::memory_order_acquire) ? 1 : 0;
}

int SorvikTCP::sentSize() const
{
    return d ? d->sentOffset.load(std::memory_order_acquire) : 0;
}
