/*
 * A loopback TCP server plays the camera for the tests. start binds and listens, then one thread
 * runs run, which polls the listening socket and each connection not marked closed every 20 ms,
 * accepts newcomers and hands readable connections to serve. serve appends each read to the
 * connection's record, splits it into 8-byte packets, treats a packet carrying the transfer
 * command as a header followed by a 513-byte block, and answers each completed block with the next
 * scripted reply or an automatic acknowledgement. The test thread scripts replies, writes to the
 * newest connection, shuts it down and reads back what was recorded; m_mutex guards records and
 * settings, while socket I/O runs outside it.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Sizes of a command packet and of the data block that follows a transfer header; parse and serve
// both split the stream with them.
constexpr int kPacketSize = 8;
constexpr int kBlockSize = 513;
}

LoopbackPeer::LoopbackPeer() = default;

LoopbackPeer::~LoopbackPeer()
{
    // m_stop is set first so run leaves its loop after its current pass; descriptors are closed
    // only after the join, so the serving thread never touches a closed one.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (Connection &c : m_connections) {
        if (c.fd >= 0)
            ::close(c.fd);
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool LoopbackPeer::start()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back the one chosen.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 8) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&LoopbackPeer::run, this);
    return true;
}

void LoopbackPeer::setTransferCommand(uint16_t uCommand)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferCommand = uCommand;
}

void LoopbackPeer::setBlockReplies(const QList<Reply> &replies)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies = replies;
}

void LoopbackPeer::setAutoAck(bool bOn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoAck = bOn;
}

// Builds the 7-byte acknowledgement: 0xFF 0x00, the command and the status big-endian, and a zero;
// ack(0xA000, 1) gives FF 00 A0 00 00 01 00.
QByteArray LoopbackPeer::ack(uint16_t uCommand, uint16_t uStatus)
{
    QByteArray a(7, 0);
    a[0] = char(0xFF);
    a[1] = 0;
    a[2] = char(uCommand >> 8);
    a[3] = char(uCommand & 0xFF);
    a[4] = char(uStatus >> 8);
    a[5] = char(uStatus & 0xFF);
    a[6] = 0;
    return a;
}

void LoopbackPeer::sendRaw(int fd, const QByteArray &data)
{
    int done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a write to a connection the link already closed fail instead of
        // raising SIGPIPE; the rest of the data is then dropped.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += int(n);
    }
}

void LoopbackPeer::send(const QByteArray &data, int iChunk, int iDelayMs)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connections.empty() || m_connections.back().closed)
            return;
        fd = m_connections.back().fd;
    }
    // A chunk size of zero or less sends everything in one piece; with iChunk 10 and iDelayMs 5,
    // 25 bytes go as 10, 10 and 5, with 5 ms before each of the last two.
    if (iChunk <= 0)
        iChunk = data.size();
    for (int i = 0; i < data.size(); i += iChunk) {
        if (i > 0 && iDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(iDelayMs));
        sendRaw(fd, data.mid(i, iChunk));
    }
}

void LoopbackPeer::closeConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connections.empty() && m_connections.back().fd >= 0) {
        ::shutdown(m_connections.back().fd, SHUT_RDWR);
        m_connections.back().closed = true;
    }
}

int LoopbackPeer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_connections.size());
}

int LoopbackPeer::indexOf(int index) const
{
    // A negative index means the newest connection; with three connections -1 gives 2, and with
    // none it gives -1, which the callers treat as no connection.
    return index < 0 ? int(m_connections.size()) - 1 : index;
}

bool LoopbackPeer::isConnectionClosed(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = indexOf(index);
    return i >= 0 && i < int(m_connections.size()) && m_connections[size_t(i)].closed;
}

QByteArray LoopbackPeer::received(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = indexOf(index);
    if (i < 0 || i >= int(m_connections.size()))
        return QByteArray();
    // A deep copy: the serving thread keeps appending to the original.
    const QByteArray &bytes = m_connections[size_t(i)].received;
    return QByteArray(bytes.constData(), bytes.size());
}

QList<LoopbackPeer::Message> LoopbackPeer::messages(int index) const
{
    // received takes and releases the lock itself, so it runs before locking again for parse,
    // which reads m_transferCommand.
    const QByteArray stream = received(index);
    std::lock_guard<std::mutex> lock(m_mutex);
    return parse(stream);
}

int LoopbackPeer::blockCount(int index) const
{
    int blocks = 0;
    for (const Message &m : messages(index))
        blocks += m.block.isEmpty() ? 0 : 1;
    return blocks;
}

// Splits the recorded stream into packets, a block following each header of
// the transfer command. Called with the lock held.
QList<LoopbackPeer::Message> LoopbackPeer::parse(const QByteArray &stream) const
{
    QList<Message> result;
    int at = 0;
    // Only whole messages are returned: trailing bytes shorter than a packet, or a header whose
    // block has not fully arrived, end the list.
    while (stream.size() - at >= kPacketSize) {
        Message m;
        m.packet = stream.mid(at, kPacketSize);
        m.command = (uint8_t(m.packet[2]) << 8) | uint8_t(m.packet[3]);
        m.param = (uint8_t(m.packet[4]) << 8) | uint8_t(m.packet[5]);
        int size = kPacketSize;
        if (m_transferCommand != 0 && m.command == m_transferCommand) {
            if (stream.size() - at < kPacketSize + kBlockSize)
                break;
            m.block = stream.mid(at + kPacketSize, kBlockSize);
            size += kBlockSize;
        }
        result << m;
        at += size;
    }
    return result;
}

void LoopbackPeer::run()
{
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_listenFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Connection &c : m_connections) {
                if (!c.closed)
                    fds.push_back({c.fd, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // TCP_NODELAY sends each reply piece as soon as it is written, without Nagle's
                // algorithm holding small writes back.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard<std::mutex> lock(m_mutex);
                Connection c;
                c.fd = fd;
                m_connections.push_back(c);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            std::unique_lock<std::mutex> lock(m_mutex);
            for (Connection &c : m_connections) {
                if (c.fd == fds[i].fd && !c.closed) {
                    lock.unlock();
                    serve(c);
                    break;
                }
            }
        }
    }
}

// Reads what arrived on one connection and answers the blocks completed by it.
// Connection records are only ever appended, and only by this thread, which
// is also the only writer of their fields besides closeConnection().
void LoopbackPeer::serve(Connection &connection)
{
    char buffer[4096];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // A zero-byte read or a hard error marks the connection closed, which drops it from later poll
    // sets; EAGAIN and EINTR just wait for the next pass.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection.closed = true;
        return;
    }
    if (n < 0)
        return;

    QList<Reply> toSend;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection.received.append(buffer, int(n));
        const QByteArray &stream = connection.received;
        // scanned remembers where the last complete message ended, so a block split across reads
        // is answered once, when its last byte arrives: a 521-byte header plus block read as 300
        // and then 221 bytes is answered on the second read.
        while (stream.size() - connection.scanned >= kPacketSize) {
            const int at = connection.scanned;
            const int command = (uint8_t(stream[at + 2]) << 8) | uint8_t(stream[at + 3]);
            if (m_transferCommand == 0 || command != m_transferCommand) {
                connection.scanned += kPacketSize;
                continue;
            }
            if (stream.size() - at < kPacketSize + kBlockSize)
                break;
            connection.scanned += kPacketSize + kBlockSize;
            ++connection.blocksAnswered;
            // Scripted replies are used first, one per block; an empty reply still uses its turn
            // and sends nothing.
            if (!m_replies.isEmpty())
                toSend << m_replies.takeFirst();
            else if (m_autoAck)
                toSend << Reply{Piece{ack(m_transferCommand, 1), 0}};
        }
    }
    // Replies go out after the lock is dropped, so their delays never hold up the test thread's
    // calls.
    for (const Reply &reply : toSend) {
        for (const Piece &piece : reply) {
            if (piece.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
            sendRaw(connection.fd, piece.bytes);
        }
    }
}
