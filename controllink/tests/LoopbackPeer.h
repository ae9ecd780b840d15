#ifndef LOOPBACKPEER_H
#define LOOPBACKPEER_H

// A camera stand-in for the link tests: a real TCP server on 127.0.0.1 that
// records every byte it receives and answers block transfers as scripted.

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackPeer
{
public:
    // One piece of a reply, sent after waiting delayMs (so it arrives in a
    // separate read of the link).
    struct Piece
    {
        QByteArray bytes;
        int delayMs = 0;
    };
    using Reply = QList<Piece>;

    // A message the link sent: a command packet, or a block header with its block.
    struct Message
    {
        int command = 0;
        int param = 0;
        QByteArray packet;
        QByteArray block; // 513 bytes after a block header, else empty
    };

    LoopbackPeer();
    ~LoopbackPeer();

    // Listens on an ephemeral loopback port and starts serving.
    bool start();
    int port() const { return m_port; }

    // Header packets with this command are followed by a 513-byte block.
    void setTransferCommand(uint16_t uCommand);
    // The replies to the next blocks, in order (an empty reply is no answer);
    // once used up, each block gets an "ok" acknowledgement echoing the
    // transfer command, unless autoAck is off.
    void setBlockReplies(const QList<Reply> &replies);
    void setAutoAck(bool bOn);

    // Writes to the newest connection, in pieces of iChunk bytes iDelayMs apart.
    void send(const QByteArray &data, int iChunk = 0, int iDelayMs = 0);
    // Closes the newest connection from this side.
    void closeConnection();

    int connectionCount() const;
    bool isConnectionClosed(int index) const; // the link closed or shut it down
    QByteArray received(int index = -1) const;
    QList<Message> messages(int index = -1) const;
    int blockCount(int index = -1) const;

    static QByteArray ack(uint16_t uCommand, uint16_t uStatus);

private:
    struct Connection
    {
        int fd = -1;
        QByteArray received;
        int scanned = 0;       // bytes of received split into messages so far
        int blocksAnswered = 0;
        bool closed = false;
    };

    void run();
    void serve(Connection &connection);
    void sendRaw(int fd, const QByteArray &data);
    QList<Message> parse(const QByteArray &stream) const;
    int indexOf(int index) const;

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    mutable std::mutex m_mutex; // everything below
    std::vector<Connection> m_connections;
    uint16_t m_transferCommand = 0;
    QList<Reply> m_replies;
    bool m_autoAck = true;
};

#endif // LOOPBACKPEER_H
